#pragma once

// The calendar interface between the date/time classes and the backends.
//
// A backend installs a calendar_facet; calendar and date_time (date_time.hpp)
// ask it for an abstract_calendar and do all their arithmetic through that
// interface. An implementation answers bad arguments with
// std::invalid_argument and times it cannot represent with date_time_error.
//
//   std::unique_ptr<abstract_calendar> c(std::use_facet<calendar_facet>(loc).create_calendar());
//   c->set_value(period::marks::year, 2024);
//   c->normalize();

#include <cstdint>
#include <locale>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale {

namespace period {
namespace marks {
// The periods of a date and time. The underlying type is int so that any
// value a caller passes is a valid object; implementations reject the
// values outside this list.
enum period_mark : int {
    invalid = 0,
    era = 1,
    year = 2,
    extended_year = 3,          // year without era
    month = 4,                  // 0 to 11
    day = 5,                    // day of month, from 1
    day_of_year = 6,            // from 1
    day_of_week = 7,            // 1 = Sunday to 7 = Saturday
    day_of_week_in_month = 8,   // ordinal of this weekday in the month
    day_of_week_local = 9,      // 1 to 7 from the locale's first day of week
    hour = 10,                  // 0 to 23
    hour_12 = 11,               // 0 to 11
    am_pm = 12,                 // 0 before noon, 1 after
    minute = 13,
    second = 14,
    week_of_year = 15,
    week_of_month = 16,
    first_day_of_week = 17,     // 1 = Sunday; read only
};
}  // namespace marks

// One period mark, as a type of its own.
class period_type {
public:
    constexpr period_type(marks::period_mark m = marks::invalid) : mark_(m) {}
    constexpr marks::period_mark mark() const { return mark_; }
    constexpr bool operator==(period_type const& other) const { return mark_ == other.mark_; }
    constexpr bool operator!=(period_type const& other) const { return mark_ != other.mark_; }

private:
    marks::period_mark mark_;
};
}  // namespace period

// A period and an amount of it: "3 months", "year 2024".
struct date_time_period {
    constexpr date_time_period(period::period_type t = period::period_type(), int v = 1)
        : type(t), value(v) {}
    period::period_type type;
    std::int32_t value;
};

// A point in time: seconds since 1970-01-01 00:00:00 UTC and a fraction.
struct epoch_time {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 to 999999999
};

class QUELM_LOCALE_DECL abstract_calendar {
public:
    // Which value of a period get_value() reports. Absolute values hold for
    // any date, actual values for the current one (the days of this month);
    // greatest_minimum and least_maximum are the extremes of the actual ones.
    enum value_type : int {
        absolute_minimum = 0, actual_minimum = 1, greatest_minimum = 2, current = 3,
        least_maximum = 4, actual_maximum = 5, absolute_maximum = 6,
    };
    enum calendar_option : int { is_gregorian = 0, is_dst = 1 };
    // move adds to the period and carries into larger ones; roll stays
    // inside the period's range and leaves larger periods alone.
    enum update_kind : int { move = 0, roll = 1 };

    // A new calendar in the same state; the caller owns it.
    virtual abstract_calendar* clone() const = 0;
    // Sets one field; the calendar is unnormalised until normalize().
    virtual void set_value(period::marks::period_mark mark, int value) = 0;
    // Recomputes the point in time and every field from the fields set.
    virtual void normalize() = 0;
    virtual int get_value(period::marks::period_mark mark, value_type kind) const = 0;
    virtual void set_time(epoch_time const& t) = 0;
    virtual epoch_time get_time() const = 0;
    // Milliseconds since the epoch.
    virtual double get_time_ms() const = 0;
    virtual void set_option(calendar_option option, int value) = 0;
    virtual int get_option(calendar_option option) const = 0;
    virtual void adjust_value(period::marks::period_mark mark, update_kind kind, int difference) = 0;
    // Whole periods from this calendar's time to `other`'s.
    virtual int difference(abstract_calendar const& other, period::marks::period_mark mark) const = 0;
    virtual void set_timezone(std::string const& tz) = 0;
    virtual std::string get_timezone() const = 0;
    // Whether `other` is the same calendar system with the same zone and
    // week rules; false for null.
    virtual bool same(abstract_calendar const* other) const = 0;
    virtual ~abstract_calendar();
};

// Makes the calendars of a locale.
class QUELM_LOCALE_DECL calendar_facet : public std::locale::facet,
                                         public detail::facet_id<calendar_facet> {
public:
    explicit calendar_facet(std::size_t refs = 0) : std::locale::facet(refs) {}
    ~calendar_facet() override;
    // A new calendar at the current time in the facet's default zone; the
    // caller owns it.
    virtual abstract_calendar* create_calendar() const = 0;
};

}  // namespace quelm::locale
