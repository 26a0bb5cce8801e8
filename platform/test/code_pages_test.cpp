#include <iconv.h>

#include <gtest/gtest.h>

#include <quelm/win32/code_pages.hpp>
#include <quelm/win32/testing.hpp>

namespace {

using namespace quelm::win32;

// Converts `utf8` to `code_page` through the iconv name the table gives.
std::string encode(UINT code_page, std::string const& utf8) {
    iconv_t cd = ::iconv_open(code_page_iconv_name(code_page), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* o = out.data();
    std::size_t out_left = out.size();
    std::size_t const r = ::iconv(cd, &in, &in_left, &o, &out_left);
    ::iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return "<failed>";
    out.resize(out.size() - out_left);
    return out;
}

TEST(CodePages, MapWindowsPagesToEncodingsWithTheSameBytes) {
    // Bytes as the Windows code page tables give them.
    struct Case { UINT code_page; char const* utf8; char const* bytes; };
    const Case cases[] = {
        {1252, "\xE2\x82\xAC", "\x80"},           // euro sign
        {28591, "\xC3\xA9", "\xE9"},              // e acute
        {28605, "\xE2\x82\xAC", "\xA4"},
        {1251, "\xD0\x96", "\xC6"},               // Cyrillic Zhe
        {866, "\xD0\x96", "\x86"},
        {20866, "\xD0\x96", "\xF6"},              // KOI8-R
        {932, "\xE3\x81\x82", "\x82\xA0"},        // Hiragana A
        {936, "\xE4\xB8\xAD", "\xD6\xD0"},        // CJK "middle"
        {37, "A", "\xC1"},                        // EBCDIC
        {437, "\xC3\xA9", "\x82"},
        {65001, "\xC3\xA9", "\xC3\xA9"},
        {20127, "A", "A"},
    };
    for (auto const& c : cases) {
        ASSERT_NE(code_page_iconv_name(c.code_page), nullptr) << c.code_page;
        EXPECT_EQ(encode(c.code_page, c.utf8), c.bytes) << "code page " << c.code_page;
    }
}

TEST(CodePages, InstalledExactlyWhenIconvServesThem) {
    struct Case { UINT code_page; BOOL installed; };
    const Case cases[] = {
        {1252, TRUE}, {65001, TRUE}, {28591, TRUE}, {50220, TRUE}, {54936, TRUE},
        // UTF-16/32 pages serve only managed code; no ISCII or Mac Thai here.
        {1200, FALSE}, {1201, FALSE}, {12000, FALSE}, {57002, FALSE}, {10021, FALSE},
        {0, FALSE}, {1, FALSE}, {99999, FALSE},
    };
    for (int round = 0; round < 2; ++round)  // the second round answers from the probe
        for (auto const& c : cases)
            EXPECT_EQ(IsValidCodePage(c.code_page), c.installed)
                << "code page " << c.code_page << ", round " << round;
}

TEST(CodePages, InjectedFailureAnswersOnceWithoutSpoilingTheProbe) {
    ASSERT_TRUE(IsValidCodePage(1250));
    {
        quelm::win32::testing::scoped_failure failure("IsValidCodePage", 87);
        EXPECT_FALSE(IsValidCodePage(1250));
        EXPECT_TRUE(IsValidCodePage(1250));
    }
    EXPECT_TRUE(IsValidCodePage(1250));
}

}  // namespace
