/*
 * Implements calendar and date_time as value types over an abstract_calendar, which the locale's
 * calendar_facet creates. Each object owns its implementation and copies it by clone, so changing
 * one never changes another. Setting fields goes through set_value followed by one normalize,
 * shifting goes through adjust_value, and a time in seconds enters through set_time. Ordering and
 * equality of dates work on the epoch time read back with get_time.
 */
#include <cmath>
#include <cstdint>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/time_zone.hpp>

namespace quelm::locale {

abstract_calendar::~abstract_calendar() {}
calendar_facet::~calendar_facet() {}
date_time_error::~date_time_error() {}

namespace {

std::unique_ptr<abstract_calendar> make_calendar(std::locale const& loc, std::string const& zone) {
    // use_facet throws std::bad_cast when the locale has no calendar_facet. The raw pointer is
    // owned from here on, so an exception from set_timezone leaks nothing.
    std::unique_ptr<abstract_calendar> impl(std::use_facet<calendar_facet>(loc).create_calendar());
    impl->set_timezone(zone);
    return impl;
}

// Sets every field of `s` in order, then normalises once.
void apply_set(abstract_calendar& impl, date_time_period_set const& s) {
    // Normalising after each field could correct a half-set date. With 31 January held, setting
    // the month to February and then the day to 10 would pass through 31 February.
    for (std::size_t i = 0; i < s.size(); ++i) impl.set_value(s[i].type.mark(), s[i].value);
    impl.normalize();
}

// Moves or rolls by every entry of `s` in order, negated when sign < 0.
void adjust_by(abstract_calendar& impl, date_time_period_set const& s,
               abstract_calendar::update_kind kind, int sign) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // -INT_MIN has no int; negate in unsigned arithmetic, which wraps
        // INT_MIN onto itself.
        int const v = sign < 0 ? static_cast<int>(0u - static_cast<unsigned>(s[i].value)) : s[i].value;
        impl.adjust_value(s[i].type.mark(), kind, v);
    }
}

// Nanoseconds only break a tie in the seconds. That also orders times before the epoch, because
// they count forward from the seconds: -1.25 is held as -2 and 750000000.
bool before(epoch_time const& a, epoch_time const& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
}

}  // namespace

// calendar

calendar::calendar() : calendar(std::locale(), time_zone::global()) {}

calendar::calendar(std::locale const& loc) : calendar(loc, time_zone::global()) {}

calendar::calendar(std::string const& zone) : calendar(std::locale(), zone) {}

// Every constructor except the copy constructor ends up here. make_calendar is given the
// parameters and not the members, so the order in which members are initialised does not matter.
calendar::calendar(std::locale const& loc, std::string const& zone)
    : locale_(loc), time_zone_(zone), impl_(make_calendar(loc, zone)) {}

// The zone is the one set on the stream, in place of time_zone::global().
calendar::calendar(std::ios_base& stream)
    : calendar(stream.getloc(), ios_info::get(stream).time_zone()) {}

calendar::calendar(calendar const& other)
    : locale_(other.locale_), time_zone_(other.time_zone_), impl_(other.impl_->clone()) {}

calendar& calendar::operator=(calendar const& other) {
    if (this != &other) {
        // The clone is made before reset deletes the old implementation and before the other
        // members change, so a clone that throws leaves this object as it was.
        impl_.reset(other.impl_->clone());
        locale_ = other.locale_;
        time_zone_ = other.time_zone_;
    }
    return *this;
}

calendar::~calendar() = default;

bool calendar::is_gregorian() const {
    return impl_->get_option(abstract_calendar::is_gregorian) != 0;
}

// These four limits describe the field across dates, while date_time::minimum and
// date_time::maximum ask for the actual limits at the date held. For the day of a Gregorian month,
// the absolute maximum is 31 and the least maximum 28, but the actual maximum in a leap February
// is 29.
int calendar::minimum(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::absolute_minimum);
}

int calendar::greatest_minimum(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::greatest_minimum);
}

int calendar::maximum(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::absolute_maximum);
}

int calendar::least_maximum(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::least_maximum);
}

int calendar::first_day_of_week() const {
    return impl_->get_value(period::marks::first_day_of_week, abstract_calendar::current);
}

// The implementations alone decide; locale_ and time_zone_ are not compared here.
bool calendar::operator==(calendar const& other) const { return impl_->same(other.impl_.get()); }

// date_time

date_time::date_time() : impl_(make_calendar(std::locale(), time_zone::global())) {}

// The delegated constructor has finished before time runs, so if `t` is out of range the
// destructor still frees the implementation.
date_time::date_time(double t) : date_time() { time(t); }

date_time::date_time(date_time_period_set const& s) : date_time() { apply_set(*impl_, s); }

date_time::date_time(calendar const& c) : impl_(c.impl_->clone()) {}

date_time::date_time(double t, calendar const& c) : date_time(c) { time(t); }

date_time::date_time(date_time_period_set const& s, calendar const& c) : date_time(c) { apply_set(*impl_, s); }

