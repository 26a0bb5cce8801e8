// The ICU backend's calendars, reached through the generator: the facet's
// abstract_calendar directly, and the library's calendar and date_time on
// top of it. ICU 72's data (CLDR 42) decide the week rules.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/date_time_facet.hpp>
#include <quelm/locale/generator.hpp>

#include <quelm/locale/util/gregorian.hpp>
#include "generated_locales.hpp"

namespace {

using namespace quelm::locale;
using namespace quelm::locale::period::marks;
using cal_ptr = std::unique_ptr<abstract_calendar>;

std::locale const& locale_for(std::string const& name) {
    return test::generated_locale(name);
}

// The unique_ptr takes over the raw pointer that create_calendar returns. The zone defaults to GMT
// so that the hours and dates expected below do not depend on the zone of the machine running the
// tests.
cal_ptr new_calendar(std::string const& locale, std::string const& zone = "GMT") {
    cal_ptr c(std::use_facet<calendar_facet>(locale_for(locale)).create_calendar());
    c->set_timezone(zone);
    return c;
}

// The calendar at a time given as seconds since the epoch.
cal_ptr calendar_at(std::int64_t seconds, std::string const& locale = "en_US.UTF-8",
                    std::string const& zone = "GMT") {
    // The zone is set before the time. An epoch time names the same instant in any zone, so the
    // zone changes the fields read back later but not the seconds.
    cal_ptr c = new_calendar(locale, zone);
    epoch_time t;
    t.seconds = seconds;
    c->set_time(t);
    return c;
}

// 2024-02-29 13:45:30 UTC, a Thursday.
constexpr std::int64_t leap_day = 1709214330;

// Runs the call and returns the message of the exception it throws. The fixed text for a call that
// returns normally matches no expected message, so a missing exception shows up as a plain string
// mismatch. Exceptions not derived from std::exception pass through.
std::string what_of(std::function<void()> const& call) {
    try {
        call();
    } catch (std::exception const& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(IcuCalendar, FirstDayOfWeekFollowsTheTerritory) {
    struct Case {
        char const* locale;
        int want;
    };
    // Days count from Sunday as 1, so 2 is Monday and 7 is Saturday.
    Case const cases[] = {{"en_US.UTF-8", 1}, {"de_DE.UTF-8", 2}, {"fr_FR.UTF-8", 2},
                          {"en_GB.UTF-8", 2}, {"ar_EG.UTF-8", 7}, {"ja_JP.UTF-8", 1}};
    for (auto const& c : cases) {
        cal_ptr cal = new_calendar(c.locale);
        for (int kind = 0; kind <= 7; ++kind)  // the kind does not matter
            EXPECT_EQ(cal->get_value(first_day_of_week, abstract_calendar::value_type(kind)),
                      c.want)
                << c.locale << " kind " << kind;
    }
}

TEST(IcuCalendar, NewCalendarStandsAtTheCurrentWholeSecond) {
    // The clock is read on both sides of the creation, and the calendar's time has to lie between
    // the two readings. Equality is allowed at both ends because whole seconds are compared and
    // the three steps normally fall within one second.
    std::int64_t const before = std::time(nullptr);
    cal_ptr c = new_calendar("en_US.UTF-8");
    std::int64_t const after = std::time(nullptr);
    epoch_time const t = c->get_time();
    EXPECT_EQ(t.nanoseconds, 0u);
    EXPECT_GE(t.seconds, before);
    EXPECT_LE(t.seconds, after);
    // ICU keeps time in milliseconds, so this exact comparison would expose a fraction of a second
    // left in the calendar even when get_time reports zero nanoseconds.
    EXPECT_EQ(c->get_time_ms(), double(t.seconds) * 1000);
}

TEST(IcuCalendar, SetTimeKeepsWholeSeconds) {
    for (std::int64_t s : {std::int64_t(1), std::int64_t(0), std::int64_t(-1), leap_day,
                           std::int64_t(-62135596800)}) {  // 0001-01-01
        cal_ptr c = new_calendar("en_US.UTF-8");
        epoch_time t;
        t.seconds = s;
        // The extra half second has to be dropped downwards, not towards zero. With s = -1 the
        // given time is -0.5 s, and the expected result is still -1, where cutting towards zero
        // would give 0.
        t.nanoseconds = 500000000;
        c->set_time(t);
        EXPECT_EQ(c->get_time().seconds, s);
        EXPECT_EQ(c->get_time().nanoseconds, 0u);
        EXPECT_EQ(c->get_time_ms(), double(s) * 1000);
    }
}

// Every period of one instant, in two week systems.
TEST(IcuCalendar, GetsEveryPeriod) {
    struct Case {
        period_mark mark;
        int us;  // en_US: weeks from Sunday, week 1 holds January 1
        int de;  // de_DE: weeks from Monday, ISO 8601 week numbers
    };
    // Months count from 0, so February is 1, while days and weeks count from 1. Thursday is day 5
    // from Sunday but day 4 from Monday, which is why day_of_week_local is the one row where the
    // locales differ. The 29th is the fifth Thursday of the month: (29 - 1) / 7 + 1 = 5. Both week
    // systems reach week 9, since January 1st, 2024 was a Monday and so lies in week 1 under
    // either rule.
    Case const cases[] = {
        {era, 1, 1},
        {year, 2024, 2024},
        {extended_year, 2024, 2024},
        {month, 1, 1},
        {day, 29, 29},
        {day_of_year, 60, 60},
        {day_of_week, 5, 5},
        {day_of_week_in_month, 5, 5},
        {day_of_week_local, 5, 4},
        {hour, 13, 13},
        {hour_12, 1, 1},
        {am_pm, 1, 1},
        {minute, 45, 45},
        {second, 30, 30},
        {week_of_year, 9, 9},
        {week_of_month, 5, 5},
    };
    cal_ptr us = calendar_at(leap_day, "en_US.UTF-8");
    cal_ptr de = calendar_at(leap_day, "de_DE.UTF-8");
    for (auto const& c : cases) {
        EXPECT_EQ(us->get_value(c.mark, abstract_calendar::current), c.us)
            << "en_US mark " << c.mark;
        EXPECT_EQ(de->get_value(c.mark, abstract_calendar::current), c.de)
            << "de_DE mark " << c.mark;
    }
}

// Setting the fields of a date and normalising gives back each field and
// the instant they name.
TEST(IcuCalendar, SetsEveryPeriod) {
    // Starting from 1970-01-01 and setting year, month and day in that order, no step names a date
    // that does not exist: 2024-01-01, 2024-02-01, then 2024-02-29. Setting the day while the year
    // was still 1970 would pass through a February 29th that year did not have.
    cal_ptr c = calendar_at(0);
    for (auto [mark, value] :
         {std::pair{year, 2024}, {month, 1}, {day, 29}, {hour, 13}, {minute, 45}, {second, 30}})
        c->set_value(mark, value);
    c->normalize();
    EXPECT_EQ(c->get_time().seconds, leap_day);

    // Each period set on its own, from the leap day, is read back.
    struct Case {
        // The value is read back after normalising as well, so a row fits here only if its own
        // field survives the normalisation. Setting day 30 in February, for example, would come
        // back as 1.
        period_mark mark;
        int value;
        std::int64_t moved;  // seconds the instant moves by
    };
    // Setting a field leaves the others as they are and lets an impossible date run over into the
    // next month, so February 29th of 2023 becomes March 1st. Adjusting by months, tested further
    // down, instead stops at the month's last day. For day_of_week, 2 is the Monday of the same
    // Sunday-based week, three days before the Thursday.
    Case const cases[] = {
        {era, 1, 0},
        {year, 2023, -365 * 86400},          // 2023 has no February 29th: March 1st
        {extended_year, 2025, 366 * 86400},  // likewise March 1st, 2025
        {month, 2, 29 * 86400},
        {day, 1, -28 * 86400},
        {day_of_year, 1, -59 * 86400},
        {day_of_week, 2, -3 * 86400},
        {hour, 0, -13 * 3600},
        {minute, 0, -45 * 60},
        {second, 59, 29},
    };
    for (auto const& k : cases) {
        // Each row starts from a new calendar, as the expected move is measured from the leap day
        // and must not include the effect of an earlier row.
        cal_ptr d = calendar_at(leap_day);
        d->set_value(k.mark, k.value);
        d->normalize();
        EXPECT_EQ(d->get_time().seconds - leap_day, k.moved) << "mark " << k.mark;
        EXPECT_EQ(d->get_value(k.mark, abstract_calendar::current), k.value) << "mark " << k.mark;
    }
    // The half of the day and the 12-hour value are checked through the 24-hour field they combine
    // into. From 13:45, switching to the morning gives hour 1. Setting hour_12 to 11 while still
    // in the afternoon gives 11 + 12 = 23. In both cases the newly set field has to win over the
    // old hour of 13.
    cal_ptr pm = calendar_at(leap_day);
    pm->set_value(am_pm, 0);
    pm->normalize();
    EXPECT_EQ(pm->get_value(hour, abstract_calendar::current), 1);
    cal_ptr h12 = calendar_at(leap_day);
    h12->set_value(hour_12, 11);
    h12->normalize();
    EXPECT_EQ(h12->get_value(hour, abstract_calendar::current), 23);
}

TEST(IcuCalendar, ReportsTheRangesOfAPeriod) {
    struct Case {
        period_mark mark;
        abstract_calendar::value_type kind;
        int want;
    };
    using v = abstract_calendar;
    // The three maxima of day differ on purpose: 28 is the length of the shortest month, 29 that
    // of February 2024, and 31 that of the longest month. The actual limits depend on the date the
    // calendar stands at, hence the leap day below. A kind outside the list yields 0 and does not
    // throw.
    Case const cases[] = {
        {day, v::absolute_minimum, 1},    {day, v::actual_minimum, 1},
        {day, v::greatest_minimum, 1},    {day, v::least_maximum, 28},
        {day, v::actual_maximum, 29},     {day, v::absolute_maximum, 31},
        {month, v::absolute_maximum, 11}, {day_of_year, v::actual_maximum, 366},
        {hour, v::absolute_maximum, 23},  {hour_12, v::absolute_maximum, 11},
        {month, v::value_type(7), 0},     {month, v::value_type(-1), 0},
    };
    cal_ptr c = calendar_at(leap_day);
    for (auto const& k : cases)
        EXPECT_EQ(c->get_value(k.mark, k.kind), k.want) << "mark " << k.mark << " kind " << k.kind;
}

TEST(IcuCalendar, InvalidMarksThrow) {
    cal_ptr c = calendar_at(leap_day);
    cal_ptr other = calendar_at(leap_day + 90);
    // first_day_of_week is a valid mark for get_value, yet it is rejected here for setting,
    // adjusting and taking differences, with the same exception and message as a mark that is
    // invalid everywhere.
    std::function<void()> const calls[] = {
        [&] { c->get_value(invalid, abstract_calendar::current); },
        [&] { c->get_value(period_mark(18), abstract_calendar::absolute_maximum); },
        [&] { c->set_value(first_day_of_week, 1); },
        [&] { c->set_value(invalid, 1); },
        [&] { c->adjust_value(invalid, abstract_calendar::move, 1); },
        [&] { c->adjust_value(first_day_of_week, abstract_calendar::roll, 1); },
        [&] { c->difference(*other, invalid); },
        [&] { c->difference(*other, first_day_of_week); },
    };
    int i = 0;
    for (auto const& call : calls) {
        // Each call runs twice, once for the exception's type and once for its message. The check
        // after the loop confirms that none of the rejected calls moved the calendar.
        EXPECT_THROW(call(), std::invalid_argument) << "call " << i;
        EXPECT_EQ(what_of(call), "Invalid date_time period type") << "call " << i;
        ++i;
    }
    EXPECT_EQ(c->get_time().seconds, leap_day);
}

TEST(IcuCalendar, AdjustsByMoveAndRoll) {
    struct Case {
        period_mark mark;
        // A plain int, so that the table can also hold the value 2, which is neither move nor
        // roll.
        int kind;
        int amount;
        char const* want;  // year-month-day hour:minute after the change
    };
    // A move carries into larger fields, while a roll wraps within its own field and leaves larger
    // ones alone. Rolling the day from 29 by 1 gives February 1st, as the month has 29 days.
    // Rolling the month by 11 gives (1 + 11) mod 12 = 0, January of the same year. Rolling the
    // minute by 20 gives 65 - 60 = 5 with the hour still 13. Moving by 12 months lands on February
    // 28th because 2025 has no 29th.
    Case const cases[] = {
        {month, abstract_calendar::move, 1, "2024-3-29 13:45"},
        {month, abstract_calendar::move, 12, "2025-2-28 13:45"},
        {day, abstract_calendar::move, 1, "2024-3-1 13:45"},
        {day, abstract_calendar::roll, 1, "2024-2-1 13:45"},
        {month, abstract_calendar::roll, 11, "2024-1-29 13:45"},
        {minute, abstract_calendar::roll, 20, "2024-2-29 13:5"},
        {hour, abstract_calendar::move, -14, "2024-2-28 23:45"},
        // An update kind outside the list changes nothing and checks nothing.
        {month, 2, 5, "2024-2-29 13:45"},
        {invalid, 2, 5, "2024-2-29 13:45"},
    };
    for (auto const& k : cases) {
        cal_ptr c = calendar_at(leap_day);
        c->adjust_value(k.mark, abstract_calendar::update_kind(k.kind), k.amount);
        auto get = [&](period_mark m) {
            return std::to_string(c->get_value(m, abstract_calendar::current));
        };
        // The month is shifted from its 0-based value to the usual number. The fields are not
        // padded, so five minutes past one in the afternoon reads "13:5".
        EXPECT_EQ(get(year) + "-" +
                      std::to_string(c->get_value(month, abstract_calendar::current) + 1) + "-" +
                      get(day) + " " + get(hour) + ":" + get(minute),
                  k.want)
            << "mark " << k.mark << " kind " << k.kind << " amount " << k.amount;
    }
}

TEST(IcuCalendar, DifferenceCountsWholePeriodsTowardsTheOther) {
    struct Case {
        std::int64_t from, to;
        period_mark mark;
        int want;
    };
    // The result is positive when the other calendar is later, and an unfinished period is not
    // counted: 90 seconds are one minute, 59 seconds none. Months and years are counted by the
    // calendar and not by a fixed length: 31 days back from February 29th is January 29th, a full
    // month, while 30 days back is January 30th and falls short.
    Case const cases[] = {
        {leap_day, leap_day + 90, minute, 1},
        {leap_day + 90, leap_day, minute, -1},
        {leap_day, leap_day + 90, second, 90},
        {leap_day, leap_day + 59, minute, 0},
        {leap_day, leap_day + 86400 * 365, year, 1},  // a year on is 2025-02-28
        {leap_day, leap_day + 86400 * 364, year, 0},
        {leap_day, leap_day - 86400 * 31, month, -1},  // 01-29
        {leap_day, leap_day - 86400 * 30, month, 0},
        {leap_day, leap_day + 86400 * 7, week_of_year, 1},
        {leap_day, leap_day, day, 0},
        // Era: 1 BC to AD 1 and back.
        {-62198755200, -62135596800, era, 1},
        {-62135596800, -62198755200, era, -1},
    };
    for (auto const& k : cases) {
        cal_ptr a = calendar_at(k.from);
        cal_ptr b = calendar_at(k.to);
        EXPECT_EQ(a->difference(*b, k.mark), k.want)
            << k.from << " to " << k.to << " mark " << k.mark;
        // ICU's own fieldDifference advances the calendar it is called on, so code built on it has
        // to work on a copy to meet this expectation.
        EXPECT_EQ(a->get_time().seconds, k.from) << "the calendar itself does not move";
    }
    // The other calendar may be of another implementation.
    std::locale const gregorian = util::install_gregorian_calendar(std::locale::classic(), "US");
    // This calendar comes from the library's own Gregorian facet, so difference can rely on
    // nothing in its argument beyond the abstract_calendar interface.
    cal_ptr g(std::use_facet<calendar_facet>(gregorian).create_calendar());
    epoch_time t;
    t.seconds = leap_day + 3600 * 5;
    g->set_time(t);
    EXPECT_EQ(calendar_at(leap_day)->difference(*g, hour), 5);
}

TEST(IcuCalendar, OptionsCanBeReadButNotSet) {
    cal_ptr c = calendar_at(leap_day);
    // Setting a known option fails even when the value equals the current one, as with
    // is_gregorian here. Known options raise date_time_error, while numbers that are no option
    // raise std::invalid_argument, for reading as well as for setting.
    EXPECT_EQ(what_of([&] { c->set_option(abstract_calendar::is_gregorian, 1); }),
              "is_gregorian is not settable options for calendar");
    EXPECT_EQ(what_of([&] { c->set_option(abstract_calendar::is_dst, 0); }),
              "is_dst is not settable options for calendar");
    EXPECT_THROW(c->set_option(abstract_calendar::is_dst, 1), date_time_error);
    EXPECT_THROW(c->set_option(abstract_calendar::calendar_option(2), 0), std::invalid_argument);
    EXPECT_THROW(c->get_option(abstract_calendar::calendar_option(2)), std::invalid_argument);
    EXPECT_EQ(what_of([&] { c->get_option(abstract_calendar::calendar_option(-1)); }),
              "Invalid option type");

    struct Case {
        char const* locale;
        int gregorian;
    };
    // The Buddhist and Japanese calendars share ICU's Gregorian arithmetic
    // but not its years.
    Case const cases[] = {{"en_US.UTF-8", 1},
                          {"de_DE.UTF-8", 1},
                          {"th_TH.UTF-8@calendar=buddhist", 0},
                          {"ja_JP.UTF-8@calendar=japanese", 0},
                          {"ar_SA.UTF-8@calendar=islamic", 0},
                          {"he_IL.UTF-8@calendar=hebrew", 0}};
    for (auto const& k : cases)
        EXPECT_EQ(new_calendar(k.locale)->get_option(abstract_calendar::is_gregorian), k.gregorian)
            << k.locale;
    // The Buddhist era runs 543 years ahead: 2024 + 543 = 2567.
    EXPECT_EQ(calendar_at(leap_day, "th_TH.UTF-8@calendar=buddhist")
                  ->get_value(year, abstract_calendar::current),
              2567);

    // 120 days after February 29th is June 28th, when New York is on daylight saving time.
    cal_ptr winter = calendar_at(leap_day, "en_US.UTF-8", "America/New_York");
    cal_ptr summer = calendar_at(leap_day + 120 * 86400, "en_US.UTF-8", "America/New_York");
    EXPECT_EQ(winter->get_option(abstract_calendar::is_dst), 0);
    EXPECT_EQ(summer->get_option(abstract_calendar::is_dst), 1);
}

TEST(IcuCalendar, TimeZonesByName) {
    struct Case {
        char const* zone;
        char const* id;
        int hour;  // at the leap day's 13:45 UTC
    };
    // The hours follow from each zone's offset in February: New York is at -5, giving 8:45,
    // Kolkata at +5:30, giving 19:15, and Berlin at +1, giving 14:45. An unknown name raises no
    // error; the calendar reports the id of ICU's unknown zone instead of the name it was given.
    Case const cases[] = {
        {"America/New_York", "America/New_York", 8},
        {"Asia/Kolkata", "Asia/Kolkata", 19},
        {"Europe/Berlin", "Europe/Berlin", 14},
        {"GMT", "GMT", 13},
        {"GMT+03:00", "GMT+03:00", 16},
        {"No/Such_Zone", "Etc/Unknown", 13},  // ICU's unknown zone is GMT
    };
    for (auto const& k : cases) {
        cal_ptr c = calendar_at(leap_day, "en_US.UTF-8", k.zone);
        EXPECT_EQ(c->get_timezone(), k.id) << k.zone;
        EXPECT_EQ(c->get_value(hour, abstract_calendar::current), k.hour) << k.zone;
        EXPECT_EQ(c->get_time().seconds, leap_day) << k.zone;
    }
    // The empty name selects ICU's default zone.
    std::unique_ptr<icu::TimeZone> fallback(icu::TimeZone::createDefault());
    // The default zone depends on the machine, so the expected id is asked of ICU at run time and
    // not written out.
    icu::UnicodeString id;
    fallback->getID(id);
    std::string want;
    id.toUTF8String(want);
    EXPECT_EQ(calendar_at(leap_day, "en_US.UTF-8", "")->get_timezone(), want);
    // The name comes back in the locale's encoding.
    EXPECT_EQ(calendar_at(0, "ja_JP.Shift_JIS", "Asia/Tokyo")->get_timezone(), "Asia/Tokyo");

    // Through the library's own classes.
    calendar berlin(locale_for("de_DE.UTF-8"), "Europe/Berlin");
    // Months count from 0 here too, so month 5 is June. Noon in Berlin is two hours ahead of UTC
    // on that date.
    date_time d(period::year(2024) + period::month(5) + period::day(1) + period::hour(12) +
                    period::minute(0) + period::second(0),
                berlin);
    EXPECT_EQ(d.time(), 1717236000.0);  // 10:00 UTC: summer time
    EXPECT_TRUE(d.is_in_daylight_saving_time());
    EXPECT_EQ(berlin.get_time_zone(), "Europe/Berlin");
}

TEST(IcuCalendar, CloneAndSame) {
    cal_ptr a = calendar_at(leap_day);
    // clone returns a raw pointer that the caller owns. Moving the copy by a day must leave the
    // original where it was, while the copy keeps the original's zone.
    cal_ptr copy(a->clone());
    copy->adjust_value(day, abstract_calendar::move, 1);
    EXPECT_EQ(a->get_time().seconds, leap_day);
    EXPECT_EQ(copy->get_time().seconds, leap_day + 86400);
    EXPECT_EQ(copy->get_timezone(), "GMT");

    EXPECT_TRUE(a->same(copy.get()));  // the time does not matter
    EXPECT_TRUE(a->same(calendar_at(0).get()));
    EXPECT_FALSE(a->same(calendar_at(leap_day, "en_US.UTF-8", "Europe/Berlin").get()));
    EXPECT_FALSE(a->same(calendar_at(leap_day, "de_DE.UTF-8").get()));  // other week rules
    EXPECT_FALSE(a->same(nullptr));
    // A calendar of another implementation is never the same as an ICU one, even though both are
    // Gregorian; like the null pointer above, it gives false and no exception.
    std::locale const gregorian = util::install_gregorian_calendar(std::locale::classic(), "US");
    cal_ptr g(std::use_facet<calendar_facet>(gregorian).create_calendar());
    EXPECT_FALSE(a->same(g.get()));
}

// The reading operations, copies included, may run on one calendar from
// several threads at once. ThreadSanitizer sees the library's side of this
// (ICU itself is not instrumented); every answer is checked as well.
TEST(IcuCalendar, ReadersShareOneCalendar) {
    cal_ptr shared = calendar_at(0);
    // Fields set but not computed: the first reader makes ICU compute them.
    shared->set_value(year, 2024);
    // There is deliberately no normalize after these calls, since it would compute the fields
    // before the threads start. The pending date is 2024-02-29 at 00:00 GMT.
    shared->set_value(month, 1);
    shared->set_value(day, 29);
    cal_ptr other = calendar_at(leap_day);
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes its own element and the vector is not resized, so
    // the counting itself is free of data races.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs. The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (shared->get_value(day, abstract_calendar::current) != 29) ++bad[t];
                if (shared->get_value(day, abstract_calendar::actual_maximum) != 29) ++bad[t];
                if (shared->get_option(abstract_calendar::is_dst) != 0) ++bad[t];
                if (shared->difference(*other, day) != 0) ++bad[t];
                // The two calendars are 13:45:30 apart on the same day, so the difference is 0 in
                // both directions. Calling it both ways from several threads would also expose a
                // deadlock if an implementation held one calendar's lock while waiting for the
                // other's.
                if (other->difference(*shared, day) != 0) ++bad[t];
                cal_ptr copy(shared->clone());
                if (copy->get_value(month, abstract_calendar::current) != 1) ++bad[t];
                if (shared->get_time().nanoseconds != 0) ++bad[t];
            }
        });
    }
    // The joins have to come before the counters are read: they order the threads' writes before
    // the checks.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
