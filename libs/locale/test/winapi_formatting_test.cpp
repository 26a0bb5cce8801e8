// Number punctuation, time text and currency amounts over the
// national-language calls.

#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/manipulators.hpp>

#include "win/win_backend.hpp"

namespace {

using namespace quelm::locale;
using impl_win::lcid_t;

constexpr lcid_t en_us = 0x0409;
constexpr lcid_t de_de = 0x0407;
constexpr lcid_t fr_fr = 0x040C;
constexpr lcid_t hi_in = 0x0439;

// Grouping strings hold control characters, which a failure message could not show, so they are
// compared as hex. The loop variable is unsigned so that "\x80" prints as "80" and not as a
// sign-extended number.
std::string bytes_of(std::string const& s) {
    std::string out;
    for (unsigned char c : s) {
        // Room for two digits, the space and the closing NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

// The two notations end differently. In the system's text a final 0 means "repeat the last group",
// which numpunct does by itself, so "3;0" becomes just "\3". Without the 0 the grouping must stop,
// and the added "\x80", negative where char is signed, tells numpunct that no further group
// follows.
TEST(WinapiNumbers, GroupingTextBecomesNumpunctGrouping) {
    struct Case {
        std::u16string text;
        std::string grouping;
    };
    Case const cases[] = {
        {u"3;0", "\3"},         // threes throughout
        {u"3;2;0", "\3\2"},     // Indian: 12,34,56,789
        {u"3", "\3\x80"},       // one group of three, then none
        {u"3;2", "\3\2\x80"},
        {u"0", ""},             // no grouping
        {u"", "\x80"},
        {u"3;x;0", "\3"},       // other units are ignored
        {std::u16string(u"4;0\0" u"2", 5), "\4"},  // the text ends at its NUL
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes_of(impl_win::grouping_from_text(c.text)), bytes_of(c.grouping))
            << std::string(c.text.begin(), c.text.end());
}

// numpunct holds one character for each mark. A narrow thousands separator longer than one byte
// keeps its text but loses the grouping, so it is never written; a no-break space becomes a plain
// space. A decimal mark cannot be left out, so one that does not fit turns into ".".
TEST(WinapiNumbers, PunctuationThatIsNotOneCharacterIsReplaced) {
    struct Case {
        char16_t const* thousands;
        char16_t const* decimal;
        char const* narrow_thousands;
        char const* narrow_decimal;
        bool narrow_groups;
        wchar_t const* wide_thousands;
        wchar_t const* wide_decimal;
        bool wide_groups;
    };
    Case const cases[] = {
        {u",", u".", ",", ".", true, L",", L".", true},
        {u"\u00A0", u",", " ", ",", true, L"\u00A0", L",", true},        // no-break space
        {u"\u202F", u",", "\xE2\x80\xAF", ",", false, L"\u202F", L",", true},  // narrow no-break space
        {u"", u",", "", ",", false, L"", L",", false},                   // no separator at all
        {u".", u"\u066B", ".", ".", true, L".", L"\u066B", true},        // Arabic decimal separator
        {u".", u"", ".", ".", true, L".", L".", true},
        {u"ab", u",,", "ab", ".", false, L"ab", L".", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.narrow_thousands) + "|" + c.narrow_decimal);
        impl_win::win_number_info info;
        info.thousands_sep = c.thousands;
        info.decimal_point = c.decimal;
        // The input always asks for groups of three, so an empty grouping in the result can only
        // mean that the conversion took it away.
        info.grouping = "\3";
        auto const n = impl_win::narrow_punctuation(info);
        EXPECT_EQ(n.thousands_sep, c.narrow_thousands);
        EXPECT_EQ(n.decimal_point, c.narrow_decimal);
        EXPECT_EQ(n.grouping, c.narrow_groups ? "\3" : "");
        // The wide form is judged on its own: U+202F takes three bytes in UTF-8 but is one wide
        // character, so grouping survives here while the narrow form has to drop it.
        auto const w = impl_win::wide_punctuation(info);
        EXPECT_EQ(w.thousands_sep, c.wide_thousands);
        EXPECT_EQ(w.decimal_point, c.wide_decimal);
        EXPECT_EQ(w.grouping, c.wide_groups ? "\3" : "");
    }
}

TEST(WinapiNumbers, LocaleDataComesFromTheSystem) {
    auto const de = impl_win::number_info_of(de_de);
    EXPECT_EQ(de.thousands_sep, u".");
    EXPECT_EQ(de.decimal_point, u",");
    EXPECT_EQ(de.grouping, "\3");
    // Hindi shows that the grouping is read from the locale and not fixed at three: one group of
    // three next to the decimal mark, then groups of two.
    EXPECT_EQ(impl_win::number_info_of(hi_in).grouping, "\3\2");
    EXPECT_EQ(impl_win::number_info_of(fr_fr).thousands_sep, u"\u202F");  // CLDR 42
    // LCID 0 gives the classic marks: no separator, a point and no grouping.
    auto const none = impl_win::number_info_of(0);
    EXPECT_EQ(none.thousands_sep, u"");
    EXPECT_EQ(none.decimal_point, u".");
    EXPECT_EQ(none.grouping, "");
    // An LCID the system does not know must still leave a usable decimal mark, or numbers could
    // not be written at all.
    auto const unknown = impl_win::number_info_of(0x7A7A);
    EXPECT_EQ(unknown.decimal_point, u".");
}

// The size of the character type picks which facets are installed, so one test body serves both
// stream types. The fixed format with one decimal keeps exponents out of the expected text.
template <class CharT>
std::basic_string<CharT> number_text(lcid_t lcid, double value) {
    std::basic_ostringstream<CharT> out;
    out.imbue(impl_win::make_formatting_facets(std::locale::classic(), lcid,
                                               sizeof(CharT) == 1 ? char_facet_t::narrow
                                                                  : char_facet_t::wide));
    out << as::number << std::fixed << std::setprecision(1) << value;
    return out.str();
}

TEST(WinapiNumbers, FacetsWriteTheLocalesPunctuation) {
    EXPECT_EQ(number_text<char>(de_de, 1234567.5), "1.234.567,5");
    EXPECT_EQ(number_text<wchar_t>(de_de, 1234567.5), L"1.234.567,5");
    // Read from the right, the grouping "\3\2" takes 789 first and then pairs: 56, 34, 12.
    EXPECT_EQ(number_text<char>(hi_in, 123456789.0), "12,34,56,789.0");
    // The narrow no-break space cannot be one char: no grouping.
    EXPECT_EQ(number_text<char>(fr_fr, 1234567.5), "1234567,5");
    // The same locale and value as the narrow line above, but here the separator fits in one
    // character and both groups are marked.
    EXPECT_EQ(number_text<wchar_t>(fr_fr, 1234567.5), L"1\u202F234\u202F567,5");
    EXPECT_EQ(number_text<char>(0, 1234567.5), "1234567.5");
}

// Takes the date as people write it and shifts it to what tm holds: years since 1900 and months
// from 0. Values are not checked or normalised, so month 13 goes through as tm_mon 12 and the
// facet has to deal with it.
std::tm fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // The weekday is fixed at Tuesday, which is right for 5 March 2024. tm_yday is left at 0.
    t.tm_wday = 2;
    return t;
}

// Calls the facet directly with a whole pattern: put() copies plain characters to the output and
// hands each % letter to do_put. The stream is not imbued with l, so the text comes from the facet
// fetched here.
template <class CharT>
std::basic_string<CharT> put_time(lcid_t lcid, std::tm const& t, std::basic_string<CharT> const& pattern) {
    std::locale const l = impl_win::make_formatting_facets(
        std::locale::classic(), lcid, sizeof(CharT) == 1 ? char_facet_t::narrow : char_facet_t::wide);
    std::basic_ostringstream<CharT> out;
    std::use_facet<std::time_put<CharT>>(l).put(std::ostreambuf_iterator<CharT>(out), out, CharT(' '),
                                                &t, pattern.data(), pattern.data() + pattern.size());
    return out.str();
}

// The bars and brackets in the patterns keep neighbours apart, so a letter that yields nothing
// shows up as an empty slot.
TEST(WinapiTime, EachStrftimeLetterHasItsPicture) {
    std::tm const t = fields(2024, 3, 5, 14, 7, 9);  // a Tuesday
    // %e gives "5" with no padding, where %d gives "05", and hour 14 becomes "02" under %I.
    EXPECT_EQ(put_time<char>(en_us, t, "%d|%e|%m|%y|%Y|%D|%H|%I|%M|%S|%R|%T|%%|%n|%t|"),
              "05|5|03|24|2024|03/05/24|14|02|07|09|14:07|14:07:09|%|\n|\t|");
    // %h is another spelling of %b, hence "Mar" twice.
    EXPECT_EQ(put_time<char>(en_us, t, "%a %A %b %h %B"), "Tue Tuesday Mar Mar March");
    // Letters without a picture give nothing.
    EXPECT_EQ(put_time<char>(en_us, t, "[%j][%U][%Z][%q]"), "[][][][]");
    // Defaults of the locale: %c is the date, a space and the time.
    EXPECT_EQ(put_time<char>(de_de, t, "%c"), put_time<char>(de_de, t, "%x %X"));
    // Needed beside the %c check, which would also hold if both %x and %X gave empty text.
    EXPECT_NE(put_time<char>(de_de, t, "%x"), "");
    EXPECT_NE(put_time<char>(de_de, t, "%X"), put_time<char>(de_de, t, "%x"));
    // Non-ASCII names reach both character types.
    std::string const march = put_time<char>(de_de, t, "%B");
    EXPECT_EQ(march, "M\xC3\xA4rz");
    // The umlaut takes two bytes in the narrow text and one character in the wide one, and the %d
    // after it must still come out in its place.
    EXPECT_EQ(put_time<wchar_t>(de_de, t, L"%B %d"), L"M\u00E4rz 05");
}

// Date and time are handed to the system separately, so a bad value in one does not silence the
// other. The letters that need the rejected half give nothing, and the text around them stays.
TEST(WinapiTime, RejectedDatesAndTimesGiveNoText) {
    std::tm const month_13 = fields(2024, 13, 5, 14, 7, 9);
    // %H needs only the time, so it still gives 14 beside the three empty date letters.
    EXPECT_EQ(put_time<char>(en_us, month_13, "[%d][%B][%x][%H]"), "[][][][14]");
    std::tm const hour_25 = fields(2024, 3, 5, 25, 7, 9);
    // The reverse case: the day is still written, but no letter that needs the hour is.
    EXPECT_EQ(put_time<char>(en_us, hour_25, "[%d][%H][%X]"), "[05][][]");
    // Each field is in range here, but Windows system dates begin with the year 1601, so even %Y
    // alone gives nothing.
    std::tm const before_1601 = fields(1500, 3, 5, 1, 2, 3);
    EXPECT_EQ(put_time<char>(en_us, before_1601, "[%Y]"), "[]");
}

// %j shows which facet is at work: the one for a real LCID has no picture for it and writes
// nothing, while the classic one gives 001, from the day of the year that fields() leaves at 0.
TEST(WinapiTime, WithoutAnLcidTheClassicFacetsServe) {
    std::tm const t = fields(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(put_time<char>(0, t, "%Y-%m-%d %H:%M:%S %j"), "2024-03-05 14:07:09 001");
}

// The system call takes the amount as text, with a point for the decimals and no exponent.
// Ordinary stream output of 1e20 or 1e-5 would use an exponent.
TEST(WinapiCurrency, TheValueReachesTheSystemInFixedNotation) {
    struct Case {
        double value;
        char16_t const* text;
    };
    // The digits are the short ones that identify the double: 0.1 stays "0.1" and not its long
    // binary expansion. In the last row, doubles of that size are 16 apart, and the nearest one to
    // ...678 is ...680.
    Case const cases[] = {
        {1234.5, u"1234.5"},
        {1e20, u"100000000000000000000"},
        {1e-5, u"0.00001"},
        {-0.25, u"-0.25"},
        {0.1, u"0.1"},
        {123456789012345678.0, u"123456789012345680"},
    };
    for (auto const& c : cases) EXPECT_EQ(impl_win::currency_value_text(c.value), c.text) << c.value;
}

template <class CharT>
std::basic_string<CharT> currency(lcid_t lcid, long double value, std::locale base = std::locale::classic()) {
    std::basic_ostringstream<CharT> out;
    out.imbue(impl_win::make_formatting_facets(
        base, lcid, sizeof(CharT) == 1 ? char_facet_t::narrow : char_facet_t::wide));
    out << as::currency << value;
    // Checked in the helper, so a stream that failed is reported even when the text happens to
    // look right.
    EXPECT_TRUE(out.good());
    return out.str();
}

// The tests search for parts of the text and do not compare the whole, because where the symbol
// stands and which kind of space goes with it come from the locale data.
TEST(WinapiCurrency, AmountsInTheLocalesForm) {
    std::string const de = currency<char>(de_de, 1234.5);
    EXPECT_NE(de.find("1.234,50"), std::string::npos) << de;
    EXPECT_NE(de.find("\xE2\x82\xAC"), std::string::npos) << de;  // the euro sign
    std::wstring const wide = currency<wchar_t>(de_de, 1234.5);
    EXPECT_NE(wide.find(L"1.234,50"), std::wstring::npos);
    EXPECT_NE(wide.find(L"\u20AC"), std::wstring::npos);
    // Large and small values keep their digits.
    std::string const large = currency<char>(de_de, 1e20);
    // All 21 digits must arrive, grouped in threes, with two decimals added.
    EXPECT_NE(large.find("100.000.000.000.000.000.000,00"), std::string::npos) << large;
    // The value is below half a cent and rounds to 0.00. An exponent in the text passed on would
    // show up here.
    std::string const small = currency<char>(en_us, 1e-5);
    EXPECT_NE(small.find("0.00"), std::string::npos) << small;
    // Infinity cannot be written as digits, so the amount is empty text.
    EXPECT_EQ(impl_win::currency_text(std::numeric_limits<double>::infinity(), de_de), u"");
}

// Money facets of a test's own: two fraction digits, and a money_put that
// records what it was given or throws.
struct two_digit_punct : std::moneypunct<char, false> {
    // Two digits mean that an amount is passed to money_put in hundredths.
    int do_frac_digits() const override { return 2; }
};
struct recording_money_put : std::money_put<char> {
    // The recording fields are mutable because do_put is const and still has to note what it saw.
    mutable long double units = 0;
    mutable bool showbase = false;
    bool throws = false;
    iter_type do_put(iter_type out, bool, std::ios_base& ios, char, long double v) const override {
        if (throws) throw std::runtime_error("money_put failed");
        units = v;
        // The flags are read during the call, since the caller may put its own back as soon as the
        // call returns.
        showbase = (ios.flags() & std::ios_base::showbase) != 0;
        *out++ = '$';
        return out;
    }
};

// With LCID 0 the amount goes through the money facets of the base locale. The stream's flags must
// be the same afterwards, both when the write succeeds and when it throws.
TEST(WinapiCurrency, WithoutAnLcidTheStreamsMoneyFacetsServeAndItsFlagsStay) {
    // The locale takes ownership of the facet and deletes it with the last locale that holds it.
    // The raw pointer stays usable because base lives to the end of the test.
    auto* put = new recording_money_put;
    std::locale const base(std::locale(std::locale::classic(), new two_digit_punct),
                           static_cast<std::money_put<char>*>(put));
    std::ostringstream out;
    out.imbue(impl_win::make_formatting_facets(base, 0, char_facet_t::narrow));
    out.setf(std::ios_base::hex | std::ios_base::left, std::ios_base::basefield);
    // Taken after the setup and before any output, as the reference for both comparisons below.
    auto const flags = out.flags();
    out << as::currency << 1.5;
    EXPECT_EQ(out.str(), "$");
    // 1.5 with two fraction digits is 150 units.
    EXPECT_EQ(put->units, 150);
    // showbase is on inside the call, which asks money_put for the currency symbol, although the
    // stream does not have it set outside.
    EXPECT_TRUE(put->showbase);
    EXPECT_EQ(out.flags(), flags);

    put->throws = true;
    // The currency manipulator stays in force, so this value reaches the throwing facet too. The
    // exception must not leave the inserter: it becomes badbit, and the flags are put back on this
    // path as well.
    out << 2.5;
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.flags(), flags);
}

// Room for three chars and no more.
struct short_buffer : std::streambuf {
    char room[3];
    // The put area is exactly the array, so three characters go in without a virtual call and the
    // fourth goes to overflow().
    short_buffer() { setp(room, room + sizeof room); }
    // Returning eof refuses the character, which an ostreambuf_iterator remembers as a failure.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// A full buffer must not pass unnoticed: the currency inserter has to set badbit, and the time
// facet has to return an iterator that knows it failed.
TEST(WinapiCurrency, AShortWriteFailsTheStream) {
    short_buffer buffer;
    std::ostream out(&buffer);
    out.imbue(impl_win::make_formatting_facets(std::locale::classic(), de_de, char_facet_t::narrow));
    out << as::currency << 1234.5;
    EXPECT_TRUE(out.bad());

    // A fresh buffer, because the amount has already filled the first one.
    short_buffer time_buffer;
    std::ostream time_out(&time_buffer);
    std::tm const t = fields(2024, 3, 5, 14, 7, 9);
    std::string const pattern = "%Y%m%d";
    // The facet is taken from the locale of out, which keeps it alive. That stream being bad does
    // not matter, since only its locale is used.
    auto const& put = std::use_facet<std::time_put<char>>(out.getloc());
    auto const end = put.put(std::ostreambuf_iterator<char>(time_out), time_out, ' ', &t,
                             pattern.data(), pattern.data() + pattern.size());
    EXPECT_TRUE(end.failed());
    // The year alone is "2024", four characters, so three fit and the output stops inside the
    // first field.
    EXPECT_EQ(std::string(time_buffer.room, 3), "202");
}

}  // namespace
