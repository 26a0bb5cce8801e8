// The number formatting and parsing facets, over punctuation, money and
// time facets of the test's own, so that no system locale is needed.

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/util/number_format.hpp>
#include <quelm/locale/util/number_parse.hpp>

namespace {

using namespace quelm::locale;
using util::base_num_format;
using util::base_num_parse;

// "1.234.567,5": a decimal comma and groups of three.
template <class CharT>
class comma_numpunct final : public std::numpunct<CharT> {
protected:
    CharT do_decimal_point() const override { return CharT(','); }
    CharT do_thousands_sep() const override { return CharT('.'); }
    // The string holds one byte of value 3. The last group size repeats for the digits further
    // left, so 1234567 comes out as 1.234.567 and not as 1234.567.
    std::string do_grouping() const override { return "\3"; }
};

// Gives the national and the international form different digit counts, so the amount a money
// facet receives shows which form was consulted: 12.5 becomes 1250 with two digits and 12500 with
// three.
template <class CharT, bool Intl>
class test_moneypunct final : public std::moneypunct<CharT, Intl> {
protected:
    int do_frac_digits() const override { return Intl ? 3 : 2; }
};

// What the money facet was handed.
struct money_call {
    // Starts at a value that no test expects, so an amount that was never recorded cannot pass for
    // a real one.
    long double units = -1;
    bool intl = false;
    bool showbase = false;
    int calls = 0;
};

// Stands in for the library's money writer and reports its arguments through a reference. The
// locale owns the facet, but the money_call belongs to the test and must outlive the locale, which
// is why the tests declare it first.
class recording_money_put final : public std::money_put<char> {
public:
    recording_money_put(money_call& c, bool fail) : call_(c), fail_(fail) {}

protected:
    iter_type do_put(iter_type out, bool intl, std::ios_base& ios, char, long double units) const override {
        // The override is const, yet it may change the record because call_ is a reference to an
        // object outside the facet.
        ++call_.calls;
        call_.units = units;
        call_.intl = intl;
        // Sampled during the call, because the formatter is expected to put the stream's flags
        // back before the test can look at them.
        call_.showbase = (ios.flags() & std::ios_base::showbase) != 0;
        // Thrown after recording and before any output, so a failing call still counts as one and
        // leaves no "M" behind.
        if (fail_) throw std::runtime_error("money facet failed");
        *out++ = 'M';
        return out;
    }
    // The digit-string overload neither writes nor records. If formatting took this route, the "M"
    // the tests expect would be missing.
    iter_type do_put(iter_type out, bool, std::ios_base&, char, string_type const&) const override {
        return out;
    }

private:
    money_call& call_;
    bool fail_;
};

// Reads no digits: it skips to the first space or the end and reports the amount given to the
// constructor. The tests can thus choose amounts, such as 1e50, without depending on how money
// text is parsed.
class recording_money_get final : public std::money_get<char> {
public:
    recording_money_get(money_call& c, long double result, bool fail) : call_(c), result_(result), fail_(fail) {}

protected:
    iter_type do_get(iter_type in, iter_type end, bool intl, std::ios_base&, std::ios_base::iostate& err,
                     long double& units) const override {
        ++call_.calls;
        call_.intl = intl;
        while (in != end && *in != ' ') ++in;
        // Failure is added to the bits already in err and leaves units untouched, so a test can
        // check that the caller's variable keeps its old value.
        if (fail_)
            err |= std::ios_base::failbit;
        else
            units = result_;
        // The iterator is left on the space, so what follows the amount stays in the stream. For
        // "$12.50 next" the remainder is " next".
        return in;
    }
    // Consumes nothing and sets neither the amount nor an error; the tests expect reading to go
    // through the long double overload above.
    iter_type do_get(iter_type in, iter_type, bool, std::ios_base&, std::ios_base::iostate&,
                     string_type&) const override {
        return in;
    }

private:
    money_call& call_;
    long double result_;
    bool fail_;
};

// Builds the locale shared by the tests. The comma punctuation is there as a trap: where a test
// expects classic text, a stray comma or group separator shows that the locale leaked in.
template <class CharT>
std::locale formatting_locale() {
    // A std::locale constructed from another locale and a facet pointer is a copy with that one
    // facet replaced, and it takes ownership of the facet. Each step must therefore start from the
    // previous result, or the facets added before would be lost.
    std::locale loc(std::locale::classic(), new comma_numpunct<CharT>());
    loc = std::locale(loc, new test_moneypunct<CharT, false>());
    // The national and international forms are separate facets with separate ids, so installing
    // one does not provide the other.
    loc = std::locale(loc, new test_moneypunct<CharT, true>());
    loc = std::locale(loc, new base_num_format<CharT>());
    return std::locale(loc, new base_num_parse<CharT>());
}

// Converts one char to one CharT with no decoding, which is right for ASCII text alone. The
// expected strings passed to it are ASCII.
template <class CharT>
std::basic_string<CharT> widen(std::string const& s) {
    return std::basic_string<CharT>(s.begin(), s.end());
}

struct pinned_zone : ::testing::Test {
    // TZ belongs to the whole process, and the C library picks up a change when tzset runs. Both
    // steps are repeated in TearDown so that the pinned zone does not carry over into later tests.
    void SetUp() override {
        ::setenv("TZ", "XYZ-3", 1);  // three hours east, no daylight saving
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

// Writes `v` on a stream of `loc` prepared by `prepare`.
template <class CharT, class T, class Prepare>
std::basic_string<CharT> write(std::locale const& loc, Prepare prepare, T v) {
    // A fresh stream for each value keeps the flags, fill and precision of one case from reaching
    // the next. The preparation comes last before the insertion because a width it sets applies to
    // the next item written.
    std::basic_ostringstream<CharT> out;
    out.imbue(loc);
    prepare(out);
    out << v;
    return out.str();
}

template <class CharT>
void standard_display_ignores_the_locale_punctuation() {
    std::locale const loc = formatting_locale<CharT>();
    using stream = std::basic_ostream<CharT>;
    struct Case {
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*prepare)(stream&);
        double value;
        char const* want;
    };
    // In the first row, precision 8 keeps all eight digits of 1234567.5, where the default of 6
    // would switch to exponent form. The text has nine characters, so width 12 adds three stars.
    Case const cases[] = {
        {[](stream& s) { s.precision(8), s.width(12), s.fill(CharT('*')); }, 1234567.5, "***1234567.5"},
        {[](stream& s) { s << std::left, s.width(6), s.fill(CharT('_')); }, 2.5, "2.5___"},
        {[](stream& s) { s << std::showpos << std::fixed, s.precision(2); }, 1234.0, "+1234.00"},
        {[](stream& s) { s << std::scientific, s.precision(3); }, 1e300, "1.000e+300"},
        {[](stream&) {}, std::nan(""), "nan"},
    };
    for (auto const& c : cases) EXPECT_EQ(write<CharT>(loc, c.prepare, c.value), widen<CharT>(c.want)) << c.want;
    EXPECT_EQ(write<CharT>(loc, [](stream& s) { s << std::hex << std::showbase; }, 255L), widen<CharT>("0xff"));
    // The magnitude of the smallest long long does not fit the type, so an implementation that
    // simply negated the value would overflow here.
    EXPECT_EQ(write<CharT>(loc, [](stream&) {}, std::numeric_limits<long long>::min()),
              widen<CharT>("-9223372036854775808"));
    EXPECT_EQ(write<CharT>(loc, [](stream&) {}, 1234567ULL), widen<CharT>("1234567"));

    // The width is used up by the number, not left for the next one.
    std::basic_ostringstream<CharT> out;
    out.imbue(loc);
    // Width 5 pads 12 to "   12", and 34 then follows unpadded.
    out.width(5);
    out << 12L << 34L;
    EXPECT_EQ(out.str(), widen<CharT>("   1234"));
    EXPECT_EQ(out.width(), 0);
}

// Every integer the default display writes is the standard facet's text
// with the classic locale, for every combination of the integer flags.
template <class CharT, class T>
void integers_match_the_classic_facet(std::locale const& ours) {
    // For unsigned types some entries coincide: -1 becomes the maximum and the minimum is 0. In a
    // 16-bit unsigned short, 1000000 wraps to 16960. The repeats cost time but do no harm.
    T const values[] = {0, 1, 7, 8, 15, 16, 42, 255, static_cast<T>(1000000), std::numeric_limits<T>::max(),
                        static_cast<T>(std::numeric_limits<T>::max() / 3), std::numeric_limits<T>::min(),
                        static_cast<T>(-1), static_cast<T>(-42)};
    // Besides the three proper bases, the list has no base bit at all and two combinations of
    // several bits. The standard facet writes those as decimal, and ours has to agree.
    std::ios_base::fmtflags const bases[] = {std::ios_base::fmtflags(), std::ios_base::dec, std::ios_base::oct,
                                             std::ios_base::hex, std::ios_base::oct | std::ios_base::hex,
                                             std::ios_base::basefield};
    // With no adjust bit, or with several at once, the standard facet pads in front, just as for
    // right.
    std::ios_base::fmtflags const adjusts[] = {std::ios_base::fmtflags(), std::ios_base::left,
                                               std::ios_base::right, std::ios_base::internal,
                                               std::ios_base::adjustfield};
    // The range runs from no width to 30, which exceeds the longest text: a 64-bit value in octal
    // has 22 digits, 23 characters with its leading zero.
    int const widths[] = {0, 1, 3, 12, 30};
    // One pair of streams serves the 16800 combinations of 14 values, 6 bases, 5 adjustments, 8
    // extras and 5 widths, so the text and settings must be reset in each round.
    std::basic_ostringstream<CharT> mine, standard;
    mine.imbue(ours);
    standard.imbue(std::locale::classic());
    for (T v : values)
        for (auto base : bases)
            for (auto adjust : adjusts)
                for (int extras = 0; extras < 8; ++extras)
                    for (int width : widths) {
                        // The three low bits of extras switch showbase, showpos and uppercase
                        // independently; 5, for example, is showbase with uppercase and without
                        // showpos.
                        std::ios_base::fmtflags const f = base | adjust |
                                                          (extras & 1 ? std::ios_base::showbase : std::ios_base::fmtflags()) |
                                                          (extras & 2 ? std::ios_base::showpos : std::ios_base::fmtflags()) |
                                                          (extras & 4 ? std::ios_base::uppercase : std::ios_base::fmtflags());
                        for (auto* s : {&mine, &standard}) {
                            s->str({});
                            s->flags(f);
                            s->fill(CharT('*'));
                            // Needed for each insertion, since writing a number sets the width
                            // back to 0. The bar after the number is then unpadded and marks where
                            // trailing fill ends.
                            s->width(width);
                            *s << v << CharT('|');
                        }
                        // An assertion rather than an expectation, so the first mismatch ends the
                        // run for this type instead of reporting thousands. It returns from this
                        // helper alone, and the calls for the other types still run.
                        ASSERT_EQ(mine.str(), standard.str())
                            << "value " << static_cast<long long>(v) << " flags " << std::hex << f << std::dec
                            << " width " << width;
                        ASSERT_EQ(mine.width(), 0);
                    }
}

TEST(NumberFormat, StandardDisplayIntegersMatchTheClassicFacet) {
    std::locale const narrow = formatting_locale<char>();
    integers_match_the_classic_facet<char, long>(narrow);
    integers_match_the_classic_facet<char, unsigned long>(narrow);
    integers_match_the_classic_facet<char, long long>(narrow);
    integers_match_the_classic_facet<char, unsigned long long>(narrow);
    // The stream widens int and unsigned short before calling the facet. A negative int in hex or
    // octal passes through unsigned int first, so -1 in hex has eight digits with a 32-bit int.
    integers_match_the_classic_facet<char, int>(narrow);
    integers_match_the_classic_facet<char, unsigned short>(narrow);
    std::locale const wide = formatting_locale<wchar_t>();
    integers_match_the_classic_facet<wchar_t, long>(wide);
    integers_match_the_classic_facet<wchar_t, unsigned long long>(wide);
}

TEST(NumberFormat, StandardDisplayIgnoresTheLocalePunctuation) {
    standard_display_ignores_the_locale_punctuation<char>();
    standard_display_ignores_the_locale_punctuation<wchar_t>();
}

// A buffer that writes a number through the same facet for every byte it
// receives, so that the facet is entered again while it is writing.
class reentrant_buffer final : public std::streambuf {
public:
    // The inner stream gets the same locale as the outer one and so uses the very same facet
    // object, which is what makes the nested call a re-entry.
    explicit reentrant_buffer(std::locale const& loc) { inner_.imbue(loc); }
    std::string text;
    std::string inner_text() const { return inner_.str(); }

protected:
    // No put area is ever set up, so each character of the outer number arrives here on its own.
    // The inner number is written before the character is stored, in the middle of the outer
    // write. Returning c reports success.
    int_type overflow(int_type c) override {
        inner_ << 42L << ' ';
        text += static_cast<char>(c);
        return c;
    }

private:
    std::ostringstream inner_;
};

TEST(NumberFormat, StandardDisplayMayBeEnteredAgainWhileWriting) {
    std::locale const loc = formatting_locale<char>();
    reentrant_buffer buffer(loc);
    std::ostream out(&buffer);
    out.imbue(loc);
    // 1234567.25 has nine significant digits, which the default precision of 6 would round away.
    out.precision(10);
    out << 1234567.25 << ' ' << -98765L;
    EXPECT_EQ(buffer.text, "1234567.25 -98765");
    // One "42 " is due for each outer character. If the nested call overwrote state the outer call
    // still needed, either the outer text or this one would come out wrong.
    std::string want;
    for (std::size_t i = 0; i < buffer.text.size(); ++i) want += "42 ";
    EXPECT_EQ(buffer.inner_text(), want);
}

TEST(NumberFormat, StreamsOnManyThreadsShareOneFacet) {
    std::locale const loc = formatting_locale<char>();
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own stream, which leaves the locale and its facets as what they
            // share. The index t is captured by value because the loop goes on changing it.
            std::ostringstream out;
            out.imbue(loc);
            for (long i = 0; i < 2000; ++i) out << i * (t + 1) << ' ' << 0.5 << ';';
            results[t] = out.str();
        });
    // The results may be read only after the joins, which also order the threads' writes before
    // the comparison.
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        // The reference stream keeps the default locale. Products reach 7996, so a leaked group
        // separator would show up as 7.996.
        std::ostringstream want;
        for (long i = 0; i < 2000; ++i) want << i * (t + 1) << ' ' << 0.5 << ';';
        EXPECT_EQ(results[t], want.str()) << t;
    }
}

