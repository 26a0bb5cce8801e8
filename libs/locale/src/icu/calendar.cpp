// The ICU calendar facet and its calendars: each calendar owns one
// icu::Calendar of the locale's calendar system and keeps the locale's
// encoding for the names of time zones.

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/date_time_facet.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

#include "icu/calendar.hpp"
#include "ucnv_wrapper.hpp"

namespace quelm::locale::impl_icu {

namespace {

using namespace period::marks;

// Successes and warnings pass; a failure becomes date_time_error with ICU's
// name of the status.
void raise_date_time_error(UErrorCode status) {
    if (U_FAILURE(status)) throw date_time_error(u_errorName(status));
}

// first_day_of_week has no case because it is a setting of the calendar and not a field: get_value
// answers it before it calls this function, and other callers get invalid_argument for it.
UCalendarDateFields period_to_icu_field(period_mark mark) {
    switch (mark) {
        case era:
            return UCAL_ERA;
        case year:
            return UCAL_YEAR;
        case extended_year:
            return UCAL_EXTENDED_YEAR;
        case month:
            return UCAL_MONTH;
        case day:
            return UCAL_DATE;
        case day_of_year:
            return UCAL_DAY_OF_YEAR;
        case day_of_week:
            return UCAL_DAY_OF_WEEK;
        case day_of_week_in_month:
            return UCAL_DAY_OF_WEEK_IN_MONTH;
        // Counts from the locale's first day of the week, where UCAL_DAY_OF_WEEK always has Sunday
        // as 1: with weeks that start on Monday, a Monday is 1 here and 2 there.
        case day_of_week_local:
            return UCAL_DOW_LOCAL;
        // The 24-hour field, 0 to 23. UCAL_HOUR below runs from 0 to 11 and needs UCAL_AM_PM to
        // name one hour of the day.
        case hour:
            return UCAL_HOUR_OF_DAY;
        case hour_12:
            return UCAL_HOUR;
        case am_pm:
            return UCAL_AM_PM;
        case minute:
            return UCAL_MINUTE;
        case second:
            return UCAL_SECOND;
        case week_of_year:
            return UCAL_WEEK_OF_YEAR;
        case week_of_month:
            return UCAL_WEEK_OF_MONTH;
        default:
            throw std::invalid_argument("Invalid date_time period type");
    }
}

// ICU's Buddhist, Japanese and Republic of China calendars are built on its
// Gregorian class but count years their own way: only the Gregorian and
// ISO 8601 systems count as Gregorian here.
bool is_gregorian_calendar(icu::Calendar const& c) {
    // The class ID test matches GregorianCalendar itself and none of its subclasses; it still
    // works where the cast fails although the class is the right one.
    bool const gregorian_class =
        dynamic_cast<icu::GregorianCalendar const*>(&c) != nullptr ||
        c.getDynamicClassID() == icu::GregorianCalendar::getStaticClassID();
    if (!gregorian_class) return false;
    char const* type = c.getType();
    return type != nullptr &&
           (std::strcmp(type, "gregorian") == 0 || std::strcmp(type, "iso8601") == 0);
}

// The getters recompute ICU's fields inside a const call, so each reader
// holds the calendar's mutex; so do the copies made for clone and
// difference, which read those fields. Every other operation changes the
// calendar and belongs to one thread at a time.
class calendar_impl final : public abstract_calendar {
public:
    // `calendar` must not be null, since the methods use it unchecked; both places that build a
    // calendar_impl test for null first.
    calendar_impl(std::unique_ptr<icu::Calendar> calendar, std::string encoding)
        : encoding_(std::move(encoding)), calendar_(std::move(calendar)) {}

    // The caller owns the result. It has its own mutex and its own icu::Calendar, so later changes
    // to either calendar do not reach the other.
    calendar_impl* clone() const override {
        return new calendar_impl(copy_of_calendar(), encoding_);
    }

    void set_value(period_mark mark, int value) override {
        // ICU only records the field here and works out the time when something next reads it, so
        // a value out of range is not reported at this point.
        calendar_->set(period_to_icu_field(mark), value);
    }

    void normalize() override {
        UErrorCode status = U_ZERO_ERROR;
        // The year itself is not wanted: reading any field makes ICU resolve the values set so far
        // and recompute the rest. ICU calendars are lenient by default, so day 31 set in February
        // 2023 becomes 3 March.
        calendar_->get(UCAL_YEAR, status);
        raise_date_time_error(status);
    }

