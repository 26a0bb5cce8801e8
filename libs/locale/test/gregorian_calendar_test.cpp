// The Gregorian calendar through calendar and date_time, checked against a
// civil-date reference; TZ is pinned wherever the local zone is read.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/util/gregorian.hpp>

namespace {

using namespace quelm::locale;

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives -400 / 400 = -1, not 0.
    std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t const yoe = y - era * 400;
    // Day of the March-based year, from 0. The months from March on repeat a pattern of 153 days
    // in five months, which the integer division spreads out: 1 March gives 2 / 5 + 0 = 0, and 29
    // February gives 1685 / 5 + 28 = 365.
    std::int64_t const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 1 March of year 0 to
    // 1970-01-01. For that date era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

std::locale gregorian(std::string const& territory = "DE") {
    return util::install_gregorian_calendar(std::locale::classic(), territory);
}

// month is 1-based here, as people write dates.
date_time at(calendar const& c, int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // Every field down to the second is given because a calendar starts at the current time, and a
    // field left out would keep its value from now.
    return date_time(period::year(y) + period::month(mo - 1) + period::day(d) + period::hour(h) +
                         period::minute(mi) + period::second(s),
                     c);
}

// Prints the fields as the date's own zone sees them, adding 1 to the month because periods count
// months from 0.
std::string show(date_time const& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.get(period::year()),
                  d.get(period::month()) + 1, d.get(period::day()), d.get(period::hour()),
                  d.get(period::minute()), d.get(period::second()));
    return buf;
}

// Turns the outcome into text, so that a table can hold the wanted message and a missing exception
// shows up as a plain mismatch. The operation is a bare function pointer, hence the lambdas passed
// here cannot capture and get the calendar as an argument.
std::string error_of(void (*op)(calendar const&), calendar const& c) {
    try {
        op(c);
    } catch (std::exception const& e) {
        return e.what();
    }
    return "no exception";
}