// Writes a number when its thread ends, after the thread's other objects.
struct thread_exit_writer {
    // Pointers to objects of the test, not of the thread function, whose locals are already gone
    // when the destructor runs. The test's locale and string live past the join.
    std::locale const* loc;
    std::string* result;
    ~thread_exit_writer() {
        std::ostringstream out;
        out.imbue(*loc);
        // Writes an integer and a floating-point value, so both kinds are tried at this late
        // point.
        out << 12345L << ' ' << 0.25;
        *result = out.str();
    }
};

TEST(NumberFormat, NumbersWrittenAsTheThreadEndsAreStillWritten) {
    std::locale const loc = formatting_locale<char>();
    std::string at_exit, before;
    std::thread([&] {
        // Made before the facet's own per-thread state, so destroyed after it.
        thread_local thread_exit_writer writer{&loc, &at_exit};
        (void)writer;
        std::ostringstream out;
        out.imbue(loc);
        out << 1L;
        before = out.str();
    }).join();
    // join returns after the thread's thread_local objects are destroyed, so the text written by
    // the destructor is complete here.
    EXPECT_EQ(before, "1");
    EXPECT_EQ(at_exit, "12345 0.25");
}

TEST(NumberFormat, OtherNumberDisplaysAreTheStandardFacet) {
    std::locale const ours = formatting_locale<char>();
    // Has the same comma punctuation but keeps the library's own number facet, which makes its
    // output the reference for these displays.
    std::locale const standard(std::locale::classic(), new comma_numpunct<char>());
    std::uint64_t const displays[] = {flags::number, flags::percent, flags::spellout, flags::ordinal, 10, 31};
    for (std::uint64_t display : displays) {
        auto const prepare = [display](std::ostream& s) {
            ios_info::get(s).display_flags(display);
            s << std::showbase;
            s.precision(9);
            s.width(14);
        };
        // Precision 9 covers the eight digits of 1234567.5. The grouped text has 11 characters, so
        // width 14 puts three spaces in front.
        EXPECT_EQ(write<char>(ours, prepare, 1234567.5), "   1.234.567,5") << display;
        EXPECT_EQ(write<char>(ours, prepare, 1234567.5), write<char>(standard, prepare, 1234567.5));
        auto const hex = [display](std::ostream& s) {
            ios_info::get(s).display_flags(display);
            s << std::hex << std::showbase;
        };
        // The value is 0xABCDEF; the final L is the suffix for long. The expected text is taken
        // from the standard facet, not spelled out.
        EXPECT_EQ(write<char>(ours, hex, 0xABCDEFL), write<char>(standard, hex, 0xABCDEFL)) << display;
    }
}

