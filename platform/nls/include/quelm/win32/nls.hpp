#pragma once

// National-language services: locale identifiers (LCIDs), locale data,
// collation, case mapping, normalisation and date, time and currency
// formatting, answered from ICU and from a constant table of locales.
//
//   std::array<char16_t, 16> buf{};
//   int n = GetLocaleInfoW(0x0407, LOCALE_STHOUSAND, buf.data(), 16);  // "." and its NUL
//   int r = CompareStringW(0x0409, NORM_IGNORECASE, u"a", -1, u"A", -1);  // CSTR_EQUAL
//
// Text is UTF-16 in `char16_t` units (here `wchar_t` is UTF-32, so the
// layer's WCHAR is not the unit of these calls). Every text call keeps the
// Windows size protocol:
//   - a source length of -1 means "up to and including the NUL", and the
//     output then ends in a NUL too; an explicit length covers exactly that
//     many units and the output is not NUL-terminated;
//   - an output size of 0 returns the size needed (in units, or in bytes for
//     sort keys) and writes nothing; the output pointer may then be null;
//   - an output that is too small returns 0 with ERROR_INSUFFICIENT_BUFFER
//     (nothing is promised about what was written);
//   - a negative size, a null pointer with a size, or an unknown LCID returns
//     0 with ERROR_INVALID_PARAMETER; a flag the call does not take returns 0
//     with ERROR_INVALID_FLAGS.
// The calls set the last error only when they fail.
//
// Locales. The installed locales are the rows of `locale_registry()`. LCID 0
// (LOCALE_NEUTRAL) and 0x007F (LOCALE_INVARIANT) are the invariant locale:
// ICU's root data, code pages 1252/437, names "Invariant Language" /
// "Invariant Country", ISO names "iv" / "IV"; it is not enumerated.
// LOCALE_USER_DEFAULT (0x400) and LOCALE_SYSTEM_DEFAULT (0x800) are the
// locale named by LC_ALL, else LC_CTYPE, else LANG (the first that is set and
// not empty); when none is set, or it names no table row (language_COUNTRY,
// else the bare language), those LCIDs are unknown. An LCID's sort bits are
// part of the identifier: 0x040A and 0x0C0A are different rows.
//
// Fidelity. Collation weights, casing, normalisation, names and default
// formats are ICU's (CLDR's), not Windows': tests may rely on relations (a
// versus A per strength, compare and sort key agreeing) but not on Windows'
// exact text. The flag-0 comparison is a string sort; Windows' "word sort"
// that nearly ignores hyphens and apostrophes is not reproduced. MAP_FOLDCZONE
// applies all Unicode compatibility mappings (NFKC), not only the
// compatibility zone.
//
// Thread safety: every call may run on any number of threads at once.

#include <cstddef>

#include <quelm/win32/config.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/types.hpp>

// Marks what libquelm_platform_nls exports.
#define QUELM_PLATFORM_NLS_DECL __attribute__((visibility("default")))