    // The limits differ in what they depend on. For the day of the month in a Gregorian February
    // 2024, actual_maximum is 29, least_maximum 28 and absolute_maximum 31. `kind` plays no part
    // for first_day_of_week, and an unknown kind gives 0.
    int get_value(period_mark mark, value_type kind) const override {
        UErrorCode status = U_ZERO_ERROR;
        int value = 0;
        if (mark == first_day_of_week) {
            quelm::unique_lock<quelm::mutex> hold(mutex_);
            value = calendar_->getFirstDayOfWeek(status);
        } else {
            // Looked up before the lock is taken, so an invalid mark throws without touching the
            // mutex.
            UCalendarDateFields const field = period_to_icu_field(mark);
            quelm::unique_lock<quelm::mutex> hold(mutex_);
            switch (kind) {
                case absolute_minimum:
                    value = calendar_->getMinimum(field);
                    break;
                case actual_minimum:
                    value = calendar_->getActualMinimum(field, status);
                    break;
                case greatest_minimum:
                    value = calendar_->getGreatestMinimum(field);
                    break;
                case current:
                    value = calendar_->get(field, status);
                    break;
                case least_maximum:
                    value = calendar_->getLeastMaximum(field);
                    break;
                case actual_maximum:
                    value = calendar_->getActualMaximum(field, status);
                    break;
                case absolute_maximum:
                    value = calendar_->getMaximum(field);
                    break;
                default:
                    break;
            }
        }
        raise_date_time_error(status);
        return value;
    }

    void set_time(epoch_time const& t) override {
        UErrorCode status = U_ZERO_ERROR;
        // ICU time is a double counting milliseconds since the epoch; only the whole seconds of
        // `t` are passed on.
        calendar_->setTime(static_cast<double>(t.seconds) * 1000.0, status);
        raise_date_time_error(status);
    }

    epoch_time get_time() const override {
        double const ms = get_time_ms();
        // Rounds down, not towards zero, so that the nanoseconds are not negative before the
        // epoch: -1500 ms gives -2 seconds and 500000000 ns.
        double const seconds = std::floor(ms / 1000.0);
        double const ns = std::trunc((ms - seconds * 1000.0) * 1e6);
        epoch_time t;
        t.seconds = static_cast<std::int64_t>(seconds);
        // Keeps the rounding of doubles from leaving the range 0 to 999999999, and keeps the cast
        // within what the integer can hold.
        t.nanoseconds = ns >= 999999999.0 ? 999999999u
                        : ns <= 0         ? 0u
                                          : static_cast<std::uint32_t>(ns);
        return t;
    }

    double get_time_ms() const override {
        UErrorCode status = U_ZERO_ERROR;
        double ms = 0;
        {
            quelm::unique_lock<quelm::mutex> hold(mutex_);
            ms = calendar_->getTime(status);
        }
        raise_date_time_error(status);
        return ms;
    }

    void set_option(calendar_option option, int) override {
        switch (option) {
            case is_gregorian:
                throw date_time_error("is_gregorian is not settable options for calendar");
            case is_dst:
                throw date_time_error("is_dst is not settable options for calendar");
            default:
                throw std::invalid_argument("Invalid option type");
        }
    }

    int get_option(calendar_option option) const override {
        switch (option) {
            case is_gregorian:
                // Looks only at the class and type of the calendar, which do not change with its
                // date, so no lock is needed.
                return is_gregorian_calendar(*calendar_) ? 1 : 0;
            case is_dst: {
                UErrorCode status = U_ZERO_ERROR;
                quelm::unique_lock<quelm::mutex> hold(mutex_);
                bool const dst = calendar_->inDaylightTime(status) != 0;
                raise_date_time_error(status);
                return dst ? 1 : 0;
            }
            default:
                throw std::invalid_argument("Invalid option type");
        }
    }

    void adjust_value(period_mark mark, update_kind kind, int amount) override {
        UErrorCode status = U_ZERO_ERROR;
        switch (kind) {
            // `move` carries into larger fields and `roll` does not: one day after 31 January is 1
            // February by move and 1 January by roll. An unknown kind changes nothing.
            case move:
                calendar_->add(period_to_icu_field(mark), amount, status);
                break;
            case roll:
                calendar_->roll(period_to_icu_field(mark), amount, status);
                break;
            default:
                return;
        }
        raise_date_time_error(status);
    }