TEST(NumberFormat, CurrencyScalesToTheSmallestUnitWithShowbaseForTheCall) {
    struct Case {
        std::uint64_t currency_flags;
        bool intl;
        // Ten to the power of the fraction digits in test_moneypunct: two digits give 100, three
        // give 1000.
        long double scale;  // national 2 fraction digits, international 3
    };
    Case const cases[] = {
        {flags::currency_default, false, 100}, {flags::currency_national, false, 100},
        {flags::currency_iso, true, 1000}, {0x60, true, 1000},
    };
    for (auto const& c : cases) {
        money_call call;
        std::locale const loc(formatting_locale<char>(), new recording_money_put(call, false));
        std::ostringstream out;
        out.imbue(loc);
        ios_info::get(out).display_flags(flags::currency);
        ios_info::get(out).currency_flags(c.currency_flags);
        // Gives the flags a state other than the default, so the later comparison notices if the
        // formatter resets them instead of restoring them.
        out << std::hex;
        std::ios_base::fmtflags const before = out.flags();
        out << 12.5;
        EXPECT_EQ(out.str(), "M");
        // 12.5 arrives as 1250 in the national form and as 12500 in the international one.
        EXPECT_EQ(call.units, 12.5L * c.scale) << c.currency_flags;
        EXPECT_EQ(call.intl, c.intl) << c.currency_flags;
        // The caller never set showbase; the formatter turns it on for the duration of the call.
        EXPECT_TRUE(call.showbase);
        EXPECT_EQ(out.flags(), before);

        // Integers become long double first; the largest unsigned stays positive.
        out << std::numeric_limits<unsigned long long>::max();
        EXPECT_EQ(call.units, 18446744073709551615.0L * c.scale);
        out << -7L;
        EXPECT_EQ(call.units, -7 * c.scale);
    }
}

