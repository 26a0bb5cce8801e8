// Scanner of the hexadecimal road and of the long double / __float128 road.

#include "parse_float_text.hpp"

#include <quelm/charconv/detail/from_chars_signed_integer.hpp>


namespace quelm::charconv::detail {
namespace {

// Reads one number from the start of a character range and splits it into sign, significand and
// exponent, without rounding to a floating type. parse_float_text starts from a result that says
// invalid_argument at first, and sets ptr and ec only once the number is accepted, so its early
// returns report failure. Words beginning with i or n go to special_value, which marks infinity
// and NaN in ec.
char to_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches the lower-case `word` case-insensitively at p; returns how many of
// its characters matched before a mismatch or the end.
std::ptrdiff_t match_word(char const* p, char const* last, char const* word) noexcept {
    std::ptrdiff_t n = 0;
    while (word[n] && p + n < last && to_lower(p[n]) == word[n]) ++n;
    return n;
}

bool is_nan_payload_char(char c) noexcept {
    return digit_value(c) < 36 || c == '_';
}

// An exponent beyond this saturates. It exceeds every exponent a text's own
// digits could compensate for, so that saturation never changes a result.
constexpr std::int64_t saturated_exponent = 10'000'000'000'000'000;

template <class Uint>
parsed_float_text<Uint> special_value(parsed_float_text<Uint> r, char const* p,
                                      char const* last) noexcept {
    if (to_lower(*p) == 'i') {
        std::ptrdiff_t n = match_word(p, last, "inf");
        r.ptr = p + n;
        if (n == 3) r.ec = std::errc::value_too_large;
        // After a partial match such as "inx", ec still holds the invalid_argument set by
        // parse_float_text, and ptr stands after "in".
        return r;
    }
    std::ptrdiff_t n = match_word(p, last, "nan");
    r.ptr = p + n;
    if (n != 3) return r;
    p += 3;
    r.ec = std::errc::not_supported;
    if (p == last || *p != '(') return r;
    ++p;
    // Nothing may be read at last, so the end of the range is represented by a null character,
    // which fails the test below.
    char kind = p == last ? '\0' : to_lower(*p);
    if (kind != 's' && kind != 'i') {
        r.ptr = p;
        r.ec = std::errc::invalid_argument;
        return r;
    }
    // The first letter alone decides: nan(snan) is signalling, nan(ind) is quiet.
    r.signalling = kind == 's';
    r.ptr = p;  // an unclosed parenthesis ends the number after "nan("
    char const* q = p;
    while (q != last && is_nan_payload_char(*q)) ++q;
    if (q != last && *q == ')') r.ptr = q + 1;
    return r;
}

}  // namespace

template <class Uint>
parsed_float_text<Uint> parse_float_text(char const* first, char const* last,
                                         chars_format fmt) noexcept {
    parsed_float_text<Uint> r{first, std::errc::invalid_argument, false, false, false, 0, 0};
    if (last <= first) return r;
    char const* p = first;
    if (*p == '-') {
        r.negative = true;
        ++p;
        if (p == last) return r;
    }
    char lead = to_lower(*p);
    // Neither letter is a digit in base 10 or 16, so this test takes no number away from the loop
    // below.
    if (lead == 'i' || lead == 'n') return special_value(r, p, last);

    bool const hex = fmt == chars_format::hex;
    unsigned const base = hex ? 16 : 10;
    constexpr int width = static_cast<int>(sizeof(Uint) * 8);
    constexpr int kept_limit = width == 64 ? 20 : 39;
    int const unchecked = unchecked_digit_count(width, base);
    Uint const max = static_cast<Uint>(~Uint{0});

    Uint significand = 0;
    int kept = 0;
    // Moves the point back to where the text had it: 0.05 gives significand 5 and shift -2.
    std::int64_t digit_shift = 0;  // in digits of the base
    bool inexact = false;
    bool any_digit = false;
    bool seen_point = false;
    for (; p != last; ++p) {
        unsigned d = digit_value(*p);
        if (d >= base) {
            if (*p == '.' && !seen_point) {
                seen_point = true;
                continue;
            }
            break;
        }
        any_digit = true;
        if (significand == 0 && d == 0) {
            // A leading zero only moves the point.
            if (seen_point) --digit_shift;
        } else if (kept < kept_limit &&
                   (kept < unchecked || significand <= (max - d) / base)) {
            significand = significand * base + d;
            ++kept;
            if (seen_point) --digit_shift;
        } else {
            // A dropped digit before the point still scales the value by the base; one after the
            // point does not. Hexadecimal 1 followed by sixteen zeros keeps 16 digits in 64 bits,
            // with shift 1: 2^60 x 2^4 = 2^64.
            if (!seen_point) ++digit_shift;
            inexact |= d != 0;
        }
    }
    // A text such as "." or "-." ends here, with ptr still at first.
    if (!any_digit) return r;

    std::int64_t written = 0;
    char const exponent_char = hex ? 'p' : 'e';
    bool const allows_exponent = hex || (static_cast<unsigned>(fmt) & 1u) != 0;
    bool const requires_exponent = !hex && fmt == chars_format::scientific;
    if (p != last && to_lower(*p) == exponent_char) {
        if (!allows_exponent) return r;
        ++p;
        bool negative_exponent = false;
        if (p != last && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        // The test comes before the multiplication, so written stays below 10^17 and cannot
        // overflow. Further exponent digits are still consumed, which puts ptr after them.
        for (; p != last && is_decimal_digit(*p); ++p)
            if (written < saturated_exponent) written = written * 10 + (*p - '0');
        if (negative_exponent) written = -written;
    } else if (requires_exponent) {
        return r;
    }

    r.ptr = p;
    r.ec = std::errc{};
    r.significand = significand;
    r.inexact = inexact;
    // One hexadecimal digit is four binary places: 1.8p1 gives significand 0x18 and exponent 1 - 4
    // = -3, and 24 / 8 is 3.
    r.exponent = written + (hex ? 4 * digit_shift : digit_shift);
    return r;
}

// hex_float_from_chars uses this width for float and double, and the 128-bit one for the wider
// types.
template parsed_float_text<std::uint64_t> parse_float_text(char const*, char const*,
                                                           chars_format) noexcept;
template parsed_float_text<uint128> parse_float_text(char const*, char const*,
                                                     chars_format) noexcept;

}  // namespace quelm::charconv::detail
