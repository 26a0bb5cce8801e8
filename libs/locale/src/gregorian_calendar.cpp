/*
 * Implements a Gregorian calendar on the platform's time functions, and the locale facet that
 * creates it. A calendar holds its time in three forms: time_ as seconds since the epoch, tm_ as
 * the fields in its zone, and pending_ as the fields being edited. set_value edits pending_, and
 * normalize carries the edits over into tm_ and time_. get_value and get_time see only the
 * normalised state, so a set needs a normalize before its effect can be read. adjust_value
 * normalises by itself, and difference applies it to a clone to count whole periods.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/util/gregorian.hpp>
#include <quelm/locale/util/number_format.hpp>

namespace quelm::locale::util {

namespace {

using namespace period::marks;
using mark_t = period::marks::period_mark;

char const invalid_time_point[] = "quelm::locale::gregorian_calendar: invalid time point";
char const invalid_time[] = "quelm::locale::gregorian_calendar: invalid time";
char const out_of_range[] = "quelm::locale::gregorian_calendar time is out of range";

bool is_leap(std::int64_t year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// The month is 1 to 12 and indexes the table unchecked.
int days_in_month(std::int64_t year, int month) {
    static int const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Rounds towards minus infinity where C++ division rounds towards zero: -1 / 4 is 0, but
// floor_div(-1, 4) is -1. days_before_year needs this for years up to 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1 January of year 0 to 1 January of `year`, for any year.
std::int64_t days_before_year(std::int64_t year) {
    // Counts the leap days of the years before `year`; the final 1 is for year 0, itself a leap
    // year. Year 0 gives 0 - 1 + 1 - 1 + 1 = 0, and year 1 gives 365 + 1 = 366.
    std::int64_t const y = year - 1;
    return year * 365 + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + 1;
}

// 0 = Sunday. Upper-case country codes, each table sorted for strcmp.
int territory_first_day(char const* territory) {
    static char const* const saturday[] = {
        "AE", "AF", "BH", "DJ", "DZ", "EG", "ER", "ET", "IQ", "IR", "JO", "KE",
        "KW", "LY", "MA", "OM", "QA", "SA", "SD", "SO", "SY", "TN", "YE",
    };
    static char const* const sunday[] = {
        "AR", "AS", "AZ", "BW", "CA", "CN", "FO", "GE", "GL", "GU", "HK", "IL",
        "IN", "JM", "JP", "KG", "KR", "LA", "MH", "MN", "MO", "MP", "MT", "NZ",
        "PH", "PK", "SG", "TH", "TT", "TW", "UM", "US", "UZ", "VI", "ZW",
    };
    // Compares the text, not the pointers; binary_search finds entries only while the tables stay
    // in this order.
    auto const less = [](char const* a, char const* b) { return std::strcmp(a, b) < 0; };
    if (std::strcmp(territory, "MV") == 0) return 5;
    if (std::binary_search(std::begin(saturday), std::end(saturday), territory, less)) return 6;
    if (std::binary_search(std::begin(sunday), std::end(sunday), territory, less)) return 0;
    // Monday is the default, also for an empty or unknown territory.
    return 1;
}

// The fields being set, before normalisation. Wider than std::tm so that
// moving by any int amount from any valid date is exact; normalisation
// refuses what the platform's broken-down time cannot hold.
struct pending_fields {
    std::int64_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};

pending_fields pending_of(std::tm const& t) {
    return {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon,
            t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}

// The zone is either the platform's local one, with its daylight saving rules, or a fixed offset
// from UTC without any.
class gregorian_calendar final : public abstract_calendar {
public:
    // Starts at the current time in the local zone: the default member initialisers of is_local_
    // and offset_ have run before the body calls broken_down.
    explicit gregorian_calendar(std::string const& territory)
        : first_day_(territory_first_day(territory.c_str())), time_(std::time(nullptr)) {
        std::tm now;
        broken_down(time_, now);
        assign(now);
    }

    // Copies edits not yet normalised too. The caller owns the result.
    gregorian_calendar* clone() const override { return new gregorian_calendar(*this); }

    // Values are not range-checked here; normalize carries any excess into the larger fields, so
    // day 32 of January becomes 1 February. Marks whose change depends on the current date
    // normalise first, because they compute a distance from tm_ and add it to the day.
    void set_value(mark_t mark, int value) override {
        std::int64_t const v = value;
        switch (mark) {
            case invalid:
            case era: return;
            case year:
            case extended_year: pending_.year = v - 1900; break;
            case month: pending_.mon = v; break;
            case day: pending_.mday = v; break;
            case day_of_year:
                normalize();
                pending_.mday += v - (tm_.tm_yday + 1);
                break;
            case day_of_week: {
                // Maps values below 1 onto 1 to 7, so 0 means Saturday like 7.
                std::int64_t const sunday_based = v >= 1 ? v : (v % 7) + 7;
                // The target day counted from the start of the week; 13 is 14 - 1, which makes the
                // value zero-based and keeps the dividend positive. With Monday first, Sunday (1)
                // gives (1 - 1 + 13) % 7 = 6, the last day, so the date stays within its week.
                std::int64_t const target = (sunday_based - first_day_ + 13) % 7;
                normalize();
                pending_.mday += target - local(tm_.tm_wday);
                break;
            }
            case day_of_week_local:
                normalize();
                pending_.mday += (v - 1) - local(tm_.tm_wday);
                break;
            case day_of_week_in_month:
            case week_of_year:
            case week_of_month:
                normalize();
                // Moves by whole weeks, which keeps the day of the week.
                pending_.mday += 7 * (v - get_value(mark, current));
                break;
            case hour: pending_.hour = v; break;
            // Keeps the half of the day: setting 3 when the pending hour is 15 gives 3 + 12 = 15,
            // and when it is 9 gives 3.
            case hour_12: pending_.hour = v + (pending_.hour / 12) * 12; break;
            // Keeps the hour within the half: 15 with value 0 becomes 3.
            case am_pm: pending_.hour = (pending_.hour % 12) + 12 * v; break;
            case minute: pending_.min = v; break;
            case second: pending_.sec = v; break;
            case first_day_of_week: throw std::invalid_argument("Can't change first day of week");
            default: break;
        }
        normalized_ = false;
    }

    // Does nothing when there are no edits. When it throws, tm_ and time_ keep their former
    // values, since assign and the write to time_ come after the last check.
    void normalize() override {
        if (normalized_) return;
        if (is_local_) {
            std::tm t{};
            if (!narrow(pending_.sec, t.tm_sec) || !narrow(pending_.min, t.tm_min) ||
                !narrow(pending_.hour, t.tm_hour) || !narrow(pending_.mday, t.tm_mday) ||
                !narrow(pending_.mon, t.tm_mon) || !narrow(pending_.year, t.tm_year))
                throw date_time_error(invalid_time);
            // Lets mktime work out whether daylight saving applies on the new date; the old flag
            // could shift the hour.
            t.tm_isdst = -1;
            std::time_t const r = std::mktime(&t);
            if (r == static_cast<std::time_t>(-1) || !representable(t))
                throw date_time_error(invalid_time);
            // mktime has rewritten t with all fields in range, including the weekday and the day
            // of the year, so it can serve as the new state.
            assign(t);
            time_ = r;
            return;
        }
        // Fixed offset: count the days in 128 bits, so that no set value can
        // overflow the arithmetic; then require a time the platform converts.
        __int128 y = static_cast<__int128>(pending_.year) + 1900;
        __int128 mon = pending_.mon;
        if (mon > 11) {
            y += mon / 12;
            mon %= 12;
        } else if (mon < 0) {
            // Years to borrow so that the month lands in 0 to 11: month -1 borrows (11 + 1) / 12 =
            // 1 year and becomes 11, and -13 borrows 2 and also becomes 11.
            __int128 const back = (11 - mon) / 12;
            y -= back;
            mon += 12 * back;
        }
        static int const before_month[2][12] = {
            {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
            {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
        };
        bool const leap = y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
        // Days since 1 January 1970. For that date itself: 1970 * 365 + 492 - 19 + 4 + 0 + 1 =
        // 719528, which the constant brings to 0. Day, hour, minute and second may be out of range
        // here, since they only add to the sum.
        __int128 const days = y * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 +
                              before_month[leap][static_cast<int>(mon)] + pending_.mday - 719528;
        __int128 const t = days * 86400 + static_cast<__int128>(pending_.hour) * 3600 +
                           static_cast<__int128>(pending_.min) * 60 + pending_.sec;
        // The wall-clock time has to be at or after the start of 1970; a negative count is
        // refused.
        if (t < 0 || t > INT64_MAX) throw date_time_error(out_of_range);
        std::int64_t const wall = static_cast<std::int64_t>(t);
        std::time_t const tt = wall;
        std::tm out;
        if (!gmtime_r(&tt, &out) || !representable(out)) throw date_time_error(out_of_range);
        std::int64_t utc = 0;
        // The fields are wall-clock time, so the offset is taken off to get UTC: 02:00 at an
        // offset of 7200 is 00:00 UTC.
        if (__builtin_sub_overflow(wall, static_cast<std::int64_t>(offset_), &utc))
            throw date_time_error(out_of_range);
        assign(out);
        time_ = utc;
    }

    int get_value(mark_t mark, value_type kind) const override {
        // The range check relies on the enumerators lying between invalid and first_day_of_week.
        if (mark <= invalid || mark > first_day_of_week) throw std::invalid_argument("Invalid period_mark");
        if (mark == era) return 1;
        // Reported one-based, with 1 for Sunday, as set_value takes day_of_week.
        if (mark == first_day_of_week) return first_day_ + 1;
        if (kind < absolute_minimum || kind > absolute_maximum)
            throw std::invalid_argument("Invalid abstract_calendar::value_type");
        limits const l = limits_of(mark);
        switch (kind) {
            case absolute_minimum:
            case actual_minimum:
            case greatest_minimum: return l.minimum;
            case current: return l.current;
            case least_maximum: return l.least_maximum;
            case actual_maximum: return l.actual_maximum;
            default: return l.absolute_maximum;
        }
    }

    // Replaces edits that were not normalised. broken_down comes first so that a time the platform
    // cannot convert leaves the calendar as it was.
    void set_time(epoch_time const& t) override {
        std::tm out;
        broken_down(t.seconds, out);
        assign(out);
        time_ = t.seconds;
    }

    epoch_time get_time() const override {
        epoch_time t;
        t.seconds = time_;
        return t;
    }

    double get_time_ms() const override { return static_cast<double>(time_) * 1000.0; }

    // Neither option can be changed: both known ones throw date_time_error, any other
    // std::invalid_argument.
    void set_option(calendar_option option, int) override {
        switch (option) {
            case is_gregorian: throw date_time_error("is_gregorian is not settable options for calendar");
            case is_dst: throw date_time_error("is_dst is not settable options for calendar");
            default: throw std::invalid_argument("Invalid option type");
        }
    }

    int get_option(calendar_option option) const override {
        switch (option) {
            case is_gregorian: return 1;
            // A negative tm_isdst means unknown and is reported as 0.
            case is_dst: return tm_.tm_isdst == 1 ? 1 : 0;
            default: throw std::invalid_argument("Invalid option type");
        }
    }

    // A roll wraps within the range of the field, while a move carries into the larger fields.
    // From 31 January of a common year, one month on is 28 February by roll but 3 March by move,
    // as day 31 of February runs over. Other kinds do nothing.
    void adjust_value(mark_t mark, update_kind kind, int difference) override {
        if (kind == roll) {
            std::int64_t const lo = get_value(mark, actual_minimum);
            std::int64_t const hi = get_value(mark, actual_maximum);
            // The remainder keeps the sign of the dividend, so negative results are lifted by the
            // length of the range. January (0) rolled by -1 gives -1 % 12 = -1, then -1 + 11 + 1 =
            // 11, December.
            std::int64_t const r = (get_value(mark, current) + std::int64_t{difference} - lo) % (hi - lo + 1);
            set_value(mark, static_cast<int>(r < 0 ? r + hi + 1 : r + lo));
            // A roll changes its own field only: a day past the end of the
            // target month becomes that month's last day.
            if (mark == month || mark == year || mark == extended_year) {
                std::int64_t const mdays =
                    days_in_month(pending_.year + 1900, static_cast<int>(pending_.mon) + 1);
                if (pending_.mday > mdays) pending_.mday = mdays;
            }
            normalize();
            return;
        }
        if (kind != move) return;
        std::int64_t const d = difference;
        switch (mark) {
            case invalid: return;
            case era: throw std::invalid_argument("era not adjustable");
            case year:
            case extended_year: pending_.year += d; break;
            case month: pending_.mon += d; break;
            case day:
            case day_of_year:
            case day_of_week:
            case day_of_week_local: pending_.mday += d; break;
            case day_of_week_in_month:
            case week_of_year:
            case week_of_month: pending_.mday += 7 * d; break;
            case hour:
            case hour_12: pending_.hour += d; break;
            case am_pm: pending_.hour += 12 * d; break;
            case minute: pending_.min += d; break;
            case second: pending_.sec += d; break;
            case first_day_of_week: throw std::invalid_argument("Can't change first day of week");
            default: break;
        }
        normalized_ = false;
        normalize();
    }

    // Counts the whole periods from this calendar to the other one, negative when the other is
    // earlier; results beyond int throw.
    int difference(abstract_calendar const& other_base, mark_t mark) const override {
        auto const* other = dynamic_cast<gregorian_calendar const*>(&other_base);
        std::unique_ptr<gregorian_calendar> converted;
        // A calendar of another type gives only its time; a clone set to it supplies the fields in
        // this calendar's zone.
        if (!other) {
            converted.reset(clone());
            converted->set_time(other_base.get_time());
            other = converted.get();
        }
        std::int64_t const this_year = std::int64_t{tm_.tm_year} + 1900;
        std::int64_t const other_year = std::int64_t{other->tm_.tm_year} + 1900;
        switch (mark) {
            case invalid:
            case era:
            case first_day_of_week: return 0;
            case year:
            case extended_year: return to_int(corrected(*other, year, other_year - this_year));
            case month:
                // Months counted on one axis: from December 2020 to January 2021 is 12 * 2021 + 0
                // - (12 * 2020 + 11) = 1.
                return to_int(corrected(*other, month, (other->tm_.tm_mon + 12 * other_year) -
                                                           (tm_.tm_mon + 12 * this_year)));
            case day:
            case day_of_year:
            case day_of_week:
            case day_of_week_local:
            case day_of_week_in_month:
            case week_of_year:
            case week_of_month: {
                // The day numbers of both dates on one axis, so the difference is right across
                // year ends.
                std::int64_t const n = (days_before_year(other_year) + other->tm_.tm_yday) -
                                       (days_before_year(this_year) + tm_.tm_yday);
                bool const weeks = mark == day_of_week_in_month || mark == week_of_year ||
                                   mark == week_of_month;
                // Whole days are corrected first and then divided, which rounds towards zero: 13
                // days are 1 week.
                return to_int(corrected(*other, day, n) / (weeks ? 7 : 1));
            }
            case hour:
            // Hours and smaller units come from elapsed seconds, so a day with a daylight saving
            // change counts 23 or 25 hours.
            case hour_12: return to_int((other->time_ - time_) / 3600);
            case am_pm: return to_int((other->time_ - time_) / 43200);
            case minute: return to_int((other->time_ - time_) / 60);
            case second: return to_int(other->time_ - time_);
            default: throw std::invalid_argument("Invalid period_mark");
        }
    }

    // Keeps the time and recomputes the fields in the new zone. Edits that were not normalised are
    // overwritten. An empty name selects the local zone.
    void set_timezone(std::string const& tz) override {
        if (tz.empty()) {
            is_local_ = true;
            offset_ = 0;
        } else {
            is_local_ = false;
            // "GMT+2:30" gives 2 * 3600 + 30 * 60 = 9000. A name that does not start with GMT or
            // UTC gives 0 and so behaves as UTC.
            offset_ = parse_gmt_offset(tz);
        }
        std::tm out;
        broken_down(time_, out);
        // Copied before assign, because the copy may throw while the later swap cannot.
        std::string name = tz;
        assign(out);
        tz_.swap(name);
    }

    std::string get_timezone() const override { return tz_; }

    // Compares the zone and the first day of the week, not the time. A null pointer or another
    // calendar type gives false.
    bool same(abstract_calendar const* other) const override {
        auto const* g = dynamic_cast<gregorian_calendar const*>(other);
        return g && g->is_local_ == is_local_ && g->offset_ == offset_ && g->first_day_ == first_day_;
    }

private:
    struct limits {
        int current, minimum, least_maximum, actual_maximum, absolute_maximum;
    };

    // Day of week `d` (0 = Sunday) counted from the first day of the week.
    int local(int d) const { return (d - first_day_ + 7) % 7; }

    // The week of day index n whose day of week is wd; negative when the day
    // belongs to the last week of the period before.
    int week(int n, int wd) const {
        int const s = (local(wd) - n + 700) % 7;
        int const c = s < 4 ? n + s : n + s - 7;
        return c >= 0 ? c / 7 + 1 : -1;
    }

    // The weeks of a year of `days` days whose 1 January has local day of
    // week `jan1`: week 1 is the first week with at least four days in the
    // year, and the days before it belong to the last week of the year
    // before.
    static int weeks_in_year(int days, int jan1) {
        // The day index where week 1 starts, negative when it starts in the year before. For 365
        // days from a Thursday with Monday first, jan1 is 3 and first is -3; the next 1 January is
        // day 4, so next_first is 368 and the year has 371 / 7 = 53 weeks.
        int const first = jan1 < 4 ? -jan1 : 7 - jan1;
        int const next_jan1 = (jan1 + days) % 7;
        int const next_first = next_jan1 < 4 ? days - next_jan1 : days + 7 - next_jan1;
        return (next_first - first) / 7;
    }

    // The week of day index n (0-based day of year, day of week wd), counted
    // in the year the week belongs to: late December may be week 1 of the
    // next year, early January the last week of the year before.
    int year_week(int n, int wd, std::int64_t year) const {
        int const days = is_leap(year) ? 366 : 365;
        // Steps back n days to the weekday of 1 January. 700 is a multiple of 7 larger than any
        // day index, which keeps the dividend positive.
        int const jan1 = (local(wd) - n + 700) % 7;
        int const first = jan1 < 4 ? -jan1 : 7 - jan1;
        if (n < first) {
            int const before = is_leap(year - 1) ? 366 : 365;
            // Derives the weekday of the previous 1 January. For Friday 1 January 2021 with Monday
            // first, jan1 is 4 and 2020 had 366 days, so (4 - 2 + 7) % 7 = 2, a Wednesday, and the
            // result is week 53.
            return weeks_in_year(before, (jan1 - before % 7 + 7) % 7);
        }
        int const next_jan1 = (jan1 + days) % 7;
        // The last next_jan1 days share a week with the next 1 January. In 2019 with Monday first
        // next_jan1 is 2, so days 363 and 364, 30 and 31 December, are in week 1.
        if (next_jan1 < 4 && n >= days - next_jan1) return 1;
        return (n - first) / 7 + 1;
    }

    // Reads tm_ only, so both the current value and the maxima that depend on the month or year
    // ignore pending edits.
    limits limits_of(mark_t mark) const {
        std::int64_t const y = std::int64_t{tm_.tm_year} + 1900;
        int const mdays = days_in_month(y, tm_.tm_mon + 1);
        switch (mark) {
            case year:
            case extended_year: return {tm_.tm_year + 1900, 1970, 5883516, 5883516, 5883516};
            case month: return {tm_.tm_mon, 0, 11, 11, 11};
            case day: return {tm_.tm_mday, 1, 28, mdays, 31};
            case day_of_year: return {tm_.tm_yday + 1, 1, 365, is_leap(y) ? 366 : 365, 366};
            case day_of_week: return {tm_.tm_wday + 1, 1, 7, 7, 7};
            case day_of_week_in_month:
                // Days 1 to 7 are the first of their weekday, 8 to 14 the second. Only a February
                // of 28 days has no fifth.
                return {(tm_.tm_mday - 1) / 7 + 1, 1, 4, tm_.tm_mon == 1 && !is_leap(y) ? 4 : 5, 5};
            case day_of_week_local: return {local(tm_.tm_wday) + 1, 1, 7, 7, 7};
            case hour: return {tm_.tm_hour, 0, 23, 23, 23};
            case hour_12: return {tm_.tm_hour % 12, 0, 11, 11, 11};
            case am_pm: return {tm_.tm_hour > 11 ? 1 : 0, 0, 1, 1, 1};
            case minute: return {tm_.tm_min, 0, 59, 59, 59};
            case second: return {tm_.tm_sec, 0, 59, 59, 59};
            case week_of_year: {
                int const days = is_leap(y) ? 366 : 365;
                int const jan1 = (local(tm_.tm_wday) - tm_.tm_yday + 700) % 7;
                return {year_week(tm_.tm_yday, tm_.tm_wday, y), 1, 52, weeks_in_year(days, jan1), 53};
            }
            default: {  // week_of_month
                int const w = week(tm_.tm_mday, tm_.tm_wday);
                int const last_wday = (tm_.tm_wday + (mdays - tm_.tm_mday)) % 7;
                return {w < 0 ? 5 : w, 1, 4, week(mdays, last_wday), 5};
            }
        }
    }

    // n periods of `mark` from this calendar towards `other`, less the last
    // one when a clone moved by n overshoots it.
    std::int64_t corrected(gregorian_calendar const& other, mark_t mark, std::int64_t n) const {
        // From 10 March 2020 to 10 February 2021 the years differ by 1, but the clone moved by 1
        // reaches 10 March 2021, past the target, so the result is 0.
        if (n == 0) return 0;
        std::unique_ptr<gregorian_calendar> moved(clone());
        moved->adjust_value(mark, move, to_int(n));
        if (n > 0 && other.time_ < moved->time_) return n - 1;
        if (n < 0 && moved->time_ < other.time_) return n + 1;
        return n;
    }

    static int to_int(std::int64_t v) {
        if (v < INT_MIN || v > INT_MAX) throw date_time_error(out_of_range);
        return static_cast<int>(v);
    }

    // Unlike to_int it reports failure by its result, so that normalize can throw its own message.
    static bool narrow(std::int64_t v, int& out) {
        if (v < INT_MIN || v > INT_MAX) return false;
        out = static_cast<int>(v);
        return true;
    }

    // Years are read as int; refuse the few broken-down times whose year
    // would not fit.
    static bool representable(std::tm const& t) { return t.tm_year <= INT_MAX - 1900; }

    // The broken-down time of `t` in this calendar's zone; throws, changing
    // nothing, when the platform cannot convert it.
    void broken_down(std::int64_t t, std::tm& out) const {
        // The offset is 0 in the local zone, where localtime_r applies the zone itself.
        std::int64_t shifted = 0;
        if (__builtin_add_overflow(t, static_cast<std::int64_t>(offset_), &shifted))
            throw date_time_error(invalid_time_point);
        std::time_t const tt = shifted;
        bool const ok = is_local_ ? localtime_r(&tt, &out) != nullptr : gmtime_r(&tt, &out) != nullptr;
        if (!ok || !representable(out)) throw date_time_error(invalid_time_point);
    }

    // Brings tm_ and pending_ back into step. time_ is not touched; the caller has to set it to
    // match.
    void assign(std::tm const& t) {
        tm_ = t;
        pending_ = pending_of(t);
        normalized_ = true;
    }

    int first_day_;  // 0 = Sunday
    std::int64_t time_;
    std::tm tm_{};               // what reads see: the last normalised state
    pending_fields pending_{};   // what writes change
    bool normalized_ = true;
    bool is_local_ = true;
    int offset_ = 0;             // seconds east of UTC; 0 in the local zone
    std::string tz_;
};

// Keeps the territory so that each calendar it creates gets that territory's first day of the
// week. The caller owns the calendar returned.
class gregorian_facet final : public calendar_facet {
public:
    explicit gregorian_facet(std::string const& territory) : calendar_facet(0), territory_(territory) {}
    abstract_calendar* create_calendar() const override { return new gregorian_calendar(territory_); }

private:
    std::string territory_;
};

}  // namespace

// Returns a copy of base whose calendar facet is the new one; base itself is unchanged. The locale
// takes over the facet, so nothing is deleted here.
std::locale install_gregorian_calendar(std::locale const& base, std::string const& territory) {
    return std::locale(base, new gregorian_facet(territory));
}

}  // namespace quelm::locale::util
