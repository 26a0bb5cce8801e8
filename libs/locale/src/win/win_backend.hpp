#pragma once

// The backend over the national-language calls (internal to the library).
//
// Every facet addresses the calls by the locale's LCID, which the backend
// looks up for UTF-8 locales only; LCID 0 (an unknown locale or another
// encoding) makes the collation, formatting and parsing facets the classic
// ones. Narrow text is UTF-8, wide text UTF-32; the calls see UTF-16.

#include <cstdint>
#include <ctime>
#include <locale>
#include <string>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/conversion.hpp>
#include <quelm/locale/localization_backend.hpp>
#include <quelm/win32/nls.hpp>

namespace quelm::locale::impl_win {

using lcid_t = std::uint32_t;

// The facet creators, one per category; any type but narrow or wide gives a
// copy of the base.
std::locale make_collation_facets(std::locale const& base, lcid_t lcid, char_facet_t type);
std::locale make_conversion_facets(std::locale const& base, lcid_t lcid, char_facet_t type);
std::locale make_formatting_facets(std::locale const& base, lcid_t lcid, char_facet_t type);
std::locale make_parsing_facets(std::locale const& base, lcid_t lcid, char_facet_t type);

// Collation by CompareStringW and LCMapStringW with the flags of `level`.
// Texts longer than INT_MAX UTF-16 units throw std::length_error. Should the
// system fail a comparison, the texts order by their UTF-16 units and their
// keys are those units, two bytes each, high byte first: an order either way.
std::uint32_t compare_flags(collate_level level);
// -1, 0 or 1.
int compare_at_level(collate_level level, char const* b1, char const* e1, char const* b2,
                     char const* e2, lcid_t lcid);
int compare_at_level(collate_level level, std::u16string const& a, std::u16string const& b,
                     lcid_t lcid);
// The sort key as bytes, in the order keys compare: memcmp, then length.
std::string sort_key_at_level(collate_level level, std::u16string const& text, lcid_t lcid);
// The PJW/ELF hash of `size` bytes.
std::uint32_t pjw_hash(unsigned char const* bytes, std::size_t size);

// LCMapStringW with the two-call size protocol; empty when the call fails.
// With LCMAP_SORTKEY the result holds the key's bytes two to a unit, the
// first byte in the low half, then zero units up to the byte count.
std::u16string lcmap(std::uint32_t flags, std::u16string const& text, lcid_t lcid);
// FoldStringW with the map flags of `form` (any value not 0-3: NFC).
std::u16string fold_normalize(int form, std::u16string const& text);
// The case mapping or normalisation of `how` (to_title and unknown kinds:
// the text unchanged).
std::u16string convert_utf16(converter_base::conversion_type how, std::u16string const& text,
                             int flags, lcid_t lcid);

// What LOCALE_STHOUSAND, LOCALE_SDECIMAL and LOCALE_SGROUPING say.
struct win_number_info {
    std::u16string thousands_sep;
    std::u16string decimal_point = u".";
    std::string grouping;
};
win_number_info number_info_of(lcid_t lcid);
// The numpunct grouping of a grouping text such as "3;0" or "3;2;0": a digit
// 1-9 is a group, '0' makes the last group repeat; without it the grouping
// ends after the listed groups (a final byte 0x80, negative as a char).
std::string grouping_from_text(std::u16string const& text);

// The punctuation the numpunct of each character type holds: a separator
// that is not one character (none, or U+202F as three UTF-8 bytes) ends
// grouping, a decimal point that is not one character becomes '.'. Narrow
// text is UTF-8, and a narrow U+00A0 separator becomes a space.
template <class CharT>
struct punctuation {
    std::basic_string<CharT> decimal_point;
    std::basic_string<CharT> thousands_sep;
    std::string grouping;
};
punctuation<char> narrow_punctuation(win_number_info const& info);
punctuation<wchar_t> wide_punctuation(win_number_info const& info);

// One strftime conversion as the locale writes it; empty for letters it has
// no picture for and for times the calls reject.
std::u16string strftime_letter_text(char letter, std::tm const& time, lcid_t lcid);
std::u16string date_text(char16_t const* picture, win32::SYSTEMTIME const& time, lcid_t lcid);
std::u16string time_text(char16_t const* picture, win32::SYSTEMTIME const& time, lcid_t lcid);
// An amount of the locale's currency; empty for values without a decimal
// text (infinities, NaN).
std::u16string currency_text(double value, lcid_t lcid);
// The decimal text currency_text hands the system: fixed notation, the
// shortest that reads back as `value`.
std::u16string currency_value_text(double value);

}  // namespace quelm::locale::impl_win
