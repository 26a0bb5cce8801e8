// The date/time classes over a calendar that records what it is asked, so
// that what each operation forwards, and in which order, is visible.

#include <cmath>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/time_zone.hpp>
#include <quelm/locale/util/gregorian.hpp>

namespace {

using namespace quelm::locale;

// One log shared by a calendar and its clones.
using call_log = std::shared_ptr<std::vector<std::string>>;

// Stands in for a real calendar and writes a line to the shared log for each changing call:
// set_value, normalize, set_time and adjust_value. Reads log nothing, so a test can query without
// disturbing the order it checks. A clone copies the log pointer but gets its own time and zone,
// which is why work done on a copied calendar shows up in the same log.
class recording_calendar final : public abstract_calendar {
public:
    explicit recording_calendar(call_log log) : log_(std::move(log)) {}

    abstract_calendar* clone() const override { return new recording_calendar(*this); }
    void set_value(period::marks::period_mark m, int v) override {
        note("set " + std::to_string(m) + "=" + std::to_string(v));
    }
    void normalize() override { note("normalize"); }
    // Packs both arguments into the result, so a test can tell which mark and which kind reached
    // the calendar: mark 5 with kind k gives 50 + k. No value set earlier is ever returned.
    int get_value(period::marks::period_mark m, value_type k) const override {
        return static_cast<int>(m) * 10 + static_cast<int>(k);
    }
    // Logs both fields in the form that the rounding tests compare, "time -2 750000000" for -1.25,
    // and also keeps the time, since get_time, difference and the comparisons need it.
    void set_time(epoch_time const& t) override {
        note("time " + std::to_string(t.seconds) + " " + std::to_string(t.nanoseconds));
        time_ = t;
    }
    epoch_time get_time() const override { return time_; }
    // Milliseconds from both fields: 1 second and 500000000 nanoseconds give 1500.
    double get_time_ms() const override {
        return static_cast<double>(time_.seconds) * 1000.0 + time_.nanoseconds / 1e6;
    }
    void set_option(calendar_option, int) override {}
    // Only the daylight saving option answers 1; every other option, whatever was set, reads 0.
    int get_option(calendar_option o) const override { return o == is_dst ? 1 : 0; }
    // Every kind other than roll is logged as a move, and the amount keeps its sign, so
    // subtraction is visible as a negative number.
    void adjust_value(period::marks::period_mark m, update_kind k, int d) override {
        note(std::string(k == roll ? "roll " : "move ") + std::to_string(m) + " by " + std::to_string(d));
    }
    // Ignores the mark and the nanoseconds: the result is the other calendar's seconds minus this
    // one's, which must fit in an int.
    int difference(abstract_calendar const& other, period::marks::period_mark) const override {
        return static_cast<int>(other.get_time().seconds - time_.seconds);
    }
    // The name "refused" throws before zone_ is touched, which lets a test make construction fail
    // halfway.
    void set_timezone(std::string const& tz) override {
        if (tz == "refused") throw date_time_error("zone refused");
        zone_ = tz;
    }
    std::string get_timezone() const override { return zone_; }
    // Compares the type alone; time, zone and log play no part.
    bool same(abstract_calendar const* other) const override {
        return dynamic_cast<recording_calendar const*>(other) != nullptr;
    }

private:
    void note(std::string s) { log_->push_back(std::move(s)); }

    call_log log_;
    epoch_time time_;
    std::string zone_;
};

class recording_facet final : public calendar_facet {
public:
    // A reference count of 0 hands the facet to the locale, which deletes it with the last locale
    // that holds it.
    explicit recording_facet(call_log log) : calendar_facet(0), log_(std::move(log)) {}
    // Each call makes a new calendar that the caller must own, and all of them write to the
    // facet's one log.
    abstract_calendar* create_calendar() const override { return new recording_calendar(log_); }

private:
    call_log log_;
};

// Member order matters: the facet in loc copies the log pointer, and cal looks up its calendar in
// loc, so log must be initialised first and cal last. Each test gets a fresh fixture and thus an
// empty log of its own.
struct recording : ::testing::Test {
    call_log log = std::make_shared<std::vector<std::string>>();
    std::locale loc{std::locale::classic(), new recording_facet(log)};
    calendar cal{loc, "zone"};

