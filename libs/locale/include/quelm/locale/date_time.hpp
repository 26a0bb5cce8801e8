#pragma once

// calendar and date_time: points in time inside a locale's calendar, with
// getters and setters per period and period arithmetic.
//
//   using namespace quelm::locale;
//   calendar gmt(loc, "GMT");
//   date_time d(period::year(2024) + period::month(1) + period::day(29), gmt);
//   d += period::year(1);                 // 2025-03-01: February has no 29th
//   d.get(period::day());                 // 1
//
// Neither class holds calendar logic: every operation forwards to the
// abstract_calendar that the locale's calendar_facet makes, and whatever it
// throws (date_time_error, std::invalid_argument) passes through unchanged.
// A locale without a calendar_facet makes the constructors that look it up
// throw std::bad_cast. The default time zone (time_zone::global()) is read
// when an object is made. An object belongs to one thread at a time.

#include <cstddef>
#include <ios>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <quelm/locale/config.hpp>
#include <quelm/locale/date_time_facet.hpp>

namespace quelm::locale {

// What calendars throw for times they cannot represent.
class QUELM_LOCALE_DECL date_time_error : public std::runtime_error {
public:
    explicit date_time_error(std::string const& message) : std::runtime_error(message) {}
    ~date_time_error() override;
};

// An ordered list of periods: the first four held inline, the rest in a
// vector. Its size counts the leading inline entries whose mark is not
// invalid, then (when all four are used) the vector's entries.
class QUELM_LOCALE_DECL date_time_period_set {
public:
    date_time_period_set() = default;
    date_time_period_set(period::period_type type) { add(date_time_period(type)); }
    date_time_period_set(date_time_period const& p) { add(p); }

    // Appends `p` after the last counted entry.
    void add(date_time_period const& p) {
        std::size_t const n = size();
        if (n < inline_count)
            inline_[n] = p;
        else
            more_.push_back(p);
    }

    std::size_t size() const {
        for (std::size_t i = 0; i < inline_count; ++i)
            if (inline_[i].type == period::period_type()) return i;
        return inline_count + more_.size();
    }

    // std::out_of_range "Invalid index to date_time_period" at or past size().
    date_time_period const& operator[](std::size_t i) const {
        if (i >= size()) throw std::out_of_range("Invalid index to date_time_period");
        return i < inline_count ? inline_[i] : more_[i - inline_count];
    }

private:
    static constexpr std::size_t inline_count = 4;
    date_time_period inline_[inline_count];
    std::vector<date_time_period> more_;
};

// The entries of `a`, then those of `b`.
inline date_time_period_set operator+(date_time_period_set const& a, date_time_period_set const& b) {
    date_time_period_set s(a);
    for (std::size_t i = 0; i < b.size(); ++i) s.add(b[i]);
    return s;
}

namespace period {
// period::year() names the period; period::year(2024) pairs it with a value.
#define QUELM_LOCALE_NAME_PERIOD(name)                                                  \
    inline period_type name() { return period_type(marks::name); }                       \
    inline date_time_period name(int value) { return date_time_period(name(), value); }
QUELM_LOCALE_NAME_PERIOD(era)
QUELM_LOCALE_NAME_PERIOD(year)
QUELM_LOCALE_NAME_PERIOD(extended_year)
QUELM_LOCALE_NAME_PERIOD(month)
QUELM_LOCALE_NAME_PERIOD(day)
QUELM_LOCALE_NAME_PERIOD(day_of_year)
QUELM_LOCALE_NAME_PERIOD(day_of_week)
QUELM_LOCALE_NAME_PERIOD(day_of_week_in_month)
QUELM_LOCALE_NAME_PERIOD(day_of_week_local)
QUELM_LOCALE_NAME_PERIOD(hour)
QUELM_LOCALE_NAME_PERIOD(hour_12)
QUELM_LOCALE_NAME_PERIOD(am_pm)
QUELM_LOCALE_NAME_PERIOD(minute)
QUELM_LOCALE_NAME_PERIOD(second)
QUELM_LOCALE_NAME_PERIOD(week_of_year)
QUELM_LOCALE_NAME_PERIOD(week_of_month)
QUELM_LOCALE_NAME_PERIOD(first_day_of_week)
#undef QUELM_LOCALE_NAME_PERIOD
}  // namespace period

class date_time;

// A locale's calendar in one time zone.
class QUELM_LOCALE_DECL calendar {
public:
    // The global locale and time_zone::global().
    calendar();
    explicit calendar(std::locale const& loc);
    explicit calendar(std::string const& zone);
    calendar(std::locale const& loc, std::string const& zone);
    // The stream's locale and the time zone of its ios_info.
    explicit calendar(std::ios_base& stream);
    calendar(calendar const& other);
    calendar& operator=(calendar const& other);
    ~calendar();