TEST(NumberFormat, CurrencyRestoresTheFlagsWhenTheMoneyFacetThrows) {
    money_call call;
    std::locale const loc(formatting_locale<char>(), new recording_money_put(call, true));
    std::ostringstream out;
    out.imbue(loc);
    ios_info::get(out).display_flags(flags::currency);
    // The stream catches the facet's exception and turns it into badbit. Nothing is rethrown,
    // because the stream's exception mask is empty.
    out << 1.0;
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(out.bad());
    EXPECT_FALSE(out.flags() & std::ios_base::showbase);
}

TEST(NumberFormat, CurrencyOfExtremeValuesThroughTheStandardMoneyFacet) {
    // The sanitizer build checks that nothing here reads or converts out of range.
    std::locale const loc = formatting_locale<char>();
    for (long double v : {1e300L, -1e300L, std::numeric_limits<long double>::max(),
                          std::numeric_limits<long double>::quiet_NaN(),
                          std::numeric_limits<long double>::infinity(), 0.0L}) {
        std::ostringstream out;
        out.imbue(loc);
        ios_info::get(out).display_flags(flags::currency);
        out << v;
        out << static_cast<double>(v);
        // Only the stream state is checked, as the text for infinities and NaN is left to the
        // library.
        EXPECT_FALSE(out.bad()) << static_cast<double>(v);
    }
    std::ostringstream out;
    out.imbue(loc);
    ios_info::get(out).display_flags(flags::currency);
    out << 1e300;
    // 301 digits of whole units, the point, 2 digits of the smallest unit.
    ASSERT_EQ(out.str().size(), 304u);
    // The double nearest 1e300 is not exactly a power of ten, but its first digits are still 10.
    EXPECT_EQ(out.str().substr(0, 2), "10");
    // The point comes from the money punctuation, so the comma and the groups of comma_numpunct do
    // not apply here.
    EXPECT_EQ(out.str()[301], '.');
}