namespace quelm::win32 {

using LCID = DWORD;
using LCTYPE = DWORD;
using LOCALE_ENUMPROCA = BOOL (*)(LPSTR);

inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// EnumSystemLocalesA flags.
inline constexpr DWORD LCID_INSTALLED = 0x1;
inline constexpr DWORD LCID_SUPPORTED = 0x2;

// GetLocaleInfoA/W types.
inline constexpr LCTYPE LOCALE_IDEFAULTCODEPAGE = 0x000B;      // OEM code page, decimal text
inline constexpr LCTYPE LOCALE_SDECIMAL = 0x000E;
inline constexpr LCTYPE LOCALE_STHOUSAND = 0x000F;
inline constexpr LCTYPE LOCALE_SGROUPING = 0x0010;             // "3;0", "3;2;0", "0"
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x005A;
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr LCTYPE LOCALE_SENGLISHLANGUAGENAME = 0x1001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x1002;
inline constexpr LCTYPE LOCALE_SENGLISHCOUNTRYNAME = 0x1002;
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;  // decimal text; "0": Unicode only
inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;    // accepted by every call; no effect

// CompareStringW results.
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// Comparison and sort-key flags.
inline constexpr DWORD NORM_IGNORECASE = 0x00000001;
inline constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
inline constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
inline constexpr DWORD SORT_STRINGSORT = 0x00001000;

// LCMapStringW flags.
inline constexpr DWORD LCMAP_LOWERCASE = 0x00000100;
inline constexpr DWORD LCMAP_UPPERCASE = 0x00000200;
inline constexpr DWORD LCMAP_SORTKEY = 0x00000400;
inline constexpr DWORD LCMAP_LINGUISTIC_CASING = 0x01000000;

// FoldStringW flags.
inline constexpr DWORD MAP_FOLDCZONE = 0x00000010;
inline constexpr DWORD MAP_PRECOMPOSED = 0x00000020;
inline constexpr DWORD MAP_COMPOSITE = 0x00000040;

// A calendar date and time of day. wDayOfWeek is 0 for Sunday; the
// formatting calls compute it from the date and ignore the stored value.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// A custom currency layout. Not supported here: callers pass null.
struct CURRENCYFMTW;

// One installed locale. `icu_id` names the ICU locale whose data answers for
// it; the ISO and English names are what GetLocaleInfoA/W return.
struct locale_registry_entry {
    LCID lcid;
    char const* icu_id;
    char const* iso639;            // lower case, e.g. "de"
    char const* iso3166;           // upper case, e.g. "DE"
    char const* english_language;  // e.g. "German"
    char const* english_country;   // e.g. "Germany"
    UINT ansi_code_page;           // 0: the locale has no ANSI code page
    UINT oem_code_page;            // 1: the locale has no OEM code page
};

struct locale_registry_range {
    locale_registry_entry const* first;
    locale_registry_entry const* last;
    locale_registry_entry const* begin() const noexcept { return first; }
    locale_registry_entry const* end() const noexcept { return last; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(last - first); }
};

// Every installed locale, in ascending LCID order. Constant for the process.
QUELM_PLATFORM_NLS_DECL locale_registry_range locale_registry() noexcept;

// The row of `lcid`, after resolving LOCALE_USER_DEFAULT and
// LOCALE_SYSTEM_DEFAULT; the invariant row for 0 and 0x007F; null when the
// LCID is unknown.
QUELM_PLATFORM_NLS_DECL locale_registry_entry const* find_locale(LCID lcid) noexcept;

// Calls `proc` once per installed locale, in ascending LCID order, with the
// LCID as 8 upper-case hexadecimal digits ("00000409"); stops when `proc`
// returns FALSE. TRUE when the walk ran (stopped early or not); FALSE with
// ERROR_INVALID_PARAMETER for a null `proc`, ERROR_INVALID_FLAGS unless
// `flags` is LCID_INSTALLED or LCID_SUPPORTED.
QUELM_PLATFORM_NLS_DECL BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA proc, DWORD flags);

// Writes the locale datum `type` (LOCALE_NOUSEROVERRIDE may be or-ed in) as
// NUL-terminated text; returns its length with the NUL, in units. The data:
// the ISO and English names and the code pages of the locale's row, and the
// decimal point, thousands separator and grouping of ICU's number format for
// the locale ("3;0" for groups of three, "3;2;0" for three then twos, "0" for
// none); a separator longer than 3 units is cut to 3, as Windows' 4-unit
// limit asks. Unknown `type`: 0 with ERROR_INVALID_FLAGS. The A form gives
// UTF-8.
QUELM_PLATFORM_NLS_DECL int GetLocaleInfoA(LCID lcid, LCTYPE type, LPSTR data, int size) noexcept;
QUELM_PLATFORM_NLS_DECL int GetLocaleInfoW(LCID lcid, LCTYPE type, char16_t* data, int size) noexcept;

// Compares two texts by the locale's collation: CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN; 0 on failure. Flags: none (case, accents and symbols
// all count; canonically equivalent texts compare equal), NORM_IGNORECASE, NORM_IGNORENONSPACE (accents), NORM_IGNORESYMBOLS
// (punctuation, spaces and symbols), SORT_STRINGSORT (accepted; it is the
// only sort), LOCALE_NOUSEROVERRIDE; any other flag is ERROR_INVALID_FLAGS.
// A null text with a non-zero length, or a length below -1, is
// ERROR_INVALID_PARAMETER. Never fails for a known LCID and valid arguments.
QUELM_PLATFORM_NLS_DECL int CompareStringW(LCID lcid, DWORD flags, char16_t const* text1, int length1,
                                           char16_t const* text2, int length2) noexcept;

