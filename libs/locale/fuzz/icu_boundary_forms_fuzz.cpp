// Breaks arbitrary wide text (any 32-bit values: surrogates and values above
// U+10FFFF included) through the ICU backend's wide boundary facet, whose
// UTF-16 offsets are mapped back to code points, and the same text as UTF-8
// through the narrow facet when it converts without loss. The wide index
// must start at {0, 0}, never go back, stay inside the text and end at its
// end; the two indexes must name the same places with the same rules.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include <quelm/locale/boundary_indexing.hpp>
#include <quelm/locale/conv.hpp>
#include <quelm/locale/generator.hpp>

namespace {

using namespace quelm::locale;

std::locale const& locale_at(std::size_t i) {
    static int const pinned = [] {
        setenv("LC_ALL", "C.UTF-8", 1);
        return 0;
    }();
    (void)pinned;
    static generator gen;
    static std::locale const locales[] = {gen.generate("en_US.UTF-8"), gen.generate("ja_JP.UTF-8"),
                                          gen.generate("th_TH.UTF-8"), gen.generate("de_DE.UTF-8")};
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

    std::string const utf8 = conv::utf_to_utf<char>(wide.data(), wide.data() + wide.size());
    if (conv::utf_to_utf<wchar_t>(utf8.data(), utf8.data() + utf8.size()) != wide) return 0;
    auto const ni = std::use_facet<boundary::boundary_indexing<char>>(l).map(
        kind, utf8.data(), utf8.data() + utf8.size());
    if (ni.size() != wi.size()) fail("narrow and wide counts differ", 0);
    std::size_t byte = 0, code_points = 0;
    for (std::size_t i = 1; i < ni.size(); ++i) {
        while (byte < ni[i].offset) {
            unsigned char const c = static_cast<unsigned char>(utf8[byte]);
            byte += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ++code_points;
        }
        if (byte != ni[i].offset) fail("narrow offset inside a character", i);
        if (code_points != wi[i].offset) fail("narrow and wide offsets differ", i);
        if (ni[i].rule != wi[i].rule) fail("narrow and wide rules differ", i);
    }
    return 0;
}