TEST_F(pinned_zone, TimeDisplaysWriteThroughTheTimeFacet) {
    std::locale const loc = formatting_locale<char>();
    struct Case {
        std::uint64_t display;
        char const* pattern;
        char const* zone;
        double value;
        char const* want;
    };
    // Values are seconds since the start of 1970, and the zone's offset is added before
    // formatting. "GMT-5:30" moves 0 back to 18:30 of the day before; 86400 * 365 seconds is the
    // start of 1971, which "GMT+5:30" shows as 05:30. "Europe/Paris" is not parsed as an offset
    // and gives 0.
    Case const cases[] = {
        {flags::time, nullptr, "UTC", 0, "00:00:00"},
        {flags::time, nullptr, "UTC+2", 0, "02:00:00"},
        {flags::time, nullptr, "Europe/Paris", 0, "00:00:00"},
        {flags::time, nullptr, "GMT-5:30", 0, "18:30:00"},
        {flags::time, nullptr, "", 0, "03:00:00"},  // TZ, three hours east
        {flags::date, nullptr, "UTC", 0, "01/01/70"},
        {flags::datetime, nullptr, "UTC", 0, "Thu Jan  1 00:00:00 1970"},
        {flags::strftime, "%Y-%m-%d %H:%M", "GMT+5:30", 86400 * 365.0, "1971-01-01 05:30"},
        {flags::strftime, "%S", "UTC", 1.9, "01"},
        {flags::strftime, "%S", "UTC", 2.5, "02"},
        {flags::strftime, "%S", "UTC", -1.5, "59"},  // toward zero: -1
        {flags::strftime, "[%%]", "UTC", 0, "[%]"},
    };
    for (auto const& c : cases) {
        auto const prepare = [&c](std::ostream& s) {
            ios_info& i = ios_info::get(s);
            i.display_flags(c.display);
            i.time_zone(c.zone);
            if (c.pattern) i.date_time_pattern(std::string(c.pattern));
        };
        EXPECT_EQ(write<char>(loc, prepare, c.value), c.want) << c.want;
    }
    // Integer values: unsigned 64-bit ones bit for bit.
    auto const utc_time = [](std::ostream& s) {
        ios_info::get(s).display_flags(flags::time);
        ios_info::get(s).time_zone("UTC");
    };
    EXPECT_EQ(write<char>(loc, utc_time, 3661L), "01:01:01");
    // The largest unsigned value has the bits of -1, one second before the epoch, hence 23:59:59.
    EXPECT_EQ(write<char>(loc, utc_time, std::numeric_limits<unsigned long long>::max()), "23:59:59");
    EXPECT_EQ(write<char>(loc, utc_time, 60ULL), "00:01:00");

    std::wostringstream wide;
    wide.imbue(formatting_locale<wchar_t>());
    ios_info::get(wide).display_flags(flags::strftime);
    ios_info::get(wide).time_zone("UTC");
    // The pattern's character type has to match the stream's; a narrow pattern on a wide stream
    // ends in std::bad_cast.
    ios_info::get(wide).date_time_pattern(std::wstring(L"%H.%M"));
    wide << 7200L;
    EXPECT_EQ(wide.str(), L"02.00");
}