    std::locale const& get_locale() const { return locale_; }
    std::string const& get_time_zone() const { return time_zone_; }
    bool is_gregorian() const;

    // The extremes of a period over all dates.
    int minimum(period::period_type p) const;
    int greatest_minimum(period::period_type p) const;
    int maximum(period::period_type p) const;
    int least_maximum(period::period_type p) const;
    // 1 = Sunday to 7 = Saturday.
    int first_day_of_week() const;

    // Same calendar system, zone and week rules.
    bool operator==(calendar const& other) const;
    bool operator!=(calendar const& other) const { return !(*this == other); }

private:
    friend class date_time;
    std::locale locale_;
    std::string time_zone_;
    std::unique_ptr<abstract_calendar> impl_;
};

// A point in time in a calendar. Copies are independent.
class QUELM_LOCALE_DECL date_time {
public:
    // The current time in the global locale's calendar and the default zone.
    date_time();
    // `t` seconds since the epoch; see time(double).
    explicit date_time(double t);
    // The current time with the fields of `s` set, then normalised once.
    date_time(date_time_period_set const& s);
    // The time the calendar was made.
    explicit date_time(calendar const& c);
    date_time(double t, calendar const& c);
    date_time(date_time_period_set const& s, calendar const& c);
    date_time(date_time const& other);
    date_time(date_time const& other, date_time_period_set const& s);
    date_time& operator=(date_time const& other);
    date_time& operator=(date_time_period_set const& s);
    ~date_time();

    void set(period::period_type p, int value);
    int get(period::period_type p) const;
    // The range of a period at this date (the days of this month, ...).
    int maximum(period::period_type p) const;
    int minimum(period::period_type p) const;

    // + and - move (carrying into larger periods); << and >> roll (within
    // the period's range). A set applies its entries one after another.
    date_time operator+(date_time_period_set const& s) const;
    date_time operator-(date_time_period_set const& s) const;
    date_time operator<<(date_time_period_set const& s) const;
    date_time operator>>(date_time_period_set const& s) const;
    date_time& operator+=(date_time_period_set const& s);
    date_time& operator-=(date_time_period_set const& s);
    date_time& operator<<=(date_time_period_set const& s);
    date_time& operator>>=(date_time_period_set const& s);
    date_time operator+(date_time_period const& p) const { return *this + date_time_period_set(p); }
    date_time operator-(date_time_period const& p) const { return *this - date_time_period_set(p); }
    date_time operator<<(date_time_period const& p) const { return *this << date_time_period_set(p); }
    date_time operator>>(date_time_period const& p) const { return *this >> date_time_period_set(p); }
    date_time& operator+=(date_time_period const& p) { return *this += date_time_period_set(p); }
    date_time& operator-=(date_time_period const& p) { return *this -= date_time_period_set(p); }
    date_time& operator<<=(date_time_period const& p) { return *this <<= date_time_period_set(p); }
    date_time& operator>>=(date_time_period const& p) { return *this >>= date_time_period_set(p); }

    // Seconds since the epoch, with the fraction.
    double time() const;
    // Sets the time to `t` seconds since the epoch, rounded down to a whole
    // nanosecond (time(-1.25) is 2 seconds before the epoch plus 0.75 s).
    // date_time_error when t is NaN or outside the signed 64-bit range.
    void time(double t);

    std::string timezone() const;

    // Compare the points in time, seconds and then nanoseconds.
    bool operator==(date_time const& other) const;
    bool operator!=(date_time const& other) const;
    bool operator<(date_time const& other) const;
    bool operator>(date_time const& other) const;
    bool operator<=(date_time const& other) const;
    bool operator>=(date_time const& other) const;

    void swap(date_time& other) noexcept { impl_.swap(other.impl_); }

    // Whole periods from this time to `other`.
    int difference(date_time const& other, period::period_type p) const;
    bool is_in_daylight_saving_time() const;

private:
    std::unique_ptr<abstract_calendar> impl_;
};

inline void swap(date_time& a, date_time& b) noexcept { a.swap(b); }

}  // namespace quelm::locale