date_time::date_time(date_time const& other) : impl_(other.impl_->clone()) {}

date_time::date_time(date_time const& other, date_time_period_set const& s) : date_time(other) {
    apply_set(*impl_, s);
}

date_time& date_time::operator=(date_time const& other) {
    if (this != &other) impl_.reset(other.impl_->clone());
    return *this;
}

// Not a reset: fields that the set does not name keep their values, apart from what normalising
// carries into them.
date_time& date_time::operator=(date_time_period_set const& s) {
    apply_set(*impl_, s);
    return *this;
}

date_time::~date_time() = default;

// Normalises at once, so several calls in a row pass through a complete date each time. Fields
// that depend on each other are better assigned together as a date_time_period_set.
void date_time::set(period::period_type p, int value) {
    impl_->set_value(p.mark(), value);
    impl_->normalize();
}

int date_time::get(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::current);
}

int date_time::maximum(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::actual_maximum);
}

int date_time::minimum(period::period_type p) const {
    return impl_->get_value(p.mark(), abstract_calendar::actual_minimum);
}

// The compound operator returns the temporary as an lvalue, so the result is cloned once more on
// return. The same holds for the three operators below.
date_time date_time::operator+(date_time_period_set const& s) const { return date_time(*this) += s; }
date_time date_time::operator-(date_time_period_set const& s) const { return date_time(*this) -= s; }
date_time date_time::operator<<(date_time_period_set const& s) const { return date_time(*this) <<= s; }
date_time date_time::operator>>(date_time_period_set const& s) const { return date_time(*this) >>= s; }

// Unlike set, the adjusting operators make no normalize call. Each entry starts from the date the
// previous one left, so the order of entries can change the result.
date_time& date_time::operator+=(date_time_period_set const& s) {
    adjust_by(*impl_, s, abstract_calendar::move, 1);
    return *this;
}
date_time& date_time::operator-=(date_time_period_set const& s) {
    adjust_by(*impl_, s, abstract_calendar::move, -1);
    return *this;
}
date_time& date_time::operator<<=(date_time_period_set const& s) {
    adjust_by(*impl_, s, abstract_calendar::roll, 1);
    return *this;
}
date_time& date_time::operator>>=(date_time_period_set const& s) {
    adjust_by(*impl_, s, abstract_calendar::roll, -1);
    return *this;
}

// Dividing by a double keeps the fraction: 1500 ms reads as 1.5.
double date_time::time() const { return impl_->get_time_ms() / 1000.0; }

void date_time::time(double t) {
    // Every double in [-2^63, 2^63) has an integral part that fits; NaN and
    // anything outside would make the conversion undefined.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // Written as a negation because every comparison with NaN is false, which brings NaN into this
    // branch as well.
    if (!(t >= -limit && t < limit))
        throw date_time_error("quelm::locale::date_time: time is out of range");
    double ip = 0;
    // modf gives both parts the sign of `t`, and the cast below truncates towards zero. -1.25
    // splits into -1 and -0.25, so `ns` starts at -250000000 and the borrow turns the pair into -2
    // and 750000000.
    double const f = std::modf(t, &ip);
    std::int64_t s = static_cast<std::int64_t>(ip);
    std::int64_t ns = static_cast<std::int64_t>(f * 1e9);
    if (ns < 0) {
        // Only a value with a fraction gets here, and those lie well inside
        // the range, so s - 1 cannot overflow.
        s -= 1;
        ns += 1000000000;
        if (ns < 0) ns = 0;
    } else if (ns > 999999999) {
        // The clamps in both branches hold `ns` within 0 to 999999999, whatever rounding does to
        // the product, so the later cast to unsigned cannot wrap.
        ns = 999999999;
    }
    epoch_time et;
    et.seconds = s;
    et.nanoseconds = static_cast<std::uint32_t>(ns);
    impl_->set_time(et);
}

std::string date_time::timezone() const { return impl_->get_timezone(); }

// The same instant is equal even when the two dates use different zones or calendars.
bool date_time::operator==(date_time const& other) const {
    epoch_time const a = impl_->get_time();
    epoch_time const b = other.impl_->get_time();
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
bool date_time::operator!=(date_time const& other) const { return !(*this == other); }
bool date_time::operator<(date_time const& other) const {
    return before(impl_->get_time(), other.impl_->get_time());
}
bool date_time::operator>(date_time const& other) const {
    return before(other.impl_->get_time(), impl_->get_time());
}
// Negating is enough, since epoch times are totally ordered and there is no NaN among them.
bool date_time::operator<=(date_time const& other) const { return !(*this > other); }
bool date_time::operator>=(date_time const& other) const { return !(*this < other); }

int date_time::difference(date_time const& other, period::period_type p) const {
    return impl_->difference(*other.impl_, p.mark());
}

bool date_time::is_in_daylight_saving_time() const {
    return impl_->get_option(abstract_calendar::is_dst) != 0;
}

}  // namespace quelm::locale