TEST(NumberFormat, TimeTextIsPaddedToTheWidth) {
    std::locale const plain = formatting_locale<char>();
    std::locale const utf8 = util::create_info(plain, "en_US.UTF-8");
    struct Case {
        std::locale const* loc;
        std::ios_base::fmtflags adjust;
        char const* pattern;
        int width;
        char const* want;
    };
    // Time text has no sign or prefix to split at, so internal pads in front like right. A width
    // equal to the length, or below it, adds nothing and cuts nothing.
    Case const cases[] = {
        {&plain, std::ios_base::left, "%H:%M:%S", 10, "00:00:00**"},
        {&plain, std::ios_base::right, "%H:%M:%S", 10, "**00:00:00"},
        {&plain, std::ios_base::internal, "%H:%M:%S", 10, "**00:00:00"},
        {&plain, std::ios_base::fmtflags(), "%H:%M:%S", 10, "**00:00:00"},
        {&plain, std::ios_base::left, "%H:%M:%S", 8, "00:00:00"},
        {&plain, std::ios_base::left, "%H:%M:%S", 3, "00:00:00"},
        // "é" is two bytes: one character of a UTF-8 locale, two otherwise.
        {&utf8, std::ios_base::right, "\xC3\xA9%H", 5, "**\xC3\xA9" "00"},
        {&plain, std::ios_base::right, "\xC3\xA9%H", 5, "*\xC3\xA9" "00"},
    };
    for (auto const& c : cases) {
        std::ostringstream out;
        out.imbue(*c.loc);
        ios_info::get(out).display_flags(flags::strftime);
        ios_info::get(out).time_zone("UTC");
        ios_info::get(out).date_time_pattern(std::string(c.pattern));
        // The mask clears the previous adjustment first, so the row with empty flags really runs
        // with no adjust bit set.
        out.setf(c.adjust, std::ios_base::adjustfield);
        out.fill('*');
        out.width(c.width);
        out << 0L;
        EXPECT_EQ(out.str(), c.want) << c.pattern << " width " << c.width;
        EXPECT_EQ(out.width(), 0);
    }
}

