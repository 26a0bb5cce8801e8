// Narrow/wide conversions through a facet, the UTF-8 facet or the locale.

#include <quelm/program_options/detail/convert.hpp>
#include <quelm/program_options/errors.hpp>

#include <gtest/gtest.h>

#include <locale>

namespace po = quelm::program_options;

namespace {

// Checks conversions between narrow and wide text in both directions, through UTF-8, the global
// locale and a facet passed in. Good input is compared with its expected form, and input that
// cannot be converted must throw. The locale test changes the global locale between its checks, so
// their order matters, and restores it at the end.
TEST(Utf8Conversion, RoundTripsAndChunks) {
    EXPECT_EQ(quelm::from_utf8(""), L"");
    EXPECT_EQ(quelm::to_utf8(L""), "");
    // Longer than one 32-character chunk, with characters of every length
    // straddling the chunk boundaries.
    std::wstring wide;
    std::string narrow;
    // Each round adds ten narrow bytes, so the 32-byte boundaries drift through the pattern: byte
    // 32 falls inside the two-byte character, 64 inside the three-byte one and 128 inside the
    // four-byte one.
    for (int i = 0; i < 50; ++i) {
        wide += L"a\u00E9\u20AC\U0001F600";
        narrow += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    }
    EXPECT_EQ(quelm::from_utf8(narrow), wide);
    EXPECT_EQ(quelm::to_utf8(wide), narrow);
}

// Every surrogate unit round-trips, also the high one that ends the text.
TEST(Utf8Conversion, LoneSurrogatesRoundTripAnywhere) {
    for (std::wstring const text :
         {std::wstring(L"\xD800"), std::wstring(L"a\xD83D"), std::wstring(L"\xDC00\xDBFF"),
          std::wstring(40, L'a') + L"\xD83D", std::wstring(L"\xD83Dz"), std::wstring(L"\xDFFF")}) {
        EXPECT_EQ(quelm::from_utf8(quelm::to_utf8(text)), text) << text.size();
    }
    EXPECT_EQ(quelm::to_utf8(L"\xD800"), "\xED\xA0\x80");
}

TEST(Utf8Conversion, BadInputFails) {
    // In turn: a three-byte character cut short, an overlong form, a continuation byte without a
    // lead, and 0x110000, one past the last code point.
    for (char const* bad : {"abc\xE2\x82", "\xC0\xAF", "x\x80y", "\xF4\x90\x80\x80"}) {
        try {
            quelm::from_utf8(bad);
            FAIL() << bad;
        } catch (std::logic_error const& e) {
            EXPECT_STREQ(e.what(), "character conversion failed");
        }
    }
    EXPECT_THROW(quelm::to_utf8(std::wstring(1, static_cast<wchar_t>(0x110000))),
                 std::logic_error);
}

TEST(LocalConversion, FollowsTheGlobalLocale) {
    std::locale const old = std::locale::global(std::locale::classic());
    EXPECT_EQ(quelm::from_local_8_bit("abc"), L"abc");
    EXPECT_THROW(quelm::from_local_8_bit("\xC3\xA9"), std::logic_error);
    // Where the conversion above throws, this one puts a fixed placeholder in the text's place.
    EXPECT_EQ(po::printable_value(L"\u00E9"), "<unrepresentable unicode string>");
    std::locale::global(std::locale("C.UTF-8"));
    EXPECT_EQ(quelm::from_local_8_bit("\xC3\xA9"), L"\u00E9");
    EXPECT_EQ(quelm::to_local_8_bit(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(po::printable_value(L"\u00E9"), "\xC3\xA9");
    std::locale::global(old);
}

TEST(FacetConversion, UsesTheGivenFacet) {
    std::locale const utf8("C.UTF-8");
    // The facet belongs to the locale object, so utf8 must stay alive while cvt is in use.
    auto const& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(utf8);
    EXPECT_EQ(quelm::from_8_bit("\xE2\x82\xAC", cvt), L"\u20AC");
    EXPECT_EQ(quelm::to_8_bit(L"\u20AC", cvt), "\xE2\x82\xAC");
}

TEST(InternalForm, NarrowIsUnchangedWideIsUtf8) {
    // These bytes are not valid UTF-8, which shows that narrow text passes through unchecked.
    EXPECT_EQ(po::to_internal(std::string("\xFF\xFE")), "\xFF\xFE");
    EXPECT_EQ(po::to_internal(std::wstring(L"\U0001F600")), "\xF0\x9F\x98\x80");
}

}  // namespace