    // Joins the entries with ", " and empties the log, so each call reports only what happened
    // since the one before. A call whose result is dropped serves as a reset.
    std::string calls() {
        std::string s;
        for (auto const& c : *log) s += (s.empty() ? "" : ", ") + c;
        log->clear();
        return s;
    }
};

TEST_F(recording, TimeFromDoubleRoundsDownToWholeNanoseconds) {
    struct Case {
        double t;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
    };
    // Seconds are rounded toward minus infinity, so the nanoseconds are never negative: -1.25
    // becomes -2 seconds plus 0.75, which is 750000000 nanoseconds. The large negative entry is
    // -2^63, which a double holds exactly and which is the lowest second count.
    Case const cases[] = {
        {0.0, 0, 0},
        {-1.25, -2, 750000000},
        {1.5, 1, 500000000},
        {-0.5, -1, 500000000},
        {1.9999999999, 1, 999999999},  // the fraction's product rounds, never past 999999999
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), 0},
        {1e18, 1000000000000000000, 0},
    };
    for (auto const& c : cases) {
        date_time d(cal);
        // Drops whatever building the date_time logged, so the comparison sees the assignment
        // alone.
        calls();
        d.time(c.t);
        EXPECT_EQ(calls(), "time " + std::to_string(c.seconds) + " " + std::to_string(c.nanoseconds))
            << c.t;
    }
}

TEST_F(recording, TimeFromDoubleRefusesWhatNoSecondCountHolds) {
    // 9223372036854775808.0 is 2^63, one more than the largest second count. It is the first
    // double out of range, since that largest count itself has no exact double.
    double const bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 9223372036854775808.0, -1e19, 1e300};
    for (double t : bad) {
        date_time d(cal);
        calls();
        EXPECT_THROW(d.time(t), date_time_error) << t;
        // The empty log shows that the value is rejected before set_time, leaving the calendar as
        // it was.
        EXPECT_EQ(calls(), "") << "the calendar saw " << t;
        EXPECT_THROW(date_time(t, cal), date_time_error) << t;
    }
}

TEST_F(recording, ComparesSecondsThenNanoseconds) {
    date_time a(cal), b(cal), c(cal);
    // Doubles near 10 are about 2e-15 apart, so a gap of two nanoseconds survives the conversion.
    a.time(10.000000005);
    b.time(10.000000007);
    c.time(9.9);
    // a and b share their seconds; only the nanoseconds order them.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= b && !(b <= a));
    EXPECT_TRUE(b >= a && !(a >= b));
    // c has about 900000000 nanoseconds against about 5 in a, so it sorts first only because
    // seconds are compared before nanoseconds.
    EXPECT_TRUE(c < a);
    date_time a2(a);
    EXPECT_TRUE(a2 == a && a2 <= a && a2 >= a);
}

TEST(PeriodSet, SizeCountsLeadingEntriesAndIndexingChecksIt) {
    date_time_period_set s = period::year(2024) + period::month(1) + period::day(29);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].type, period::day());
    EXPECT_EQ(s[2].value, 29);

    // Past four entries the rest go to the vector, in order.
    date_time_period_set big;
    // Seven entries cross the limit of four, so both kinds of storage are read through the same
    // index.
    for (int i = 0; i < 7; ++i) big.add(period::hour(i));
    ASSERT_EQ(big.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(big[i].value, i);

    // An invalid period is not counted, so the next one takes its place.
    date_time_period_set holed(period::year(1));
    // A default-made period_type is the invalid one, and the value 5 beside it does not make the
    // entry count.
    holed.add(date_time_period(period::period_type(), 5));
    EXPECT_EQ(holed.size(), 1u);
    holed.add(period::minute(3));
    EXPECT_EQ(holed.size(), 2u);
    EXPECT_EQ(holed[1].type, period::minute());

    // Three entries make 3 the first bad index. The exception is caught by hand because
    // EXPECT_THROW checks only its type, not its message.
    try {
        (void)s[3];
        FAIL() << "no exception";
    } catch (std::out_of_range const& e) {
        EXPECT_STREQ(e.what(), "Invalid index to date_time_period");
    }
    EXPECT_THROW((void)date_time_period_set()[0], std::out_of_range);
}

