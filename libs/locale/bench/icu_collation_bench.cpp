// Sorting UTF-8 text through a generated locale's std::collate<char> against
// ICU's collator called directly, both at ICU's identical strength (the
// level std::collate works at), on the same million words. Goal: the locale
// road within 1.3 times calling ICU directly.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <quelm/locale/generator.hpp>

namespace {

// Words of 3 to 16 letters, a fifth of them accented, some sharing long
// prefixes, as a dictionary would.
std::vector<std::string> const& million_words() {
    static std::vector<std::string> const words = [] {
        static char const* const letters[] = {
            "a",        "b",        "c",        "d",        "e",        "f",        "g",
            "h",        "i",        "k",        "l",        "m",        "n",        "o",
            "p",        "r",        "s",        "t",        "u",        "w",        "z",
            "A",        "S",        "M",        "\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x9F",
            "\xC3\xA9", "\xC3\xA8", "\xC3\x84", "\xC5\x82"};
        constexpr std::uint32_t letter_count = sizeof letters / sizeof letters[0];
        std::vector<std::string> v;
        v.reserve(1000000);
        std::uint32_t seed = 2024;
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        while (v.size() < 1000000) {
            std::string w;
            if (!v.empty() && next() % 4 == 0) w = v[next() % v.size()].substr(0, 3 + next() % 4);
            std::uint32_t const n = 3 + next() % 14;
            while (w.size() < n) w += letters[next() % letter_count];
            v.push_back(std::move(w));
        }
        return v;
    }();
    return words;
}

std::locale const& generated_locale() {
    static std::locale const loc = [] {
        quelm::locale::generator gen;
        gen.categories(quelm::locale::category_t::collation);
        return gen.generate("en_US.UTF-8");
    }();
    return loc;
}

template <class Less>
void sort_words(benchmark::State& state, Less less) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> v = million_words();
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), less);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}

// The facet taken from the locale once, as a caller that sorts much would.
void ours_sort(benchmark::State& state) {
    auto const& facet = std::use_facet<std::collate<char>>(generated_locale());
    sort_words(state, [&](std::string const& l, std::string const& r) {
        return facet.compare(l.data(), l.data() + l.size(), r.data(), r.data() + r.size()) < 0;
    });
}

// The locale itself as the comparator: the standard library looks the facet
// up (a dynamic_cast) on every comparison.
void ours_sort_by_locale(benchmark::State& state) {
    sort_words(state, generated_locale());
}

void peer_sort(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> coll(
        icu::Collator::createInstance(icu::Locale::createCanonical("en_US.UTF-8"), status));
    coll->setAttribute(UCOL_STRENGTH, UCOL_IDENTICAL, status);
    if (U_FAILURE(status)) {
        state.SkipWithError(u_errorName(status));
        return;
    }
    sort_words(state, [&](std::string const& l, std::string const& r) {
        UErrorCode s = U_ZERO_ERROR;
        return coll->compareUTF8(icu::StringPiece(l.data(), static_cast<int32_t>(l.size())),
                                 icu::StringPiece(r.data(), static_cast<int32_t>(r.size())), s) < 0;
    });
}

BENCHMARK(ours_sort)->Name("ours/sort_1m_utf8")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours_sort_by_locale)
    ->Name("ours/sort_1m_utf8_locale_as_less")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(peer_sort)->Name("peer/sort_1m_utf8")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("LC_ALL", "C.UTF-8", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
