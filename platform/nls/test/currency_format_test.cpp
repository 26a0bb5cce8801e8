/*
 * Checks currency text for several locales, the number syntax accepted as input, and the failure
 * codes. A helper queries the size, fills a buffer of exactly that size and strips the NUL, so the
 * table of expected results also exercises the two-step size protocol.
 */
#include <string>

#include <gtest/gtest.h>

#include <quelm/win32/nls.hpp>

namespace {

using namespace quelm::win32;

std::u16string currency(LCID lcid, char16_t const* value) {
    int const n = GetCurrencyFormatW(lcid, 0, value, nullptr, nullptr, 0);
    // Returning a marker turns a failed call into an ordinary mismatch in the caller's comparison,
    // and avoids calling back() on an empty string.
    if (n == 0) return u"<error>";
    std::u16string out(static_cast<std::size_t>(n), u'#');
    EXPECT_EQ(GetCurrencyFormatW(lcid, 0, value, nullptr, out.data(), n), n);
    EXPECT_EQ(out.back(), u'\0');
    out.pop_back();
    return out;
}

TEST(GetCurrencyFormat, FormatsTheLocaleCurrencyRoundingHalfAwayFromZero) {
    std::u16string const german = currency(0x0407, u"1234.5");
    // Searching for the parts leaves open what stands between the amount and the euro sign.
    EXPECT_NE(german.find(u"1.234,50"), std::u16string::npos);
    EXPECT_NE(german.find(u"\u20AC"), std::u16string::npos);
    struct Case { LCID lcid; char16_t const* value; char16_t const* want; };
    // 0.125 lies exactly halfway: rounding to even would give 0.12, and rounding -0.125 upwards
    // would give -0.12. The 30-digit row has more digits than a double can hold, so the value must
    // stay decimal throughout. Yen has no decimals, so 2.5 becomes 3.
    const Case cases[] = {
        {0x0409, u"1234.5", u"$1,234.50"},
        {0x0409, u"0.125", u"$0.13"},
        {0x0409, u"0.135", u"$0.14"},
        {0x0409, u"-0.125", u"-$0.13"},
        {0x0409, u".5", u"$0.50"},
        {0x0409, u"5.", u"$5.00"},
        {0x0409, u"007", u"$7.00"},
        {0x0409, u"123456789012345678901234567890.125",
         u"$123,456,789,012,345,678,901,234,567,890.13"},
        {0x0411, u"2.5", u"\uFFE53"},
        {0x0809, u"1", u"\u00A31.00"},
    };
    for (auto const& c : cases) EXPECT_EQ(currency(c.lcid, c.value), c.want) << "case " << (&c - cases);
}

TEST(GetCurrencyFormat, AcceptsOnlyPlainDecimalText) {
    char16_t buffer[64];
    // The last entry is a full-width digit one: a digit to Unicode, but not accepted as plain text
    // here.
    for (char16_t const* value : {u"1e+20", u"1E5", u"", u"-", u".", u"-.", u"+1", u" 1", u"1 ", u"1.2.3", u"0x10",
                                  u"--1", u"1,000", u"inf", u"NaN", u"\uFF11"}) {
        SetLastError(0);
        EXPECT_EQ(GetCurrencyFormatW(0x0409, 0, value, nullptr, buffer, 64), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    SetLastError(0);
    EXPECT_EQ(GetCurrencyFormatW(0x0409, 0, nullptr, nullptr, buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A non-null format is expected to be refused; the cast serves only to supply an address.
    EXPECT_EQ(GetCurrencyFormatW(0x0409, 0, u"1", reinterpret_cast<CURRENCYFMTW const*>(buffer), buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetCurrencyFormatW(0x0409, 2, u"1", nullptr, buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(GetCurrencyFormatW(0x0409, 0, u"1", nullptr, buffer, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "$1.00 and the NUL need 6";
    EXPECT_EQ(GetCurrencyFormatW(0x0409, 0, u"1", nullptr, buffer, 6), 6);
}

}  // namespace
