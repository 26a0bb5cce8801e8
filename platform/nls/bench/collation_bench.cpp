// Comparing and sort-keying words through CompareStringW and LCMapStringW,
// against the same work done by an icu::Collator configured alike.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <quelm/win32/nls.hpp>

namespace {

using namespace quelm::win32;

// German-looking words, some with umlauts, some differing only in case, so
// that comparisons reach every level; at least 1024 of them, taken by a mask.
std::vector<std::u16string> const& words() {
    // The list is built once, on the first call. Each benchmark calls this before its loop, so
    // generation stays out of the timings.
    static std::vector<std::u16string> const list = [] {
        // The fixed seed gives every run in a process, ours or the peer's, the same words.
        std::mt19937 random(7);
        char16_t const letters[] = u"abcdefghijklmnoprstuvwzAEOU\u00E4\u00F6\u00FC\u00DF";
        // The distribution includes its upper bound and std::size counts the literal's NUL, so the
        // last valid index is size - 2; with size - 1 a NUL could enter a word.
        std::uniform_int_distribution<std::size_t> letter(0, std::size(letters) - 2);
        std::uniform_int_distribution<int> length(3, 14);
        std::vector<std::u16string> out;
        for (int i = 0; i < 1024; ++i) {
            std::u16string w;
            for (int n = length(random); n > 0; --n) w += letters[letter(random)];
            out.push_back(w);
            // One extra word for every fourth i gives 1024 + 256 = 1280 entries. Pushing it right
            // after its original matters, because the compare loops pair index i with i + 1.
            if (i % 4 == 0) {  // a neighbour equal but for case
                std::u16string upper = w;
                // Only ASCII a-z is shifted (u'a' 97 becomes u'A' 65). A word starting with an
                // umlaut, ß or a capital is repeated unchanged, so some neighbours are fully
                // equal.
                upper[0] = static_cast<char16_t>(upper[0] >= u'a' && upper[0] <= u'z' ? upper[0] - 32 : upper[0]);
                out.push_back(upper);
            }
        }
        return out;
    }();
    return list;
}

std::unique_ptr<icu::Collator> german_collator(DWORD flags) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("de_DE"), status));
    // Secondary strength stops before the tertiary level, where case differs, but still tells
    // accents apart.
    if ((flags & NORM_IGNORECASE) != 0) c->setStrength(icu::Collator::SECONDARY);
    if ((flags & NORM_IGNORESYMBOLS) != 0) {
        // Shifted handling makes variable characters ignorable at this strength; the next call
        // widens that set from punctuation up to symbols.
        c->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, status);
        c->setMaxVariable(UCOL_REORDER_CODE_SYMBOL, status);
    }
    return c;
}

// Indexed by the benchmark argument, so each Arg value registered below must be a valid index
// here.
constexpr DWORD flag_cases[] = {0, NORM_IGNORECASE | NORM_IGNORESYMBOLS};

void ours_compare(benchmark::State& state) {
    DWORD const flags = flag_cases[state.range(0)];
    auto const& w = words();
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& a = w[i & 1023];
        // The mask wraps the pair: at i = 1023 the last word used is compared with word 0.
        auto const& b = w[(i + 1) & 1023];
        benchmark::DoNotOptimize(CompareStringW(0x0407, flags, a.data(), static_cast<int>(a.size()), b.data(),
                                                static_cast<int>(b.size())));
        ++i;
    }
}

void peer_compare(benchmark::State& state) {
    DWORD const flags = flag_cases[state.range(0)];
    auto const collator = german_collator(flags);
    auto const& w = words();
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& a = w[i & 1023];
        auto const& b = w[(i + 1) & 1023];
        // Reset for each call, since ICU functions return early when handed a failed status.
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                   static_cast<int32_t>(b.size()), status));
        ++i;
    }
}

void ours_sort_key(benchmark::State& state) {
    DWORD const flags = flag_cases[state.range(0)];
    auto const& w = words();
    uint8_t key[256];
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& a = w[i++ & 1023];
        // With LCMAP_SORTKEY the output is bytes and its size is counted in bytes, hence the cast
        // and the plain sizeof.
        benchmark::DoNotOptimize(LCMapStringW(0x0407, LCMAP_SORTKEY | flags, a.data(), static_cast<int>(a.size()),
                                              reinterpret_cast<char16_t*>(key), sizeof key));
        // Makes the compiler treat the key bytes as observed, so the writes can't be dropped.
        benchmark::ClobberMemory();
    }
}

void peer_sort_key(benchmark::State& state) {
    DWORD const flags = flag_cases[state.range(0)];
    auto const collator = german_collator(flags);
    auto const& w = words();
    uint8_t key[256];
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& a = w[i++ & 1023];
        benchmark::DoNotOptimize(collator->getSortKey(a.data(), static_cast<int32_t>(a.size()), key, sizeof key));
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Argument 0 compares with no flags, 1 ignores case and symbols; compare ours and peer results at
// the same argument.
BENCHMARK(ours_compare)->Name("ours/compare")->Arg(0)->Arg(1);
BENCHMARK(peer_compare)->Name("peer/compare")->Arg(0)->Arg(1);
BENCHMARK(ours_sort_key)->Name("ours/sort_key")->Arg(0)->Arg(1);
BENCHMARK(peer_sort_key)->Name("peer/sort_key")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