TEST_F(recording, ForwardsEachOperationToTheCalendar) {
    using namespace period::marks;
    date_time d(cal);
    calls();
    // Lambdas without captures convert to plain function pointers, so each row can hold an
    // operation next to the log it must produce.
    struct Case {
        void (*op)(date_time&);
        char const* want;
    };
    // Addition and subtraction move, while shifts roll, and the subtracting forms negate the
    // amount. Assigning a set instead writes each value and then normalizes once. In the last row
    // the lowest int has no positive counterpart, so the expected amount is that same number.
    Case const cases[] = {
        {[](date_time& x) { x = period::year(2024) + period::month(1) + period::day(29); },
         "set 2=2024, set 4=1, set 5=29, normalize"},
        {[](date_time& x) { x.set(period::hour(), 7); }, "set 10=7, normalize"},
        {[](date_time& x) { x += period::day(3); }, "move 5 by 3"},
        {[](date_time& x) { x -= period::day(3); }, "move 5 by -3"},
        {[](date_time& x) { x <<= period::minute(2); }, "roll 13 by 2"},
        {[](date_time& x) { x >>= period::minute(2); }, "roll 13 by -2"},
        {[](date_time& x) { x = x + period::week_of_year(1); }, "move 15 by 1"},
        {[](date_time& x) { x = x >> period::second(9); }, "roll 14 by -9"},
        // A set adjusts entry by entry, with no normalize of its own.
        {[](date_time& x) { x -= period::year(1) + period::month(-2); }, "move 2 by -1, move 4 by 2"},
        {[](date_time& x) { x = x << (period::hour(1) + period::day(2)); }, "roll 10 by 1, roll 5 by 2"},
        {[](date_time& x) { x -= period::day(std::numeric_limits<int>::min()); },
         "move 5 by -2147483648"},
    };
    for (auto const& c : cases) {
        c.op(d);
        EXPECT_EQ(calls(), c.want);
    }
    // The calendar's packed answers reveal the kind asked for: month is mark 4, hence 40 plus
    // current. A date_time asks for the actual limits at its date, whereas a calendar, having no
    // date, asks for the absolute ones.
    EXPECT_EQ(d.get(period::month()), 4 * 10 + abstract_calendar::current);
    EXPECT_EQ(d.maximum(period::day()), 5 * 10 + abstract_calendar::actual_maximum);
    EXPECT_EQ(d.minimum(period::day()), 5 * 10 + abstract_calendar::actual_minimum);
    EXPECT_EQ(cal.maximum(period::day()), 5 * 10 + abstract_calendar::absolute_maximum);
    EXPECT_EQ(cal.least_maximum(period::day()), 5 * 10 + abstract_calendar::least_maximum);
    EXPECT_EQ(cal.greatest_minimum(period::day()), 5 * 10 + abstract_calendar::greatest_minimum);
    EXPECT_EQ(cal.minimum(period::day()), 5 * 10 + abstract_calendar::absolute_minimum);
    EXPECT_TRUE(d.is_in_daylight_saving_time());
    EXPECT_FALSE(cal.is_gregorian());
}

TEST_F(recording, CopiesAreIndependent) {
    date_time a(cal);
    a.time(100);
    date_time b(a);
    // Had the copy shared its calendar, this would also move a to 200.
    b.time(200);
    EXPECT_EQ(a.time(), 100);
    EXPECT_EQ(b.time(), 200);
    b = a;
    EXPECT_EQ(b.time(), 100);
    calls();
    // Copies the calendar first and then applies the period. The time stays 100 because the
    // recording calendar only logs a set value.
    date_time c(a, period::hour(3));
    EXPECT_EQ(calls(), "set 10=3, normalize");
    EXPECT_EQ(c.time(), 100);
    c.swap(b);
    EXPECT_EQ(a.difference(c, period::second()), 0);

    // Two date_times made from one calendar hold the calendar's time.
    date_time x(cal), y(cal);
    EXPECT_TRUE(x == y);
    EXPECT_EQ(x.timezone(), "zone");

    calendar copy(cal);
    EXPECT_EQ(copy.get_time_zone(), "zone");
    EXPECT_TRUE(copy == cal);
    calendar other(loc, "elsewhere");
    other = cal;
    EXPECT_EQ(other.get_time_zone(), "zone");
}