TEST(NumberFormat, TimeDisplayFailuresReachTheStream) {
    std::locale const loc = formatting_locale<char>();
    // No pattern, and a pattern of the other character type.
    std::ostringstream none;
    none.imbue(loc);
    // With badbit in the mask the stream rethrows the original exception, which lets the test
    // check its type. Otherwise only the bit would remain.
    none.exceptions(std::ios_base::badbit);
    ios_info::get(none).display_flags(flags::strftime);
    EXPECT_THROW(none << 1L, std::bad_cast);

    std::wostringstream wide;
    wide.imbue(formatting_locale<wchar_t>());
    wide.exceptions(std::ios_base::badbit);
    ios_info::get(wide).display_flags(flags::strftime);
    ios_info::get(wide).date_time_pattern(std::string("%H"));
    EXPECT_THROW(wide << 1L, std::bad_cast);

    // Values that are no second count at all, and times beyond the platform's.
    for (double v : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity(), 9.3e18, 6e17}) {
        // 9.3e18 is just past the largest signed 64-bit count, about 9.22e18. 6e17 fits such a
        // count, but it lies some 19 billion years ahead, more than the int year field of std::tm
        // can hold.
        std::ostringstream out;
        out.imbue(loc);
        ios_info::get(out).display_flags(flags::date);
        ios_info::get(out).time_zone("UTC");
        out << v;
        EXPECT_TRUE(out.bad()) << v;
        EXPECT_EQ(out.str(), "") << v;
        // Must precede the next line: setting an exception mask while badbit is still set throws
        // at once, and a stream in a bad state would not attempt the write.
        out.clear();
        out.exceptions(std::ios_base::badbit);
        EXPECT_THROW(out << v, date_time_error) << v;
    }
    std::ostringstream edge;
    edge.imbue(loc);
    ios_info::get(edge).display_flags(flags::time);
    ios_info::get(edge).time_zone("UTC+1");
    edge << std::numeric_limits<long long>::max();  // the offset would overflow the count
    EXPECT_TRUE(edge.bad());
}

TEST(NumberFormat, ZoneIdsGiveOffsets) {
    struct Case {
        char const* zone;
        int offset;
    };
    // The sign covers the minutes even when the hours are 0, so "UTC-0:45" is -2700. Hours may be
    // missing, as in "UTC:30". Text after the parsed part is ignored, including a third field:
    // "UTC+596523:14:07" gives 2147483640 without the 7 seconds. Offsets too large for an int stop
    // at its limits.
    Case const cases[] = {
        {"gmt+2", 7200}, {"UTC", 0}, {"GMT", 0}, {"U T C + 1", 3600}, {"UTC:30", 1800},
        {"GMT-5:30", -19800}, {"GMT-03:30", -12600}, {"UTC-0:45", -2700}, {"UTC+0:45", 2700},
        {"UTC+5:30", 19800}, {"UTC+2xyz", 7200}, {"UTC+2:xyz", 7200}, {"GMTX", 0}, {"GM", 0},
        {"", 0}, {"EST", 0}, {"Europe/Paris", 0}, {"UTC\t+4", 14400}, {"UTC:-30", -1800},
        {"UTC+99999999999999999999", std::numeric_limits<int>::max()},
        {"UTC-99999999999999999999:59", std::numeric_limits<int>::min()},
        {"UTC+596523:14:07", 596523 * 3600 + 14 * 60},
    };
    for (auto const& c : cases) EXPECT_EQ(util::parse_gmt_offset(c.zone), c.offset) << '"' << c.zone << '"';
}

// Reads `text` as a T on a stream of `loc` prepared by `prepare`.
template <class T, class Prepare>
std::string read(std::locale const& loc, Prepare prepare, std::string const& text, T& value) {
    std::istringstream in(text);
    in.imbue(loc);
    prepare(in);
    in >> value;
    std::string rest;
    // Returns before touching the rest of the text. The value may still have been changed, since a
    // failed read can store a limit, and callers check for that.
    if (in.fail()) return "fail";
    // Reading a number up to the end of the text sets eofbit, which would stop getline from
    // running.
    in.clear();
    std::getline(in, rest);
    return "rest \"" + rest + "\"";
}

TEST(NumberParse, StandardDisplayReadsClassicNumbers) {
    std::locale const loc = formatting_locale<char>();
    auto const plain = [](std::istream&) {};
    double d = 0;
    EXPECT_EQ(read(loc, plain, "1.5", d), "rest \"\"");
    EXPECT_EQ(d, 1.5);
    // A comma is the decimal point of this locale, so stopping in front of it shows that the
    // default display reads by classic rules.
    EXPECT_EQ(read(loc, plain, "1,5", d), "rest \",5\"");
    EXPECT_EQ(d, 1);
    long l = 0;
    EXPECT_EQ(read(loc, [](std::istream& s) { s >> std::hex; }, "ff", l), "rest \"\"");
    EXPECT_EQ(l, 255);
    unsigned short us = 0;
    EXPECT_EQ(read(loc, plain, "70000", us), "fail");
    // An unsigned short ends at 65535; a number beyond that stores the maximum along with the
    // failure.
    EXPECT_EQ(us, std::numeric_limits<unsigned short>::max());

    std::wistringstream wide(L"2.25");
    wide.imbue(formatting_locale<wchar_t>());
    float f = 0;
    wide >> f;
    EXPECT_EQ(f, 2.25f);
}

