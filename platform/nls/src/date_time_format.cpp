/*
 * Formats the date or the time of a SYSTEMTIME, either by expanding a picture run by run or
 * through ICU's default format for the locale. Both public calls go through format_date_or_time,
 * which validates, builds the text and delivers it with its NUL. Validation has to come first,
 * because picture expansion indexes the month names without a check of its own. Picture names are
 * built once per locale and shared between threads, while ICU formats are kept per thread.
 */
#include <array>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

using nls_detail::fail;

std::u16string to_u16(icu::UnicodeString const& s) {
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// ICU data of the Gregorian calendar, whatever calendar the locale prefers:
// SYSTEMTIME fields are Gregorian.
icu::Locale gregorian_locale(locale_registry_entry const& row) {
    icu::Locale locale = nls_detail::icu_locale_of(row);
    UErrorCode status = U_ZERO_ERROR;
    // Without this keyword the Thai locale would count Buddhist years, giving 2567 for 2024.
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

// The names a picture can ask for, built once per locale.
struct calendar_names {
    // The indexes of 0 or 1 let a test such as `run >= 4` pick the form directly. A name that ICU
    // does not supply stays empty and adds nothing to the output.
    std::u16string months[2][2][12];  // [standalone][wide][month]
    std::u16string weekdays[2][7];    // [wide][Sunday first]
    std::u16string era;               // the current era, abbreviated
    std::u16string markers[2];        // AM, PM
};

// Copies up to `wanted` names starting at `first`, and leaves the rest of `out` untouched when
// ICU's array is shorter.
void copy_names(icu::UnicodeString const* names, int32_t count, int32_t first, std::u16string* out, int wanted) {
    for (int i = 0; i < wanted; ++i)
        if (first + i < count) out[i] = to_u16(names[first + i]);
}

// Returns an object or throws, never null: names_of dereferences the result without a check.
std::unique_ptr<calendar_names> make_names(locale_registry_entry const& row) {
    auto names = std::make_unique<calendar_names>();
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols const symbols(gregorian_locale(row), status);
    if (U_FAILURE(status)) return names;  // empty names rather than no answer
    using symbols_t = icu::DateFormatSymbols;
    for (int standalone = 0; standalone < 2; ++standalone)
        for (int wide = 0; wide < 2; ++wide) {
            int32_t count = 0;
            icu::UnicodeString const* months =
                symbols.getMonths(count, standalone ? symbols_t::STANDALONE : symbols_t::FORMAT,
                                  wide ? symbols_t::WIDE : symbols_t::ABBREVIATED);
            copy_names(months, count, 0, names->months[standalone][wide], 12);
        }
    for (int wide = 0; wide < 2; ++wide) {
        int32_t count = 0;
        icu::UnicodeString const* days =
            symbols.getWeekdays(count, symbols_t::FORMAT, wide ? symbols_t::WIDE : symbols_t::ABBREVIATED);
        copy_names(days, count, 1, names->weekdays[wide], 7);  // ICU counts days from 1
    }
    int32_t count = 0;
    icu::UnicodeString const* eras = symbols.getEras(count);
    // Entry 0 is the era before year 1 and entry 1 the current one, the only era a valid date can
    // fall in.
    if (count >= 2) names->era = to_u16(eras[1]);
    icu::UnicodeString const* markers = symbols.getAmPmStrings(count);
    copy_names(markers, count, 0, names->markers, 2);
    return names;
}

calendar_names const& names_of(locale_registry_entry const& row) {
    static std::array<std::atomic<calendar_names const*>, nls_detail::max_rows> cache{};
    static std::mutex build;
    return *nls_detail::built_once(cache[nls_detail::row_index(row)], build, [&] { return make_names(row); });
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
long long days_from_civil(int y, unsigned m, unsigned d) noexcept {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years. Dates that passed
    // valid_date never need it.
    int const era = (y >= 0 ? y : y - 399) / 400;
    unsigned const yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11; the unsigned sum wraps back to the right value.
    // The formula then gives the days before the month: 31 for April, 61 for May.
    unsigned const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year cycle has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself the year is 1969, so era is 4, yoe 369, doy 306 and doe 135080: 584388 +
    // 135080 - 719468 = 0.
    return static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
}

bool leap_year(unsigned y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool valid_date(SYSTEMTIME const& t) noexcept {
    static constexpr unsigned char month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before the next line uses it as an index.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
    // 2000-02-29 passes, while 1900-02-29 fails because 1900 is not a leap year.
    unsigned const last = month_days[t.wMonth - 1] + (t.wMonth == 2 && leap_year(t.wYear) ? 1 : 0);
    return t.wDay <= last;
}

bool valid_time(SYSTEMTIME const& t) noexcept {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Reads the clock once, so that the date, the time and the milliseconds all belong to the same
// instant.
SYSTEMTIME local_now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields{};
    ::localtime_r(&now.tv_sec, &fields);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(fields.tm_year + 1900);
    t.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    t.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    t.wDay = static_cast<WORD>(fields.tm_mday);
    t.wHour = static_cast<WORD>(fields.tm_hour);
    t.wMinute = static_cast<WORD>(fields.tm_min);
    t.wSecond = static_cast<WORD>(fields.tm_sec);
    // The division truncates, so the result stays within 0 to 999.
    t.wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
    return t;
}

// Digits are collected lowest first and written out in reverse. The do loop gives 0 one digit, and
// padding turns 7 with two digits into "07". `min_digits` must not exceed the 12 units of the
// buffer.
void append_number(std::u16string& out, unsigned value, int min_digits) {
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; n < min_digits; ++n) digits[n] = u'0';
    while (n > 0) out += digits[--n];
}

void append_first_character(std::u16string& out, std::u16string const& text) {
    if (text.empty()) return;
    // A leading surrogate takes its partner along, so a character outside the basic plane is not
    // cut in half.
    std::size_t const units = text.size() >= 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF ? 2 : 1;
    out.append(text, 0, units);
}

enum class picture_kind { date, time };

// True when the picture has a day number (d or dd) outside quotes: month
// names then take the form used inside a date.
bool has_day_number(std::u16string_view picture) noexcept {
    // A doubled quote flips this state twice and so leaves it unchanged, which matches how
    // expand_picture reads it both inside and outside quotes.
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size();) {
        char16_t const c = picture[i];
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        // Three or more d's ask for a weekday name and do not count: "d MMMM" qualifies, "dddd
        // MMMM" does not.
        if (!quoted && c == u'd' && run <= 2) return true;
        i += run;
    }
    return false;
}

// Expands a Windows date or time picture. Letters of the other kind are
// copied like any other character.
std::u16string expand_picture(std::u16string_view picture, picture_kind kind, SYSTEMTIME const& t,
                              calendar_names const& names) {
    std::u16string out;
    // Decided over the whole picture beforehand, because the day may come after the month, as in
    // "MMMM d".
    bool const genitive = kind == picture_kind::date && has_day_number(picture);
    std::size_t i = 0;
    while (i < picture.size()) {
        char16_t const c = picture[i];
        if (c == u'\'') {
            if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
                continue;
            }
            // Copies up to the closing quote, or to the end if there is none. A doubled quote adds
            // one quote and skips both, so 'o''clock' gives o'clock. The closing quote is stepped
            // over by hand because `break` bypasses the loop's own increment.
            for (++i; i < picture.size(); ++i) {
                if (picture[i] != u'\'') {
                    out += picture[i];
                } else if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                    out += u'\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        // No answer can be longer than an int counts: stop before building
        // one from a huge picture.
        if (out.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("picture");
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        i += run;
        if (kind == picture_kind::date) {
            // Here `continue` means the run has been handled, while `break` leaves only the switch
            // and falls through to the literal copy at the bottom of the loop.
            switch (c) {
                case u'd':
                    if (run <= 2) {
                        append_number(out, t.wDay, static_cast<int>(run));
                    } else {
                        long long const days = days_from_civil(t.wYear, t.wMonth, t.wDay);
                        // The remainder is negative before 1970. Adding 11, which is 4 for
                        // Thursday plus 7, keeps the sum positive: day 0 gives 4, and day -1 gives
                        // 10 % 7 = 3, a Wednesday.
                        int const weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
                        out += names.weekdays[run >= 4][weekday];
                    }
                    continue;
                case u'M':
                    if (run <= 2) append_number(out, t.wMonth, static_cast<int>(run));
                    else out += names.months[genitive ? 0 : 1][run >= 4][t.wMonth - 1];
                    continue;
                case u'y':
                    // For 2005, y gives "5", yy and yyy give "05", and yyyy gives "2005". Years
                    // above 9999 print all five digits.
                    if (run == 1) append_number(out, t.wYear % 100u, 1);
                    else if (run <= 3) append_number(out, t.wYear % 100u, 2);
                    else append_number(out, t.wYear, 1);
                    continue;
                case u'g': out += names.era; continue;
                default: break;
            }
        } else {
            int const digits = run >= 2 ? 2 : 1;
            switch (c) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                case u'h': append_number(out, t.wHour % 12 == 0 ? 12u : t.wHour % 12u, digits); continue;
                case u'H': append_number(out, t.wHour, digits); continue;
                case u'm': append_number(out, t.wMinute, digits); continue;
                case u's': append_number(out, t.wSecond, digits); continue;
                case u't': {
                    std::u16string const& marker = names.markers[t.wHour >= 12 ? 1 : 0];
                    if (run >= 2) out += marker;
                    else append_first_character(out, marker);
                    continue;
                }
                default: break;
            }
        }
        out.append(run, c);
    }
    return out;
}

// The locale's default date (short) and time (medium) formats, one of each
// per thread and locale: ICU date formats are not safe to share.
std::u16string default_text(locale_registry_entry const& row, picture_kind kind, SYSTEMTIME const& t) {
    // Each row has two neighbouring slots, the date format at the even index and the time format
    // at the odd one: row 3 uses 6 and 7.
    auto* entry = nls_detail::thread_table_entry<icu::DateFormat, nls_detail::max_rows * 2>(
        nls_detail::row_index(row) * 2 + (kind == picture_kind::time ? 1 : 0));
    if (entry == nullptr) return {};
    auto& format = *entry;
    if (!format) {
        icu::Locale const locale = gregorian_locale(row);
        format.reset(kind == picture_kind::date
                         ? icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)
                         : icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
        if (!format) return {};
        // The fields are turned into milliseconds as if they were GMT, so the format must read
        // them back as GMT; a local zone would shift the hour and perhaps the day. The format
        // takes ownership of the zone, hence the clone of ICU's shared one.
        format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    }
    // The fields the call ignores never enter the sum: a date is formatted at midnight and a time
    // on day 0.
    double const day = kind == picture_kind::date ? static_cast<double>(days_from_civil(t.wYear, t.wMonth, t.wDay))
                                                  : 0.0;
    // 01:02:03.004 gives 3723004.
    double const ms = kind == picture_kind::time
                          ? ((t.wHour * 60.0 + t.wMinute) * 60.0 + t.wSecond) * 1000.0 + t.wMilliseconds
                          : 0.0;
    icu::UnicodeString text;
    // The largest valid date stays far below 2^53 milliseconds, so the double is exact. ICU's
    // calendar changes from Julian to Gregorian in 1582, before the earliest valid year, so its
    // dates agree with days_from_civil.
    format->format(day * 86400000.0 + ms, text);
    return to_u16(text);
}

int format_date_or_time(picture_kind kind, LCID lcid, DWORD flags, SYSTEMTIME const* time,
                        char16_t const* picture, char16_t* destination, int destination_size) noexcept {
    if (!nls_detail::valid_output(destination, destination_size)) return fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~LOCALE_NOUSEROVERRIDE) != 0) return fail(ERROR_INVALID_FLAGS);
    locale_registry_entry const* row = find_locale(lcid);
    if (row == nullptr) return fail(ERROR_INVALID_PARAMETER);
    SYSTEMTIME const t = time != nullptr ? *time : local_now();
    // Only the half being formatted is checked, so a time call accepts a SYSTEMTIME whose date is
    // all zeros.
    if (kind == picture_kind::date ? !valid_date(t) : !valid_time(t)) return fail(ERROR_INVALID_PARAMETER);
    std::u16string text;
    try {
        // An empty picture is not the same as a null one: it gives an empty text instead of the
        // locale's default.
        if (picture != nullptr) text = expand_picture(picture, kind, t, names_of(*row));
        else text = default_text(*row, kind, t);
    } catch (std::length_error const&) {
        // An answer too long for an int could not fit any buffer a caller can describe, so it is
        // reported as a buffer that is too small.
        return fail(ERROR_INSUFFICIENT_BUFFER);
    } catch (std::bad_alloc const&) {
        return fail(ERROR_OUTOFMEMORY);
    }
    // The extra unit is the NUL that c_str() guarantees after the text.
    return nls_detail::deliver(std::u16string_view(text.c_str(), text.size() + 1), destination, destination_size);
}

}  // namespace

// For 2024-02-05 in US English, "ddd, d MMM yy" gives "Mon, 5 Feb 24", which is 14 units with the
// NUL.
int GetDateFormatW(LCID lcid, DWORD flags, SYSTEMTIME const* time, char16_t const* picture, char16_t* destination,
                   int destination_size) noexcept {
    return format_date_or_time(picture_kind::date, lcid, flags, time, picture, destination, destination_size);
}

// For 15:04:05 in US English, "h:mm tt" gives "3:04 PM", which is 8 units with the NUL.
int GetTimeFormatW(LCID lcid, DWORD flags, SYSTEMTIME const* time, char16_t const* picture, char16_t* destination,
                   int destination_size) noexcept {
    return format_date_or_time(picture_kind::time, lcid, flags, time, picture, destination, destination_size);
}

}  // namespace quelm::win32
