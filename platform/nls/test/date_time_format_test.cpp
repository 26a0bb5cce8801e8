/*
 * Checks date and time formatting by explicit picture, by locale default and under bad input. Both
 * calls share one signature, so a single helper runs either of them through the size query and the
 * fill. Default formats are mostly compared with what ICU produces for the same instant in GMT,
 * which spares the tests from fixing ICU's wording. The last test compares results from several
 * threads with values computed beforehand on the main thread.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <quelm/win32/nls.hpp>

namespace {

using namespace quelm::win32;

// The fields are stored unchecked, so the tests can build impossible dates such as month 13 or day
// 40.
SYSTEMTIME make_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    t.wDayOfWeek = 6;  // wrong on purpose: the calls compute the weekday
    return t;
}

using format_call = int (*)(LCID, DWORD, SYSTEMTIME const*, char16_t const*, char16_t*, int) noexcept;

// Formats twice, first for the size and then into a buffer that fits exactly. On failure the text
// carries the last decimal digit of the error: ERROR_INVALID_PARAMETER, 87, gives "<error 7>". An
// empty result isn't a failure, since its NUL makes n equal to 1.
std::u16string run(format_call call, LCID lcid, SYSTEMTIME const& t, char16_t const* picture) {
    int const n = call(lcid, 0, &t, picture, nullptr, 0);
    if (n == 0) return u"<error " + std::u16string(1, static_cast<char16_t>(u'0' + GetLastError() % 10)) + u">";
    std::u16string out(static_cast<std::size_t>(n), u'#');
    EXPECT_EQ(call(lcid, 0, &t, picture, out.data(), n), n);
    EXPECT_EQ(out.back(), u'\0');
    out.pop_back();
    return out;
}

std::u16string date(LCID lcid, SYSTEMTIME const& t, char16_t const* picture) { return run(GetDateFormatW, lcid, t, picture); }
std::u16string time_of(LCID lcid, SYSTEMTIME const& t, char16_t const* picture) { return run(GetTimeFormatW, lcid, t, picture); }

TEST(GetDateFormat, InterpretsDatePictures) {
    // This day is a Sunday while make_time stores 6, Saturday, so a weekday taken from the
    // structure would show up as the wrong name.
    SYSTEMTIME const sunday = make_time(2026, 12, 27);
    SYSTEMTIME const early = make_time(2005, 3, 4);
    struct Case { LCID lcid; SYSTEMTIME t; char16_t const* picture; char16_t const* want; };
    // The run length picks the form. For 2005, y gives 5, yy gives 05 and yyyy gives 2005; a run
    // of three y's acts like two, and five like four. The year 30827 keeps all five digits under
    // yyyy. A doubled quote yields one quote character both inside and outside quoted text.
    const Case cases[] = {
        {0x0409, sunday, u"d/M/yy", u"27/12/26"},
        {0x0409, early, u"d/M/y dd/MM/yyyy", u"4/3/5 04/03/2005"},
        {0x0409, sunday, u"dddd, MMMM dd yyyy", u"Sunday, December 27 2026"},
        {0x0409, early, u"ddd MMM", u"Fri Mar"},
        {0x0409, early, u"ddddd MMMMM yyy yyyyy", u"Friday March 05 2005"},  // longer runs
        {0x0409, early, u"gg yyyy g", u"AD 2005 AD"},
        {0x0409, early, u"'day' d 'of' MMMM", u"day 4 of March"},
        {0x0409, early, u"d''M", u"4'3"},
        {0x0409, early, u"'it''s' d", u"it's 4"},
        {0x0409, early, u"'d", u"d"},                         // an open quote runs to the end
        {0x0409, early, u"HH:mm tt d", u"HH:mm tt 4"},        // time letters are text here
        {0x0409, early, u"", u""},
        {0x0407, early, u"dddd, d. MMMM yyyy", u"Freitag, 4. M\u00E4rz 2005"},
        // Russian month names change with a day number beside them.
        {0x0419, sunday, u"d MMMM", u"27 \u0434\u0435\u043A\u0430\u0431\u0440\u044F"},
        {0x0419, sunday, u"MMMM", u"\u0434\u0435\u043A\u0430\u0431\u0440\u044C"},
        {0x0419, sunday, u"dddd MMMM", u"\u0432\u043E\u0441\u043A\u0440\u0435\u0441\u0435\u043D\u044C\u0435 \u0434\u0435\u043A\u0430\u0431\u0440\u044C"},
        {0x0409, make_time(2000, 2, 29), u"ddd", u"Tue"},
        {0x0409, make_time(1601, 1, 1), u"dddd yyyy", u"Monday 1601"},
        {0x0409, make_time(30827, 12, 31), u"yyyy yy", u"30827 27"},
    };
    for (auto const& c : cases) EXPECT_EQ(date(c.lcid, c.t, c.picture), c.want) << "case " << (&c - cases);
}

TEST(GetTimeFormat, InterpretsTimePictures) {
    // The single-digit minute and second tell m from mm and s from ss, and hour 13 tells the
    // 12-hour letters from the 24-hour ones.
    SYSTEMTIME const afternoon = make_time(2026, 12, 27, 13, 5, 9);
    SYSTEMTIME const midnight = make_time(2026, 12, 27, 0, 0, 0);
    struct Case { SYSTEMTIME t; char16_t const* picture; char16_t const* want; };
    // At midnight the 12-hour letters give 12 and H gives 0. A single t keeps just the first
    // letter of the marker, and runs of three act like two.
    const Case cases[] = {
        {afternoon, u"h:mm:ss tt", u"1:05:09 PM"},
        {afternoon, u"hh:m:s t", u"01:5:9 P"},
        {afternoon, u"HH:mm", u"13:05"},
        {afternoon, u"HHH mmm sss ttt", u"13 05 09 PM"},
        {midnight, u"h hh H HH tt", u"12 12 0 00 AM"},
        {afternoon, u"'h' h", u"h 1"},
        {afternoon, u"dd/MM yyyy", u"dd/MM yyyy"},  // date letters are text here
    };
    for (auto const& c : cases) EXPECT_EQ(time_of(0x0409, c.t, c.picture), c.want) << "case " << (&c - cases);
}

// What ICU itself makes of the locale's default pattern, in UTC.
std::u16string icu_default(bool date_style, char const* locale, double when) {
    // The date style is short and the time style medium, the pair the null picture is expected to
    // match.
    icu::Locale loc(locale);
    std::unique_ptr<icu::DateFormat> format(date_style ? icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc)
                                                       : icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc));
    // adoptTimeZone takes ownership and deletes the zone later. getGMT returns an object that ICU
    // owns, so a clone has to be handed over. Without a fixed zone the result would depend on the
    // machine's own.
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    icu::UnicodeString text;
    format->format(when, text);
    // The length is passed because getBuffer doesn't promise a terminating NUL. The copy is made
    // before text goes out of scope.
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

TEST(DateTimeFormat, NullPictureGivesTheLocaleDefaults) {
    SYSTEMTIME const t = make_time(2026, 12, 27, 13, 5, 9);
    EXPECT_EQ(date(0x0409, t, nullptr), u"12/27/26");
    // The narrow no-break space comes from the locale's default pattern; with an explicit picture
    // the separator is whatever the picture holds.
    EXPECT_EQ(time_of(0x0409, t, nullptr), u"1:05:09\u202FPM");
    // ICU takes milliseconds since 1970-01-01, and 20814 days lead to this date. The clock value
    // is 47109 seconds into the first day, 47109000 ms; its date doesn't matter because only the
    // time is formatted.
    double const day = 20814.0 * 86400000.0;  // 2026-12-27
    double const clock = ((13 * 60.0 + 5) * 60 + 9) * 1000;
    EXPECT_EQ(date(0x0407, t, nullptr), icu_default(true, "de_DE", day));
    EXPECT_EQ(time_of(0x0407, t, nullptr), icu_default(false, "de_DE", clock));
    EXPECT_EQ(date(0x0411, t, nullptr), icu_default(true, "ja_JP", day));
    // Thai defaults to the Buddhist era in ICU; the fields stay Gregorian.
    EXPECT_EQ(date(0x041E, t, nullptr), icu_default(true, "th_TH@calendar=gregorian", day));
    // Guards the line above: if ICU's own default gave the same text, that match would prove
    // nothing. The Buddhist year for 2026 is 2569.
    EXPECT_NE(date(0x041E, t, nullptr), icu_default(true, "th_TH", day));
    // No time given: now.
    EXPECT_GT(GetDateFormatW(0x0409, 0, nullptr, u"yyyy", nullptr, 0), 4);
    // The current time can't be predicted, so only the size is checked: more than 1 means there is
    // text besides the NUL.
    EXPECT_GT(GetTimeFormatW(0x0409, 0, nullptr, nullptr, nullptr, 0), 1);
}

TEST(DateTimeFormat, RejectsInvalidFieldsAndArguments) {
    struct Case { format_call call; SYSTEMTIME t; DWORD flags; DWORD error; };
    char16_t buffer[64];
    // The date rows sit just outside the limits: years 1600 and 30828 surround the accepted 1601
    // to 30827, and 2100 is no leap year because it divides by 100 but not by 400. The time rows
    // use the first value too large for each field.
    const Case cases[] = {
        {GetDateFormatW, make_time(2026, 13, 1), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(2026, 0, 1), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(2026, 4, 31), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(2100, 2, 29), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(2026, 1, 0), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(1600, 12, 31), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(30828, 1, 1), 0, ERROR_INVALID_PARAMETER},
        {GetDateFormatW, make_time(2026, 1, 1), 1, ERROR_INVALID_FLAGS},
        {GetTimeFormatW, make_time(2026, 1, 1, 24), 0, ERROR_INVALID_PARAMETER},
        {GetTimeFormatW, make_time(2026, 1, 1, 1, 60), 0, ERROR_INVALID_PARAMETER},
        {GetTimeFormatW, make_time(2026, 1, 1, 1, 1, 60), 0, ERROR_INVALID_PARAMETER},
        {GetTimeFormatW, make_time(2026, 1, 1, 1, 1, 1, 1000), 0, ERROR_INVALID_PARAMETER},
        {GetTimeFormatW, make_time(2026, 1, 1), 8, ERROR_INVALID_FLAGS},
    };
    for (auto const& c : cases) {
        SetLastError(0);
        // The picture and the buffer suit both calls, so a failure can come only from the fields
        // or flags of the row.
        EXPECT_EQ(c.call(0x0409, c.flags, &c.t, u"d h", buffer, 64), 0) << "case " << (&c - cases);
        EXPECT_EQ(GetLastError(), c.error) << "case " << (&c - cases);
    }
    // Each call checks only its own fields.
    EXPECT_EQ(time_of(0x0409, make_time(0, 13, 40, 9, 30), u"HH:mm"), u"09:30");
    // Hour and minute 99 must not disturb a date, just as month 13 and day 40 don't disturb the
    // time above.
    EXPECT_EQ(date(0x0409, make_time(2026, 1, 2, 99, 99), u"d"), u"2");

    SYSTEMTIME const t = make_time(2026, 1, 2);
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &t, u"yyyy", buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "four digits and the NUL need 5";
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &t, u"yyyy", buffer, 5), 5);
    EXPECT_EQ(GetDateFormatW(0x0428, 0, &t, u"yyyy", buffer, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null buffer is a size query only with size 0; with size 5 it is an invalid argument.
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &t, u"yyyy", nullptr, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DateTimeFormat, PerThreadFormatsAgree) {
    SYSTEMTIME const t = make_time(2026, 12, 27, 13, 5, 9);
    // Computed before any thread starts, so the workers only read these strings.
    std::u16string const want_date = date(0x040C, t, nullptr);
    std::u16string const want_time = time_of(0x040C, t, nullptr);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(6, 0);
    // i is captured by value because the loop changes it while threads are already running; the
    // remaining captures outlive the joins.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                if (date(0x040C, t, nullptr) != want_date) ++mismatches[i];
                if (time_of(0x040C, t, nullptr) != want_time) ++mismatches[i];
                // Puts a different locale and an explicit picture between the default requests, so
                // the next round can't simply continue with the format used last.
                if (date(0x0C0C, t, u"dddd d MMMM").empty()) ++mismatches[i];
            }
        });
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