TEST(NumberParse, OtherDisplaysReadThroughTheStreamsLocale) {
    std::locale const loc = formatting_locale<char>();
    // The date and time displays are listed too: on input they read a plain number in the locale's
    // punctuation, not a date.
    std::uint64_t const displays[] = {flags::number, flags::date,    flags::time, flags::datetime,
                                      flags::strftime, flags::percent, 31};
    for (std::uint64_t display : displays) {
        auto const set = [display](std::istream& s) { ios_info::get(s).display_flags(display); };
        double d = 0;
        EXPECT_EQ(read(loc, set, "1.234,5", d), "rest \"\"") << display;
        EXPECT_EQ(d, 1234.5) << display;
        long l = 0;
        auto const hex = [display](std::istream& s) {
            ios_info::get(s).display_flags(display);
            s >> std::hex;
        };
        // The stream's base still counts in these displays; 1f is 31.
        EXPECT_EQ(read(loc, hex, "1f", l), "rest \"\"");
        EXPECT_EQ(l, 31);
    }
}

TEST(NumberParse, CurrencyDividesBackToWholeUnits) {
    struct Case {
        std::uint64_t currency_flags;
        bool intl;
        long double scale;
    };
    Case const cases[] = {
        {flags::currency_default, false, 100}, {flags::currency_national, false, 100},
        {flags::currency_iso, true, 1000}, {0x60, true, 1000},
    };
    for (auto const& c : cases) {
        money_call call;
        // The facet reports 1250 smallest units whatever the text says, so the results below
        // depend on the division alone: 12.5 with scale 100 and 1.25 with scale 1000.
        std::locale const loc(formatting_locale<char>(), new recording_money_get(call, 1250, false));
        auto const set = [&c](std::istream& s) {
            ios_info::get(s).display_flags(flags::currency);
            ios_info::get(s).currency_flags(c.currency_flags);
        };
        double d = 0;
        EXPECT_EQ(read(loc, set, "$12.50 next", d), "rest \" next\"");
        EXPECT_EQ(d, static_cast<double>(1250 / c.scale)) << c.currency_flags;
        EXPECT_EQ(call.intl, c.intl) << c.currency_flags;
        int i = 0;
        read(loc, set, "x", i);
        // Integers drop the fraction, 12.5 to 12 and 1.25 to 1.
        EXPECT_EQ(i, c.scale == 100 ? 12 : 1);
        long double ld = 0;
        read(loc, set, "x", ld);
        EXPECT_EQ(ld, 1250 / c.scale);
    }
}

TEST(NumberParse, CurrencyFailuresAndOutOfRangeAmounts) {
    auto const currency = [](std::istream& s) { ios_info::get(s).display_flags(flags::currency); };
    {
        money_call call;
        std::locale const loc(formatting_locale<char>(), new recording_money_get(call, 0, true));
        // A marker that must survive, since a failed money read may not store anything.
        double d = 77;
        EXPECT_EQ(read(loc, currency, "abc", d), "fail");
        EXPECT_EQ(d, 77);
        EXPECT_EQ(call.calls, 1);
    }
    struct Case {
        long double units;
        char const* want;  // the value stored and whether the read failed
    };
    // Amounts are divided by 100 first. -250 becomes -2.5: a long truncates it to -2, an unsigned
    // fails and stores 0, a float keeps it. -1e41 becomes -1e39, below the lowest float, so each
    // type fails and stores its nearest limit. The limits shown assume a 64-bit long and a 32-bit
    // unsigned.
    Case const cases[] = {
        {-250, "long -2 ok, unsigned 0 fail, float -2.5 ok"},
        {100000000, "long 1000000 ok, unsigned 1000000 ok, float 1e+06 ok"},
        {-1e41L, "long -9223372036854775808 fail, unsigned 0 fail, float -3.40282e+38 fail"},
        {1e50L, "long 9223372036854775807 fail, unsigned 4294967295 fail, float 3.40282e+38 fail"},
    };
    for (auto const& c : cases) {
        money_call call;
        std::locale const loc(formatting_locale<char>(), new recording_money_get(call, c.units, false));
        std::ostringstream got;
        long l = 0;
        unsigned u = 0;
        float f = 0;
        auto const outcome = [&](auto& v) {
            std::string const r = read(loc, currency, "x", v);
            return r == "fail" ? " fail" : " ok";
        };
        // The read is a statement of its own because, inside one chain of insertions, l could be
        // printed before the read had stored it.
        std::string const rl = outcome(l);
        got << "long " << l << rl;
        std::string const ru = outcome(u);
        got << ", unsigned " << u << ru;
        std::string const rf = outcome(f);
        got << ", float " << f << rf;
        EXPECT_EQ(got.str(), c.want) << static_cast<double>(c.units);
    }
}

}  // namespace