// Maps text by `flags`:
//   - LCMAP_SORTKEY, with any of the CompareStringW flags: the sort key of
//     the text, as bytes, from the same collation CompareStringW uses with
//     those flags, so that comparing two keys bytewise (memcmp, then length)
//     orders like CompareStringW. The key ends in a 0 byte. `destination` is
//     a byte buffer here and sizes are counted in bytes; a source length of
//     -1 does not add a NUL beyond the key's own 0.
//   - LCMAP_UPPERCASE or LCMAP_LOWERCASE: per-code-point simple case mapping
//     (the length never changes; U+00DF stays U+00DF). With
//     LCMAP_LINGUISTIC_CASING the Turkish and Azerbaijani rules for i, I,
//     U+0130 and U+0131 apply to those locales; without it no locale rules
//     apply (U+0130 lowers to i).
// Any other combination is ERROR_INVALID_FLAGS. Source and destination must
// not overlap.
QUELM_PLATFORM_NLS_DECL int LCMapStringW(LCID lcid, DWORD flags, char16_t const* source, int source_length,
                                         char16_t* destination, int destination_size) noexcept;

// Normalises text: MAP_PRECOMPOSED to NFC, MAP_COMPOSITE to NFD,
// MAP_FOLDCZONE to NFKC, MAP_FOLDCZONE | MAP_COMPOSITE to NFKD
// (MAP_FOLDCZONE | MAP_PRECOMPOSED is NFKC too). PRECOMPOSED with COMPOSITE,
// no flag, or any other flag: ERROR_INVALID_FLAGS. An unpaired surrogate is
// kept as it is. A source length of 0 is ERROR_INVALID_PARAMETER.
QUELM_PLATFORM_NLS_DECL int FoldStringW(DWORD flags, char16_t const* source, int source_length,
                                        char16_t* destination, int destination_size) noexcept;

// Dates and times are Gregorian in every locale (the Thai locale's Buddhist
// years are not used); default formats come from ICU.
//
// Formats the date of `time` (null: the current local date) by `picture`,
// or by the locale's short date format when `picture` is null. Flags must be
// 0 or LOCALE_NOUSEROVERRIDE. The date must be valid: year 1601-30827, month
// 1-12, day within the month; else ERROR_INVALID_PARAMETER. The time fields
// are ignored.
//
// Picture: d and dd (day), ddd and dddd (abbreviated and full weekday name),
// M and MM (month), MMM and MMMM (abbreviated and full month name; the form
// used inside a date when the picture has a day number, d or dd, else the
// standalone form),
// y (year of the century without a leading zero), yy, yyyy (a run of 3 y is
// yy, 5 or more is yyyy), g and gg (the era name). Text in single quotes is
// copied, '' inside quotes or outside gives one quote, an unterminated quote
// runs to the end. Every other character is copied. Longer runs of d or M
// act as the longest form.
QUELM_PLATFORM_NLS_DECL int GetDateFormatW(LCID lcid, DWORD flags, SYSTEMTIME const* time,
                                           char16_t const* picture, char16_t* destination,
                                           int destination_size) noexcept;

// Formats the time of `time` (null: the current local time) by `picture`, or
// by the locale's medium time format when `picture` is null. Flags must be 0
// or LOCALE_NOUSEROVERRIDE. The time must be valid: hour < 24, minute < 60,
// second < 60, milliseconds < 1000; else ERROR_INVALID_PARAMETER. The date
// fields are ignored.
//
// Picture: h and hh (12-hour clock), H and HH (24-hour), m and mm, s and ss,
// t (the first character of the AM/PM marker) and tt (the whole marker).
// Quotes and other characters as for GetDateFormatW; longer runs act as the
// two-letter form.
QUELM_PLATFORM_NLS_DECL int GetTimeFormatW(LCID lcid, DWORD flags, SYSTEMTIME const* time,
                                           char16_t const* picture, char16_t* destination,
                                           int destination_size) noexcept;

// Formats a decimal value as an amount of the locale's currency, rounded
// half away from zero to the currency's digits. `value` is NUL-terminated
// text of the form -?[0-9]*(\.[0-9]*)? with at least one digit (no exponent,
// no spaces, no '+'); anything else is ERROR_INVALID_PARAMETER. Flags must be
// 0 or LOCALE_NOUSEROVERRIDE; `format` must be null (ERROR_INVALID_PARAMETER
// otherwise).
QUELM_PLATFORM_NLS_DECL int GetCurrencyFormatW(LCID lcid, DWORD flags, char16_t const* value,
                                               CURRENCYFMTW const* format, char16_t* destination,
                                               int destination_size) noexcept;

}  // namespace quelm::win32