TEST_F(recording, DefaultsComeFromTheGlobalLocaleAndZone) {
    // Both global setters return the value they replace. These are kept and put back at the end,
    // because the locale and the zone are shared by the whole process.
    std::locale const previous = std::locale::global(loc);
    std::string const previous_zone = time_zone::global("GMT+1");
    EXPECT_EQ(calendar().get_time_zone(), "GMT+1");
    EXPECT_EQ(date_time().timezone(), "GMT+1");
    // A zone given by name wins over the global one, while a locale given alone still takes the
    // global zone.
    EXPECT_EQ(calendar(std::string("UTC")).get_time_zone(), "UTC");
    EXPECT_EQ(calendar(loc).get_time_zone(), "GMT+1");
    EXPECT_EQ(date_time(5.0).time(), 5.0);
    calls();
    date_time from_set(period::minute(4));
    EXPECT_EQ(calls(), "set 13=4, normalize");

    // A stream's calendar takes the stream's locale and its own zone.
    std::ostringstream out;
    out.imbue(loc);
    ios_info::get(out).time_zone("UTC-3");
    EXPECT_EQ(calendar(out).get_time_zone(), "UTC-3");

    time_zone::global(previous_zone);
    std::locale::global(previous);
}

TEST_F(recording, GregorianDifferencesReadAForeignCalendarByItsTime) {
    calendar const gregorian(util::install_gregorian_calendar(std::locale::classic(), "DE"), "GMT");
    // Ten days after the epoch is 11 January 1970, midnight GMT; the other time is 10 February,
    // 5.5 seconds past midnight.
    date_time const g(86400.0 * 10, gregorian);
    date_time other(cal);
    other.time(86400.0 * 40 + 5.5);
    EXPECT_EQ(g.difference(other, period::day()), 30);
    // 30 days are 2592000 seconds, and of the remaining 5.5 only the whole 5 count.
    EXPECT_EQ(g.difference(other, period::second()), 30 * 86400 + 5);
    EXPECT_EQ(g.difference(other, period::month()), 0);  // 11 January to 10 February
    EXPECT_FALSE(gregorian == cal);
}

TEST(DateTimeWithoutCalendar, EveryLookupThrowsBadCast) {
    std::locale const plain = std::locale::classic();
    // The defaulted constructors look in the global locale, so it must be one without a calendar
    // facet. The stream below also takes its locale from here when it is built.
    std::locale const previous = std::locale::global(plain);
    EXPECT_THROW(calendar{}, std::bad_cast);
    EXPECT_THROW(calendar{plain}, std::bad_cast);
    EXPECT_THROW((calendar{plain, "GMT"}), std::bad_cast);
    EXPECT_THROW(date_time{}, std::bad_cast);
    EXPECT_THROW(date_time{1.0}, std::bad_cast);
    std::ostringstream out;
    EXPECT_THROW(calendar{out}, std::bad_cast);
    std::locale::global(previous);
}

TEST_F(recording, ACalendarThatRefusesItsZoneIsNotLeaked) {
    // The leak checker of the sanitizer build sees the implementation if the
    // constructor lost it.
    try {
        // A constructor that throws never runs its own destructor, so the new calendar must
        // already have an owner when its zone is set. The exception itself must arrive with its
        // message unchanged.
        calendar c(loc, "refused");
        FAIL() << "no exception";
    } catch (date_time_error const& e) {
        EXPECT_STREQ(e.what(), "zone refused");
    }
}

}  // namespace