// Pins the local zone to five hours behind UTC in winter and four in summer, with the changes on
// the second Sunday of March and the first Sunday of November. tzset makes the C library take up
// the changed variable.
struct pinned_zone : ::testing::Test {
    void SetUp() override {
        ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST(GregorianCalendar, FirstDayOfWeekFollowsTheTerritory) {
    struct Case {
        char const* territory;
        int first_day;  // 1 = Sunday
    };
    // The code must match exactly: "us" and "USA" are unknown and get Monday (2), as does an empty
    // territory. 6 is Friday and 7 is Saturday.
    Case const cases[] = {
        {"US", 1}, {"SA", 7}, {"MV", 6}, {"DE", 2}, {"", 2}, {"AE", 7}, {"YE", 7},
        {"AR", 1}, {"ZW", 1}, {"JP", 1}, {"us", 2}, {"USA", 2}, {"GB", 2},
    };
    for (auto const& c : cases) {
        std::locale const loc = gregorian(c.territory);
        EXPECT_EQ(calendar(loc, "GMT").first_day_of_week(), c.first_day) << c.territory;
        // It answers any kind, even one that is no kind at all.
        std::unique_ptr<abstract_calendar> impl(std::use_facet<calendar_facet>(loc).create_calendar());
        EXPECT_EQ(impl->get_value(period::marks::first_day_of_week, abstract_calendar::value_type(42)),
                  c.first_day)
            << c.territory;
    }
}

// The prefix is accepted in either case and blanks around the sign are allowed. Names without a
// GMT or UTC prefix, such as "EST" and "Europe/Paris", are not an error but give offset 0.
TEST(GregorianCalendar, ZoneIdsGiveFixedOffsets) {
    struct Case {
        char const* zone;
        int offset;
        char const* epoch_shown;
    };
    // West of UTC the minutes lie west too: -5:30 is -19800 seconds.
    Case const cases[] = {
        {"utc+5:30", 19800, "1970-01-01 05:30:00"},
        {"GMT", 0, "1970-01-01 00:00:00"},
        {"UTC+3", 10800, "1970-01-01 03:00:00"},
        {"EST", 0, "1970-01-01 00:00:00"},
        {"Europe/Paris", 0, "1970-01-01 00:00:00"},
        {"GMT-05:30", -19800, "1969-12-31 18:30:00"},
        {"GMT-03:30", -12600, "1969-12-31 20:30:00"},
        {"gmt - 0:30", -1800, "1969-12-31 23:30:00"},
        {"UTC+14", 50400, "1970-01-01 14:00:00"},
    };
    std::locale const loc = gregorian();
    for (auto const& c : cases) {
        calendar const cal(loc, c.zone);
        EXPECT_EQ(show(date_time(0.0, cal)), c.epoch_shown) << c.zone;
        date_time const d = at(cal, 2000, 1, 1);
        // Local midnight east of UTC comes earlier in absolute time, so the offset is subtracted:
        // for UTC+3 it is 946684800 - 10800 = 946674000.
        EXPECT_EQ(d.time(), days_from_civil(2000, 1, 1) * 86400.0 - c.offset) << c.zone;
        // The id is kept as it was given, even where it only led to offset 0.
        EXPECT_EQ(d.timezone(), c.zone);
    }
}

// A move adds to one field and lets the excess run into the next. One month after 31 January 2023
// is 31 February, three days past the 28th, hence 3 March; it is not cut back to the end of
// February. One am_pm step is 12 hours.
TEST(GregorianCalendar, MovesCarryAndClampNothing) {
    calendar const cal(gregorian(), "GMT");
    struct Case {
        date_time_period_set start;
        date_time_period by;
        char const* want;
    };
    // The time fields are zeroed here; a case that adds another hour afterwards relies on the
    // later entry replacing the earlier one.
    auto const ymd = [](int y, int m, int d) {
        return period::year(y) + period::month(m - 1) + period::day(d) + period::hour(0) +
               period::minute(0) + period::second(0);
    };
    Case const cases[] = {
        {ymd(2024, 2, 29), period::year(1), "2025-03-01 00:00:00"},
        {ymd(2023, 1, 31), period::month(1), "2023-03-03 00:00:00"},
        {ymd(2024, 3, 1), period::day(-1), "2024-02-29 00:00:00"},
        {ymd(2023, 12, 31) + period::hour(23), period::hour(25), "2024-01-02 00:00:00"},
        {ymd(2023, 6, 1) + period::hour(9), period::am_pm(1), "2023-06-01 21:00:00"},
        {ymd(2023, 6, 1), period::week_of_year(2), "2023-06-15 00:00:00"},
        {ymd(2023, 6, 1), period::month(-18), "2021-12-01 00:00:00"},
        {ymd(2023, 6, 1), period::second(-1), "2023-05-31 23:59:59"},
    };
    for (auto const& c : cases) {
        date_time const d(c.start, cal);
        EXPECT_EQ(show(d + c.by), c.want) << show(d) << " + " << c.by.value;
    }
    // The maximum depends on the date it is asked of. February has 28 days, or exactly four of
    // each weekday, in a common year; the 29th day of a leap year begins a fifth round.
    EXPECT_EQ(at(cal, 2024, 2, 10).maximum(period::day()), 29);
    EXPECT_EQ(at(cal, 2023, 2, 10).maximum(period::day()), 28);
    EXPECT_EQ(at(cal, 2023, 2, 10).maximum(period::day_of_week_in_month()), 4);
    EXPECT_EQ(at(cal, 2024, 2, 10).maximum(period::day_of_week_in_month()), 5);
    EXPECT_EQ(at(cal, 2024, 7, 1).maximum(period::day_of_year()), 366);
    EXPECT_EQ(at(cal, 1900 + 200, 7, 1).maximum(period::day_of_year()), 365);  // 2100 is common
}

// A roll wraps inside the next larger period and leaves that one alone. Month 13 from March is
// index (2 + 13) % 12 = 3, April of the same year, and INT_MAX months from January leave a
// remainder of 7, August. hour_12 wraps within its own half of the day, so 23 goes to 12 and not
// to 0.
TEST(GregorianCalendar, RollsStayInsideTheirPeriod) {
    calendar const cal(gregorian(), "GMT");
    struct Case {
        date_time start;
        date_time_period by;
        char const* want;
    };
    Case const cases[] = {
        {at(cal, 2023, 3, 15), period::month(13), "2023-04-15 00:00:00"},
        {at(cal, 2023, 3, 15, 11), period::hour_12(1), "2023-03-15 00:00:00"},
        {at(cal, 2023, 3, 15, 23), period::hour_12(1), "2023-03-15 12:00:00"},
        {at(cal, 2023, 4, 1), period::day(-1), "2023-04-30 00:00:00"},
        {at(cal, 2023, 12, 31), period::day(1), "2023-12-01 00:00:00"},
        {at(cal, 2023, 12, 31, 5, 59), period::minute(1), "2023-12-31 05:00:00"},
        {at(cal, 2023, 1, 1, 5), period::hour(-6), "2023-01-01 23:00:00"},
        {at(cal, 2023, 1, 1), period::month(std::numeric_limits<int>::max()), "2023-08-01 00:00:00"},
        // The day is kept inside the target month.
        {at(cal, 2023, 12, 31), period::month(-1), "2023-11-30 00:00:00"},
        {at(cal, 2024, 1, 31), period::month(1), "2024-02-29 00:00:00"},
        {at(cal, 2023, 1, 31), period::month(1), "2023-02-28 00:00:00"},
        {at(cal, 2024, 5, 31, 7), period::month(1), "2024-06-30 07:00:00"},
        {at(cal, 2024, 3, 31), period::month(11), "2024-02-29 00:00:00"},
        {at(cal, 2024, 2, 29), period::year(1), "2025-02-28 00:00:00"},
    };
    // The << operator rolls, where + in the previous test moves.
    for (auto const& c : cases) EXPECT_EQ(show(c.start << c.by), c.want) << show(c.start) << " << " << c.by.value;
}

// Only completed periods count, and the result is cut towards zero in both directions: one second
// short of a year back is 0, not -1. Month differences agree with moves: 31 January plus one month
// lands on 3 March, so 28 February is still 0 months away and 3 March is 1.
TEST(GregorianCalendar, DifferencesCountWholePeriods) {
    calendar const cal(gregorian(), "GMT");
    struct Case {
        date_time from, to;
        period::period_type p;
        int want;
    };
    Case const cases[] = {
        {at(cal, 2020, 6, 15), at(cal, 2021, 6, 14), period::year(), 0},
        {at(cal, 2020, 6, 15), at(cal, 2021, 6, 15), period::year(), 1},
        {at(cal, 2021, 6, 15), at(cal, 2020, 6, 15, 0, 0, 1), period::year(), 0},
        {at(cal, 2021, 6, 15), at(cal, 2020, 6, 15), period::year(), -1},
        {at(cal, 2023, 1, 2), at(cal, 2023, 1, 8), period::week_of_year(), 0},  // Monday to Sunday
        {at(cal, 2023, 1, 2), at(cal, 2023, 1, 9), period::week_of_year(), 1},
        {at(cal, 2023, 1, 31), at(cal, 2023, 2, 28), period::month(), 0},
        {at(cal, 2023, 1, 31), at(cal, 2023, 3, 3), period::month(), 1},
        {at(cal, 2023, 1, 1, 12), at(cal, 2023, 1, 2, 11), period::day(), 0},
        {at(cal, 2020, 1, 1), at(cal, 2024, 1, 1), period::day(), 1461},
        {at(cal, 2023, 1, 1), at(cal, 2023, 1, 1, 5, 59), period::hour(), 5},
        {at(cal, 2023, 1, 1), at(cal, 2023, 1, 2), period::am_pm(), 2},
        {at(cal, 2023, 1, 1), at(cal, 2022, 12, 31, 23, 58, 30), period::minute(), -1},
        {at(cal, 2023, 1, 1), at(cal, 2023, 1, 1, 0, 0, 42), period::second(), 42},
        {at(cal, 2023, 1, 1), at(cal, 2030, 1, 1), period::era(), 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.from.difference(c.to, c.p), c.want) << show(c.from) << " to " << show(c.to);

    // More seconds than an int holds is refused, not wrapped.
    EXPECT_THROW(at(cal, 1970, 1, 1).difference(at(cal, 2100, 1, 1), period::second()), date_time_error);
}

TEST(GregorianCalendar, DayDifferencesAreAntisymmetric) {
    calendar const cal(gregorian(), "GMT+5:30");
    // The fixed seed repeats the same pairs on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> day(0, 2000000);
    std::uniform_int_distribution<int> second(0, 86399);
    for (int i = 0; i < 300; ++i) {
        double const a = static_cast<double>(day(rng)) * 86400 + second(rng);
        // Shifts by whole days only, up to a million either way, so both times share the time of
        // day and the division by 86400 below leaves no fraction.
        double const b = a + static_cast<double>(day(rng) - 1000000) * 86400;
        // A calendar with a fixed offset refuses times before 1970.
        if (b < 0) continue;
        date_time const x(a, cal), y(b, cal);
        EXPECT_EQ(x.difference(y, period::day()), -y.difference(x, period::day())) << a << " " << b;
        EXPECT_EQ(x.difference(y, period::day()), static_cast<int>((b - a) / 86400)) << a << " " << b;
    }
}

TEST(GregorianCalendar, WeeksNeedFourDaysOfTheNewYear) {
    calendar const monday(gregorian("DE"), "GMT");
    // Only Friday to Sunday of that week lie in 2021, three days, so the week still counts as the
    // 53rd of 2020. In 2015 the year starts on a Thursday and has the four days it needs.
    EXPECT_EQ(at(monday, 2021, 1, 1).get(period::week_of_year()), 53);  // a Friday
    EXPECT_EQ(at(monday, 2021, 1, 4).get(period::week_of_year()), 1);
    EXPECT_EQ(at(monday, 2015, 1, 1).get(period::week_of_year()), 1);   // a Thursday
    EXPECT_EQ(at(monday, 2020, 6, 1).maximum(period::week_of_year()), 53);
    EXPECT_EQ(at(monday, 2021, 6, 1).maximum(period::week_of_year()), 52);
    // The four-day rule holds for months too: 1 to 4 June 2023, Thursday to Sunday, is week 1,
    // which puts the 15th in week 3.
    EXPECT_EQ(at(monday, 2023, 6, 15).get(period::week_of_month()), 3);
    // Counts Thursdays of the month without regard to weeks: (15 - 1) / 7 + 1 = 3.
    EXPECT_EQ(at(monday, 2023, 6, 15).get(period::day_of_week_in_month()), 3);

    // Weekdays set within the current week, which starts on the locale's day.
    calendar const sunday(gregorian("US"), "GMT");
    struct Case {
        calendar const* cal;
        date_time_period set;
        char const* want;
    };
    // day_of_week numbers the days from Sunday = 1, while day_of_week_local numbers them from the
    // locale's first day, so 1 is Monday for one calendar and 7 is Saturday for the other. Setting
    // week_of_year keeps the weekday: the Thursday of week 1 is 5 January.
    Case const cases[] = {
        {&monday, period::day_of_week(1), "2023-06-18 00:00:00"},  // Sunday ends the week
        {&sunday, period::day_of_week(1), "2023-06-11 00:00:00"},  // Sunday starts it
        {&monday, period::day_of_week(0), "2023-06-17 00:00:00"},  // 0 is Saturday
        {&monday, period::day_of_week_local(1), "2023-06-12 00:00:00"},
        {&sunday, period::day_of_week_local(7), "2023-06-17 00:00:00"},
        {&monday, period::day_of_year(1), "2023-01-01 00:00:00"},
        {&monday, period::week_of_year(1), "2023-01-05 00:00:00"},
    };
    for (auto const& c : cases) {
        // Built anew for each case, so one setting does not carry over into the next.
        date_time d = at(*c.cal, 2023, 6, 15);  // a Thursday
        d.set(c.set.type, c.set.value);
        EXPECT_EQ(show(d), c.want) << c.set.type.mark() << "=" << c.set.value;
    }
}

TEST(GregorianCalendar, MondayWeeksMatchTheIsoWeekOfStrftime) {
    // Monday first and four days in the first week is the ISO rule: every
    // day of 1970-2100 against glibc's %V, and the weeks of each year
    // against the %V of 28 December.
    calendar const monday(gregorian("DE"), "GMT");
    std::int64_t const last = days_from_civil(2100, 12, 31);
    for (std::int64_t day = 0; day <= last; ++day) {
        std::time_t const t = static_cast<std::time_t>(day * 86400);
        std::tm tm;
        gmtime_r(&t, &tm);
        char iso[8];
        std::strftime(iso, sizeof iso, "%V", &tm);
        date_time const d(static_cast<double>(t), monday);
        // Stops at the first wrong day, as one faulty rule could otherwise print thousands of
        // failures. atoi drops the leading zero of weeks such as "01".
        ASSERT_EQ(d.get(period::week_of_year()), std::atoi(iso)) << show(d);
        // 28 December always falls in the last ISO week of its year, while the days after it may
        // already belong to week 1 of the next.
        if (tm.tm_mon == 11 && tm.tm_mday == 28) {
            ASSERT_EQ(d.maximum(period::week_of_year()), std::atoi(iso)) << show(d);
        }
    }
}

// Runs under a local zone that is not UTC, so a conversion that let the local zone slip into a
// fixed-offset calendar would be hours off.
TEST_F(pinned_zone, FixedOffsetDatesMatchTheCivilReference) {
    char const* const zones[] = {"GMT", "UTC+5:30", "GMT-3:30", "UTC-12", "GMT+14"};
    // Seconds for the zone at the same index; the two arrays must be changed together. GMT-3:30 is
    // -(3 * 3600 + 30 * 60) = -12600.
    int const offsets[] = {0, 19800, -12600, -43200, 50400};
    std::locale const loc = gregorian();
    std::mt19937 rng(20240229);
    for (int z = 0; z < 5; ++z) {
        calendar const cal(loc, zones[z]);
        for (int i = 0; i < 2000; ++i) {
            int const y = std::uniform_int_distribution<int>(1970, 9999)(rng);
            int const m = std::uniform_int_distribution<int>(1, 12)(rng);
            int const leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
            // The day is drawn from the real length of the month, because a day past its end would
            // carry into the next month and no longer match the fields that are compared.
            int const dim[] = {31, 28 + leap, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            int const d = std::uniform_int_distribution<int>(1, dim[m - 1])(rng);
            int const h = std::uniform_int_distribution<int>(0, 23)(rng);
            int const mi = std::uniform_int_distribution<int>(0, 59)(rng);
            int const s = std::uniform_int_distribution<int>(0, 59)(rng);
            date_time const t = at(cal, y, m, d, h, mi, s);
            std::int64_t const days = days_from_civil(y, m, d);
            // days is 64 bits wide, so the product does not overflow even for year 9999, and whole
            // seconds of this size are exact in a double. That is why the times can be compared
            // for equality.
            double const want = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s - offsets[z]);
            ASSERT_EQ(t.time(), want) << zones[z] << " " << show(t);
            // 1970-01-01 was a Thursday: day 0 gives (0 + 4) % 7 + 1 = 5, counting from Sunday =
            // 1.
            ASSERT_EQ(t.get(period::day_of_week()), (days + 4) % 7 + 1) << show(t);
            ASSERT_EQ(t.get(period::day_of_year()), days - days_from_civil(y, 1, 1) + 1) << show(t);
            // Read back through the epoch: the same fields.
            ASSERT_EQ(show(date_time(want, cal)), show(t));
        }
    }
}

TEST(GregorianCalendar, FixedOffsetTimesBefore1970AndHugeFieldsAreOutOfRange) {
    calendar const cal(gregorian(), "GMT");
    char const want[] = "quelm::locale::gregorian_calendar time is out of range";
    struct Case {
        char const* what;
        void (*op)(calendar const&);
    };
    // Both ends fail with the same message: a time before 1970 and a year too large to represent.
    // INT_MAX half days back from 2000 is about 2.9 million years, far on the early side.
    Case const cases[] = {
        {"1969", [](calendar const& c) { at(c, 1969, 12, 31, 23, 59, 59); }},
        {"year INT_MIN", [](calendar const& c) { date_time(period::year(INT_MIN), c); }},
        {"month INT_MIN", [](calendar const& c) { date_time(period::month(INT_MIN), c); }},
        {"years moved", [](calendar const& c) { at(c, 2000, 1, 1) + period::year(INT_MAX); }},
        {"am_pm moved", [](calendar const& c) { at(c, 2000, 1, 1) - period::am_pm(INT_MAX); }},
    };
    for (auto const& c : cases) EXPECT_EQ(error_of(c.op, cal), want) << c.what;

    // A failed normalisation keeps the last good time.
    date_time d = at(cal, 2000, 1, 1);
    // The date is valid before this call, so the check that follows can tell a kept time from a
    // half-applied one.
    EXPECT_THROW(d.set(period::year(), 1969), date_time_error);
    EXPECT_EQ(d.time(), days_from_civil(2000, 1, 1) * 86400.0);

    // A time the platform cannot break down is refused when it is set.
    EXPECT_THROW(date_time(9e18, cal), date_time_error);
    try {
        date_time(-9e18, cal);
    } catch (date_time_error const& e) {
        EXPECT_STREQ(e.what(), "quelm::locale::gregorian_calendar: invalid time point");
    }

    // Huge field values are exact as long as the year fits the platform's.
    date_time const big_year(period::year(INT_MAX) + period::month(0) + period::day(1), cal);
    // The largest year an int can hold is still accepted and read back; one year more is refused.
    EXPECT_EQ(big_year.get(period::year()), INT_MAX);
    EXPECT_THROW(big_year + period::year(1), date_time_error);
    date_time const twice = date_time(period::year(1970) + period::month(0) + period::day(INT_MAX) +
                                          period::hour(0) + period::minute(0) + period::second(0),
                                      cal) +
                            period::day(INT_MAX);
    // Day INT_MAX of January 1970 lies INT_MAX - 1 days after the 1st, and the move adds INT_MAX
    // more. Writing 2.0 keeps the sum out of int, where it would overflow.
    EXPECT_EQ(twice.time(), (2.0 * INT_MAX - 1) * 86400);

    // Moving by the largest day count from 1970 is exact, not wrapped.
    date_time far = at(cal, 1970, 1, 1) + period::day(INT_MAX);
    EXPECT_EQ(far.time(), 2147483647.0 * 86400);
    // Building a second date from the seconds must give the fields that the move left behind, here
    // in a year beyond five million.
    EXPECT_EQ(show(date_time(far.time(), cal)), show(far));
}

TEST(GregorianCalendar, OptionsAndBadArguments) {
    calendar const cal(gregorian(), "GMT");
    EXPECT_TRUE(cal.is_gregorian());
    // The facet is used only within this statement, while the temporary locale that holds it is
    // alive; the unique_ptr then owns the new calendar.
    std::unique_ptr<abstract_calendar> impl(std::use_facet<calendar_facet>(gregorian()).create_calendar());
    using namespace period::marks;
    struct Case {
        char const* what;
        std::string (*op)(abstract_calendar&);
        char const* want;
    };
// Wraps an expression in a lambda that reports the exception's type along with its message. The
// expression refers to the lambda's parameter, so it must call the calendar c. typeid looks at the
// exact dynamic type: a class derived from std::invalid_argument would not count as one.
#define QUELM_ERROR_OF(expr)                                                           \
    [](abstract_calendar& c) -> std::string {                                          \
        try {                                                                          \
            expr;                                                                      \
        } catch (std::exception const& e) {                                            \
            return std::string(typeid(e) == typeid(std::invalid_argument) ? "invalid_argument: " \
                                                                          : "date_time_error: ") + \
                   e.what();                                                           \
        }                                                                              \
        return "no exception";                                                         \
    }
    // The same mark may be refused by one operation and ignored by another: moving by the invalid
    // mark does nothing while rolling it throws, and setting the era does nothing while moving it
    // throws.
    Case const cases[] = {
        {"set is_gregorian", QUELM_ERROR_OF(c.set_option(abstract_calendar::is_gregorian, 0)),
         "date_time_error: is_gregorian is not settable options for calendar"},
        {"set is_dst", QUELM_ERROR_OF(c.set_option(abstract_calendar::is_dst, 1)),
         "date_time_error: is_dst is not settable options for calendar"},
        {"set option 2", QUELM_ERROR_OF(c.set_option(abstract_calendar::calendar_option(2), 1)),
         "invalid_argument: Invalid option type"},
        {"get option 2", QUELM_ERROR_OF(c.get_option(abstract_calendar::calendar_option(2))),
         "invalid_argument: Invalid option type"},
        {"get invalid", QUELM_ERROR_OF(c.get_value(invalid, abstract_calendar::current)),
         "invalid_argument: Invalid period_mark"},
        {"get mark 18", QUELM_ERROR_OF(c.get_value(period_mark(18), abstract_calendar::current)),
         "invalid_argument: Invalid period_mark"},
        {"get kind 7", QUELM_ERROR_OF(c.get_value(day, abstract_calendar::value_type(7))),
         "invalid_argument: Invalid abstract_calendar::value_type"},
        {"move era", QUELM_ERROR_OF(c.adjust_value(era, abstract_calendar::move, 1)),
         "invalid_argument: era not adjustable"},
        {"set first day", QUELM_ERROR_OF(c.set_value(first_day_of_week, 1)),
         "invalid_argument: Can't change first day of week"},
        {"move first day", QUELM_ERROR_OF(c.adjust_value(first_day_of_week, abstract_calendar::move, 1)),
         "invalid_argument: Can't change first day of week"},
        {"roll invalid", QUELM_ERROR_OF(c.adjust_value(invalid, abstract_calendar::roll, 1)),
         "invalid_argument: Invalid period_mark"},
        {"difference mark 18", QUELM_ERROR_OF(c.difference(c, period_mark(18))),
         "invalid_argument: Invalid period_mark"},
        {"move invalid", QUELM_ERROR_OF(c.adjust_value(invalid, abstract_calendar::move, 5)), "no exception"},
        {"set era", QUELM_ERROR_OF(c.set_value(era, 5)), "no exception"},
    };
#undef QUELM_ERROR_OF
    // All cases run on one calendar object, in table order.
    for (auto const& c : cases) EXPECT_EQ(c.op(*impl), c.want) << c.what;
    // The era stays 1 although the table has just set it to 5, and the kind asked for is not
    // checked, unlike for the day.
    EXPECT_EQ(impl->get_value(era, abstract_calendar::value_type(99)), 1);
    EXPECT_EQ(impl->get_option(abstract_calendar::is_gregorian), 1);
}

TEST(GregorianCalendar, SameComparesZoneKindOffsetAndWeekStart) {
    struct Case {
        char const *territory_a, *zone_a, *territory_b, *zone_b;
        bool same;
    };
    // Equality looks at what the arguments lead to, not at their spelling: "UTC+3" and "GMT+3:00"
    // are the same 10800 seconds, and SA and AE both start the week on Saturday.
    Case const cases[] = {
        {"DE", "GMT", "FR", "GMT", true},      // both start on Monday
        {"DE", "GMT", "US", "GMT", false},
        {"DE", "GMT", "DE", "GMT+1", false},
        {"DE", "GMT", "DE", "Europe/Paris", true},  // both plain UTC
        {"DE", "", "DE", "GMT", false},        // local against fixed
        {"SA", "UTC+3", "AE", "GMT+3:00", true},
    };
    for (auto const& c : cases) {
        calendar const a(gregorian(c.territory_a), c.zone_a), b(gregorian(c.territory_b), c.zone_b);
        EXPECT_EQ(a == b, c.same) << c.territory_a << c.zone_a << " " << c.territory_b << c.zone_b;
        EXPECT_EQ(a != b, !c.same);
    }
}

TEST_F(pinned_zone, TheLocalZoneFollowsTZ) {
    // An empty zone id selects the local zone.
    calendar const local(gregorian(), "");
    date_time const summer = at(local, 2023, 7, 1, 12);
    date_time const winter = at(local, 2023, 1, 15, 12);
    EXPECT_TRUE(summer.is_in_daylight_saving_time());
    EXPECT_FALSE(winter.is_in_daylight_saving_time());
    // Noon is 16:00 UTC in summer, four hours behind, and 17:00 UTC in winter, five hours behind.
    EXPECT_EQ(summer.time(), days_from_civil(2023, 7, 1) * 86400.0 + 16 * 3600);
    EXPECT_EQ(winter.time(), days_from_civil(2023, 1, 15) * 86400.0 + 17 * 3600);
    // Across the change of offset a day is 23 hours long, still one day.
    date_time const before = at(local, 2023, 3, 11, 12);
    // The move changes the day field and only then works out the time, so the clock still reads
    // 12:00. Adding 86400 seconds instead would show 13:00, as the clocks go forward that night.
    date_time const after = before + period::day(1);
    EXPECT_EQ(show(after), "2023-03-12 12:00:00");
    EXPECT_EQ(after.time() - before.time(), 23 * 3600);
    EXPECT_EQ(before.difference(after, period::day()), 1);
    // The local zone has no 1970 limit of its own.
    EXPECT_EQ(show(at(local, 1969, 7, 1)), "1969-07-01 00:00:00");
    // GMT-5 has the same offset as the pinned zone in winter, yet following the local zone and
    // having a fixed offset are different kinds.
    EXPECT_FALSE(local == calendar(gregorian(), "GMT-5"));
}

TEST_F(pinned_zone, CalendarsStartAtTheCurrentTime) {
    // The clock is read before and after the date is built, and the bounds include equality
    // because all three readings may fall in the same second.
    std::time_t const before = std::time(nullptr);
    date_time const now{calendar(gregorian(), "GMT")};
    std::time_t const after = std::time(nullptr);
    EXPECT_GE(now.time(), static_cast<double>(before));
    EXPECT_LE(now.time(), static_cast<double>(after));
}

}  // namespace