    int difference(abstract_calendar const& other, period_mark mark) const override {
        // Eras are compared by number, other minus this. Each get_value releases its lock before
        // the next starts.
        if (mark == era) {
            int const a = get_value(era, current);
            int const b = other.get_value(era, current);
            return b - a;
        }
        // Read before this calendar is locked for the copy, so two threads that compare the same
        // two calendars in opposite directions cannot block each other.
        double const when = other.get_time_ms();
        // fieldDifference moves the calendar it runs on: run it on a copy.
        std::unique_ptr<icu::Calendar> copy = copy_of_calendar();
        UCalendarDateFields const field = period_to_icu_field(mark);
        UErrorCode status = U_ZERO_ERROR;
        // Counts whole units from this calendar to `when`, negative if `when` is earlier: from 10
        // January to 25 March of one year is 2 months.
        int const d = copy->fieldDifference(when, field, status);
        raise_date_time_error(status);
        return d;
    }

    void set_timezone(std::string const& name) override {
        // An empty name selects ICU's default zone. For an ID it does not know, ICU returns its
        // unknown zone, which behaves as GMT, and not null, so a misspelt name raises no error
        // here.
        icu::TimeZone* zone = name.empty()
                                  ? icu::TimeZone::createDefault()
                                  : icu::TimeZone::createTimeZone(icu::UnicodeString(name.c_str()));
        if (zone == nullptr) throw std::bad_alloc();
        // The calendar takes ownership of `zone` and frees the one it had.
        calendar_->adoptTimeZone(zone);
    }

    std::string get_timezone() const override {
        icu::UnicodeString id;
        calendar_->getTimeZone().getID(id);
        ucnv_wrapper cvt(encoding_, false);
        cvt.max_char_size = static_cast<std::uint32_t>(ucnv_getMaxCharSize(cvt.cvt()));
        // Room for the longest result: "Europe/London" has 13 units, so at 3 bytes each the buffer
        // is 3 * (13 + 10) = 69 bytes. The 10 spare characters leave space for shift sequences.
        std::string out(static_cast<std::size_t>(cvt.max_char_size) *
                            (static_cast<std::size_t>(id.length()) + 10),
                        '\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t const n = ucnv_fromUChars(cvt.cvt(), out.data(), static_cast<int32_t>(out.size()),
                                          id.getBuffer(), id.length(), &status);
        if (U_FAILURE(status)) raise_icu_error(status, "");
        // `n` is the length actually written, without a terminator; the unused room is cut off.
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    // Compares how the calendars behave (system, time zone, week rules), not the time they hold,
    // so two calendars on different dates can be the same. A null pointer or another
    // implementation gives false.
    bool same(abstract_calendar const* other) const override {
        auto const* o = dynamic_cast<calendar_impl const*>(other);
        return o != nullptr && calendar_->isEquivalentTo(*o->calendar_) != 0;
    }

private:
    // The lock covers only the clone call, which would otherwise read fields while a getter on
    // another thread recomputes them. ICU returns null when memory runs out.
    std::unique_ptr<icu::Calendar> copy_of_calendar() const {
        std::unique_ptr<icu::Calendar> copy;
        {
            quelm::unique_lock<quelm::mutex> hold(mutex_);
            copy.reset(calendar_->clone());
        }
        if (!copy) throw std::bad_alloc();
        return copy;
    }

    // Mutable so that the const getters can lock it.
    mutable quelm::mutex mutex_;
    std::string encoding_;
    std::unique_ptr<icu::Calendar> calendar_;
};

// Holds its own copy of the locale data and only reads it, handing out a new, independent calendar
// on each call.
class icu_calendar_facet final : public calendar_facet {
public:
    explicit icu_calendar_facet(icu_locale_data const& data) : data_(data) {}

    // The caller owns the returned calendar.
    abstract_calendar* create_calendar() const override {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(data_.locale, status));
        raise_date_time_error(status);
        if (!c) throw std::bad_alloc();
        // Start at the current time, cut to a whole second.
        double const now = c->getTime(status);
        raise_date_time_error(status);
        // 5789 ms becomes 5000 ms, so get_time on a fresh calendar reports 0 nanoseconds.
        c->setTime(std::floor(now / 1000.0) * 1000.0, status);
        raise_date_time_error(status);
        return new calendar_impl(std::move(c), data_.data.encoding());
    }

private:
    icu_locale_data data_;
};

}  // namespace

// `base` itself stays as it is: the result shares its other facets, and the new facet takes the
// place of any calendar facet `base` had.
std::locale make_calendar_facet(std::locale const& base, icu_locale_data const& data) {
    return std::locale(base, new icu_calendar_facet(data));
}

}  // namespace quelm::locale::impl_icu
