// Word boundaries of a 10 MB text through the ICU backend's boundary facet
// against an icu::BreakIterator driven directly over the same text: UTF-8
// analysed in place, and wide text (UTF-32, which the facet converts to
// UTF-16 and maps back to code points; the direct side converts with
// UnicodeString::fromUTF32 and keeps UTF-16 offsets). Both sides make their
// iterator per text and collect every boundary with its rule status.
// Goal: the facet within 1.3 times calling ICU directly.

#include <cstdint>
#include <cstdlib>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <quelm/locale/boundary_indexing.hpp>
#include <quelm/locale/conv.hpp>
#include <quelm/locale/generator.hpp>

namespace {

using namespace quelm::locale;

constexpr std::size_t text_bytes = 10 * 1024 * 1024;

// Prose with numbers, punctuation, line ends and some accented letters.
std::string const& utf8_text() {
    static std::string const text = [] {
        // Words with inner or trailing punctuation, decimals and a hyphen give the rules more to
        // decide than plain letters and spaces would.
        char const* const words[] = {"Die",
                                     "Stra\xC3\x9F"
                                     "e",
                                     "f\xC3\xBChrt",
                                     "am",
                                     "See",
                                     "entlang,",
                                     "etwa",
                                     "42",
                                     "km",
                                     "weit.",
                                     "Caf\xC3\xA9",
                                     "und",
                                     "Kuchen",
                                     "kosten",
                                     "3,50",
                                     "Euro!\n",
                                     "Why",
                                     "not?",
                                     "(really)",
                                     "well-known"};
        std::string t;
        t.reserve(text_bytes + 32);
        // A fixed seed makes the text identical in every run, so results can be compared between
        // runs.
        std::uint32_t seed = 12345;
        while (t.size() < text_bytes) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The word is
            // picked from the upper 16 bits because the low bits of such a generator repeat after
            // short periods. The first step gives 54236 there, and 54236 % 20 = 16 selects "Why".
            seed = seed * 1103515245u + 12345u;
            t += words[(seed >> 16) % (sizeof words / sizeof *words)];
            t += ' ';
        }
        // The cut may fall inside a two-byte character. The lines below drop trailing continuation
        // bytes and then the lead byte, so the text ends on a whole character. A complete accented
        // letter at the very end is dropped as well, which costs at most 2 bytes.
        t.resize(text_bytes);
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
        if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
        return t;
    }();
    return text;
}

std::wstring const& wide_text() {
    static std::wstring const text =
        conv::utf_to_utf<wchar_t>(utf8_text().data(), utf8_text().data() + utf8_text().size());
    return text;
}

std::locale const& english() {
    // Being static, the locale lives until the program exits, which keeps the facet reference
    // taken in ours valid.
    static std::locale const l = [] {
        setenv("LC_ALL", "C.UTF-8", 1);
        return generator().generate("en_US.UTF-8");
    }();
    return l;
}

// The offset is in the units of the text the iterator walks: bytes for the UTF-8 case, UTF-16
// units for the wide one.
struct direct_break {
    std::int32_t offset;
    std::int32_t status;
};

// Expects an iterator whose text is already set. The start of the text is recorded by hand with
// status 0, then next() supplies the rest until DONE. "am See" gives offsets 0, 2, 3 and 6.
std::vector<direct_break> direct_walk(icu::BreakIterator& it) {
    std::vector<direct_break> out;
    out.push_back({0, 0});
    it.first();
    // getRuleStatus describes the boundary the iterator stands on, so it must be read before the
    // next call to next().
    for (std::int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next())
        out.push_back({b, it.getRuleStatus()});
    return out;
}

template <class CharT>
void ours(benchmark::State& state, std::basic_string<CharT> const& text) {
    // Looked up once outside the loop, so the measurement covers map alone.
    auto const& facet = std::use_facet<boundary::boundary_indexing<CharT>>(english());
    for (auto _ : state) {
        auto index =
            facet.map(boundary::boundary_kind::word, text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(index.data());
    }
    // Wide text is also counted by its UTF-8 size, so all four cases report comparable rates.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(utf8_text().size()));
}

void BM_ours_utf8(benchmark::State& state) {
    ours<char>(state, utf8_text());
}
void BM_ours_wide(benchmark::State& state) {
    ours<wchar_t>(state, wide_text());
}

void BM_peer_utf8(benchmark::State& state) {
    std::string const& text = utf8_text();
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createWordInstance(icu::Locale("en_US"), status));
        // utext_openUTF8 requires a UText that has been initialised this way when the caller
        // supplies the storage.
        UText ut = UTEXT_INITIALIZER;
        utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
        it->setText(&ut, status);
        auto index = direct_walk(*it);
        benchmark::DoNotOptimize(index.data());
        // Closed only after the walk, since the iterator reads through it, and on every pass
        // because each pass opens it anew.
        utext_close(&ut);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_peer_wide(benchmark::State& state) {
    std::wstring const& text = wide_text();
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createWordInstance(icu::Locale("en_US"), status));
        // The cast relies on wchar_t being 32 bits wide, like UChar32. The conversion stays inside
        // the loop because the facet has to do the same work.
        icu::UnicodeString u16 = icu::UnicodeString::fromUTF32(
            reinterpret_cast<UChar32 const*>(text.data()), static_cast<std::int32_t>(text.size()));
        // The iterator refers to this string instead of copying it, so u16 must stay alive and
        // unchanged until direct_walk returns.
        it->setText(u16);
        auto index = direct_walk(*it);
        benchmark::DoNotOptimize(index.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(utf8_text().size()));
}

BENCHMARK(BM_ours_utf8)->Name("ours/word_boundaries_10MB_utf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_utf8)->Name("peer/word_boundaries_10MB_utf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_wide)->Name("ours/word_boundaries_10MB_wide")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_wide)->Name("peer/word_boundaries_10MB_wide")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
