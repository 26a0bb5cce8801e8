// Breaks arbitrary wide text (any 32-bit values: surrogates and values above
// U+10FFFF included) through the ICU backend's wide boundary facet, whose
// UTF-16 offsets are mapped back to code points. The index must start at
// {0, 0}, advance at every entry, stay inside the text and end at its end,
// and name the places and rules that ICU finds in its own UTF-16 form of the
// text (UnicodeString::fromUTF32), counted in code points. The same text as
// UTF-8 goes through the narrow facet, whose index must stay ordered inside
// the text (ICU's dictionary scripts may segment UTF-8 and UTF-16 apart).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <quelm/locale/boundary_indexing.hpp>
#include <quelm/locale/conv.hpp>
#include <quelm/locale/generator.hpp>

namespace {

using namespace quelm::locale;

char const* const names[] = {"en_US.UTF-8", "ja_JP.UTF-8", "th_TH.UTF-8", "de_DE.UTF-8"};

std::locale const& locale_at(std::size_t i) {
    static int const pinned = [] {
        setenv("LC_ALL", "C.UTF-8", 1);
        return 0;
    }();
    (void)pinned;
    static generator gen;
    static std::locale const locales[] = {gen.generate(names[0]), gen.generate(names[1]),
                                          gen.generate(names[2]), gen.generate(names[3])};
    return locales[i % 4];
}

[[noreturn]] void fail(char const* what, std::size_t i) {
    std::fprintf(stderr, "%s at entry %zu\n", what, i);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1) return 0;
    auto const kind = static_cast<boundary::boundary_kind>(data[0] & 3);
    std::locale const& l = locale_at(data[0] >> 2);
    // Three bytes a value; a first byte above 0x7F makes a value beyond the
    // plain planes (a surrogate or above U+10FFFF) from the other two.
    std::wstring wide;
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
        std::uint32_t v =
            (std::uint32_t(data[i] & 0x1F) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        if (data[i] & 0x80) v = (data[i] & 0x40) ? 0x110000 + v : 0xD800 + (v & 0x7FF);
        wide.push_back(static_cast<wchar_t>(v));
    }
    auto const wi = std::use_facet<boundary::boundary_indexing<wchar_t>>(l).map(
        kind, wide.data(), wide.data() + wide.size());
    if (wi.empty() || wi[0].offset != 0 || wi[0].rule != 0) fail("bad start", 0);
    for (std::size_t i = 1; i < wi.size(); ++i) {
        if (wi[i].offset <= wi[i - 1].offset) fail("offset does not advance", i);
        if (wi[i].offset > wide.size()) fail("offset past the end", i);
    }
    if (!wide.empty() && wi.back().offset != wide.size())
        fail("last offset is not the end", wi.size() - 1);

    // ICU on its own UTF-16 form of the text.
    icu::UnicodeString const u16 = icu::UnicodeString::fromUTF32(
        reinterpret_cast<UChar32 const*>(wide.data()), static_cast<int32_t>(wide.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it;
    icu::Locale const locale(names[(data[0] >> 2) % 4]);
    switch (data[0] & 3) {
        case 0:
            it.reset(icu::BreakIterator::createCharacterInstance(locale, status));
            break;
        case 1:
            it.reset(icu::BreakIterator::createWordInstance(locale, status));
            break;
        case 2:
            it.reset(icu::BreakIterator::createSentenceInstance(locale, status));
            break;
        default:
            it.reset(icu::BreakIterator::createLineInstance(locale, status));
            break;
    }
    if (U_FAILURE(status) || !it) std::abort();
    it->setText(u16);
    it->first();
    std::size_t i = 1;
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next(), ++i) {
        if (i >= wi.size()) fail("ICU finds more boundaries", i);
        if (wi[i].offset != static_cast<std::uint64_t>(u16.countChar32(0, b)))
            fail("offset differs from ICU's", i);
        if ((data[0] & 3) == 1) {
            std::uint32_t const s = static_cast<std::uint32_t>(it->getRuleStatus());
            if (s < 500 && !(wi[i].rule & (0xFu << (4 * (s / 100))))) fail("rule misses ICU's", i);
        }
    }
    if (i != wi.size()) fail("ICU finds fewer boundaries", i);

    std::string const utf8 = conv::utf_to_utf<char>(wide.data(), wide.data() + wide.size());
    auto const ni = std::use_facet<boundary::boundary_indexing<char>>(l).map(
        kind, utf8.data(), utf8.data() + utf8.size());
    if (ni.empty() || ni[0].offset != 0 || ni[0].rule != 0) fail("narrow: bad start", 0);
    for (std::size_t k = 1; k < ni.size(); ++k) {
        if (ni[k].offset <= ni[k - 1].offset) fail("narrow: offset does not advance", k);
        if (ni[k].offset > utf8.size()) fail("narrow: offset past the end", k);
    }
    if (!utf8.empty() && ni.back().offset != utf8.size())
        fail("narrow: last offset is not the end", ni.size() - 1);
    return 0;
}
