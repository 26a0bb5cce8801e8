// Breaks arbitrary bytes of multi-byte encodings (Shift_JIS, EUC-JP, the
// stateful ISO-2022-JP, GB18030) into characters, words, sentences and
// lines through the ICU backend's narrow boundary facet, whose offsets are
// mapped back from UTF-16 to bytes. The index must start at {0, 0}, never
// go back, stay inside the text and, past the start, end at its end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include <quelm/locale/boundary_indexing.hpp>
#include <quelm/locale/generator.hpp>

namespace {

using namespace quelm::locale;

std::locale const& locale_at(std::size_t i) {
    static int const pinned = [] {
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TZ", "UTC", 1);
        return 0;
    }();
    (void)pinned;
    static generator gen;
    static std::locale const locales[] = {
        gen.generate("ja_JP.Shift_JIS"), gen.generate("ja_JP.EUC-JP"),
        gen.generate("ja_JP.ISO-2022-JP"), gen.generate("zh_CN.GB18030")};
    return locales[i % 4];
}

[[noreturn]] void fail(char const* what, std::size_t i, std::uint64_t offset, std::size_t size) {
    std::fprintf(stderr, "%s: entry %zu offset %llu of %zu bytes\n", what, i,
                 static_cast<unsigned long long>(offset), size);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1) return 0;
    auto const kind = static_cast<boundary::boundary_kind>(data[0] & 3);
    std::string const text(reinterpret_cast<char const*>(data + 1), size - 1);
    auto const& facet = std::use_facet<boundary::boundary_indexing<char>>(locale_at(data[0] >> 2));
    auto const index = facet.map(kind, text.data(), text.data() + text.size());
    if (index.empty() || index[0].offset != 0 || index[0].rule != 0)
        fail("bad start", 0, 0, text.size());
    for (std::size_t i = 1; i < index.size(); ++i) {
        if (index[i].offset < index[i - 1].offset)
            fail("offset goes back", i, index[i].offset, text.size());
        if (index[i].offset > text.size())
            fail("offset past the end", i, index[i].offset, text.size());
    }
    if (index.size() > 1 && index.back().offset != text.size())
        fail("last offset is not the end", index.size() - 1, index.back().offset, text.size());
    return 0;
}
