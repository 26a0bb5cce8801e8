// double with a precision in fixed, scientific and general (%g-like) form:
// the exact binary value rounded half to even to the requested digits.
//
// Up to 17 significant digits come from one 64 x 128-bit product with the
// shortest-digit power table; up to 74 from one 64 x 320-bit product and
// multiplications of its fraction by 10^19. When neither product can decide
// the rounding (a near tie), or more digits are asked for, the exact
// expansion decides.

#include "exact_decimal.hpp"
#include "print_digit_pairs.hpp"
#include "print_internal.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cstring>

namespace quelm::charconv::detail {
namespace {

#include "dragonbox_powers.inc"
#include "precision_powers_of_ten.inc"

constexpr to_chars_result no_room(char* last) noexcept {
    return {last, std::errc::value_too_large};
}

constexpr std::uint64_t power_of_ten(int n) noexcept {
    std::uint64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

constexpr std::uint64_t powers_of_ten[20] = {
    power_of_ten(0),  power_of_ten(1),  power_of_ten(2),  power_of_ten(3),  power_of_ten(4),
    power_of_ten(5),  power_of_ten(6),  power_of_ten(7),  power_of_ten(8),  power_of_ten(9),
    power_of_ten(10), power_of_ten(11), power_of_ten(12), power_of_ten(13), power_of_ten(14),
    power_of_ten(15), power_of_ten(16), power_of_ten(17), power_of_ten(18), power_of_ten(19)};

// floor(x / 10^n) for x < 2^64 and 1 <= n <= 19, by multiplying with
// floor(2^128 / 10^n) + 1: the error stays below 2^-64 < 10^-n, too small to
// reach the next integer.
struct reciprocal_table {
    uint128 values[20];
    constexpr reciprocal_table() : values() {
        for (int n = 1; n < 20; ++n) values[n] = ~uint128{0} / powers_of_ten[n] + 1;
    }
};
constexpr reciprocal_table reciprocals;

std::uint64_t divide_by_power_of_ten(std::uint64_t x, int n) noexcept {
    uint128 const r = reciprocals.values[n];
    uint128 const low = uint128{x} * static_cast<std::uint64_t>(r);
    uint128 const high = uint128{x} * static_cast<std::uint64_t>(r >> 64);
    return static_cast<std::uint64_t>((high + (low >> 64)) >> 64);
}

// The rounded digits: 0.d1...dn x 10^(exponent + 1) with dn != 0, or zero.
struct rounded_digits {
    char const* digits;
    int count;  // 0: the value rounded to zero
    int exponent;
};

// How many significant digits the form keeps, given the exponent of the
// first digit; may be zero or negative (the value rounds to 0 or 1 unit).
long long kept_digits(chars_format fmt, int precision, int exponent) noexcept {
    switch (fmt) {
    case chars_format::scientific: return precision + 1LL;
    case chars_format::fixed: return exponent + 1LL + precision;
    default: return precision == 0 ? 1 : precision;
    }
}

int strip_zeros(char const* digits, int count) noexcept {
    while (count > 0 && digits[count - 1] == '0') --count;
    return count;
}

// The first `count` digits (count >= 0), rounded up by one unit in the last
// place when `up`, in place.
rounded_digits apply_rounding(char* digits, int count, int exponent, bool up) noexcept {
    if (!up) return {digits, strip_zeros(digits, count), exponent};
    int i = count - 1;
    while (i >= 0 && digits[i] == '9') --i;
    if (i < 0) {
        digits[0] = '1';
        return {digits, 1, exponent + 1};
    }
    ++digits[i];
    return {digits, i + 1, exponent};
}

// Rounds the exact expansion to `keep` significant digits, in place.
rounded_digits round_exact(exact_digits d, long long keep) noexcept {
    if (keep >= d.count) return {d.digits, d.count, d.exponent};
    if (keep < 0) return {d.digits, 0, d.exponent};
    bool up;
    if (keep == 0) {
        // Against half a unit of the digit before the first: ties go to 0.
        up = d.digits[0] > '5' || (d.digits[0] == '5' && d.count > 1);
    } else {
        char const next = d.digits[keep];
        bool const odd = ((d.digits[keep - 1] - '0') & 1) != 0;
        up = next > '5' || (next == '5' && (d.count > keep + 1 || odd));
    }
    return apply_rounding(d.digits, static_cast<int>(keep), d.exponent, up);
}

// The product path: value = m x 2^e with m normalised to [2^63, 2^64).
// Returns false when it cannot decide; `out` holds 20 characters.
bool round_fast(std::uint64_t m, int e, chars_format fmt, int precision, char* out,
                rounded_digits& result) noexcept {
    // Scientific and general forms know how many digits they keep up front.
    if (fmt != chars_format::fixed && kept_digits(fmt, precision, 0) > 17) return false;
    int const k0 = ((e + 63) * 315653) >> 20;  // floor(log10 2^(e+63))
    int const q = 17 - k0;                     // v x 10^q lies in [10^17, 10^19)
    if (q < -292 || q > 326) return false;
    auto const& entry = dragonbox_powers_double[q + 292];
    int const log2_power = (q * 1741647) >> 19;  // floor(log2 10^q)
    // v x 10^q x 2^64 = (m x entry) >> shift; the entry is rounded up by
    // less than one unit in 2^127, so the 128-bit result is at most two
    // units too large.
    int const shift = 63 - e - log2_power;
    if (shift < 64 || shift > 127) return false;
    uint128 const low_product = uint128{m} * entry[1];
    uint128 const high_product = uint128{m} * entry[0];
    uint128 const middle = (low_product >> 64) + static_cast<std::uint64_t>(high_product);
    std::uint64_t const w1 = static_cast<std::uint64_t>(middle);
    std::uint64_t const w2 = static_cast<std::uint64_t>(high_product >> 64) +
                             static_cast<std::uint64_t>(middle >> 64);
    uint128 const scaled = ((uint128{w2} << 64) | w1) >> (shift - 64);
    auto const integer = static_cast<std::uint64_t>(scaled >> 64);
    auto const fraction = static_cast<std::uint64_t>(scaled);
    constexpr std::uint64_t margin = 8;

    if (integer < powers_of_ten[17] || integer >= powers_of_ten[19]) return false;
    int const digits = integer >= powers_of_ten[18] ? 19 : 18;
    // Near a power of ten the digit count itself is uncertain.
    if ((integer == powers_of_ten[digits - 1] && fraction < margin) ||
        (integer == powers_of_ten[digits] - 1 && fraction > ~margin))
        return false;
    int const exponent = digits - 1 - q;

    long long const keep = kept_digits(fmt, precision, exponent);
    if (keep < 0) {
        result = {out, 0, exponent};
        return true;
    }
    if (keep > 17) return false;
    int const drop = digits - static_cast<int>(keep);
    std::uint64_t const divisor = powers_of_ten[drop];
    std::uint64_t head = divide_by_power_of_ten(integer, drop);
    uint128 const rest = (uint128{integer - head * divisor} << 64) | fraction;
    uint128 const half = uint128{divisor / 2} << 64;
    bool up;
    if (rest + margin < half)
        up = false;
    else if (rest > half + margin)
        up = true;
    else
        return false;  // too close to a tie to tell
    int new_exponent = exponent;
    if (up && ++head == powers_of_ten[keep]) {
        head = 1;
        ++new_exponent;
        out[0] = '1';
        result = {out, 1, new_exponent};
        return true;
    }
    if (head == 0) {
        result = {out, 0, exponent};
        return true;
    }
    int const n = static_cast<int>(keep);  // head has exactly `keep` digits
    write_decimal_digits(head, n, out);
    result = {out, strip_zeros(out, n), new_exponent};
    return true;
}

// The long-precision product path: value = m x 2^e with m normalised to
// [2^63, 2^64). X = value x 10^q in [10^17, 2 x 10^18) comes from m times
// the leading 320 bits of 10^q as a 64-bit integer part and a 320-bit
// fraction; each further 19 digits are the integer part of the fraction
// times 10^19, three times at most. That reaches at least 74 kept digits
// and the rounding digit, or every digit of an expansion that ends within
// 75. Returns false when it cannot decide; `out` holds wide_path_buffer
// characters, one of them for a zero before an 18-digit integer part.
constexpr int wide_path_buffer = 1 + 19 + 3 * 19;

// Kept out of line: the common short forms never reach it.
__attribute__((noinline)) bool round_wide(std::uint64_t m, int e, chars_format fmt, int precision,
                                          char* out, rounded_digits& result) noexcept {
    int const k0 = ((e + 63) * 315653) >> 20;  // floor(log10 2^(e+63))
    int const q = 17 - k0;
    if (q < -292 || q > 341) return false;
    std::uint64_t const* const entry = precision_powers_of_ten[q + 292];
    int const log2_power = (q * 1741647) >> 19;  // floor(log2 10^q)
    // X = P x 2^-(319 - e - log2_power) for the 384-bit product P. The entry
    // is at most one unit in 2^319 of itself too large, so P is less than
    // m < 2^64 units too large and X less than 2^-257, as P >= 2^382 puts
    // the binary point above bit 321. Each 19 digits taken multiply that
    // error by 10^19: after three it stays below 2^-67 of the last digit.
    std::uint64_t product[6];
    std::uint64_t carry = 0;
    for (int i = 0; i < 5; ++i) {
        uint128 const t = uint128{m} * entry[i] + carry;
        product[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    product[5] = carry;
    int const shift = 319 - e - log2_power - 320;  // puts the point at bit 320
    if (shift < 1 || shift > 63) return false;
    std::uint64_t fraction[5];
    for (int i = 0; i < 5; ++i)
        fraction[i] = (product[i] >> shift) | (product[i + 1] << (64 - shift));
    std::uint64_t const integer = product[5] >> shift;
    constexpr std::uint64_t margin = 16;  // in units of 2^-64 of the last digit

    if (integer < powers_of_ten[17] || integer >= powers_of_ten[19]) return false;
    int const digits = integer >= powers_of_ten[18] ? 19 : 18;
    // Near a power of ten the digit count itself is uncertain.
    if ((integer == powers_of_ten[digits - 1] && fraction[4] < margin) ||
        (integer == powers_of_ten[digits] - 1 && fraction[4] > ~margin))
        return false;
    int const exponent = digits - 1 - q;

    long long const keep = kept_digits(fmt, precision, exponent);
    if (keep < 0) {
        result = {out, 0, exponent};
        return true;
    }
    // The expansion ends at the units digit or at 2^e's last decimal place:
    // digits past that are zeros and need not be generated.
    int const last_bit = e + __builtin_ctzll(m);
    long long const expansion = exponent + 1LL + (last_bit < 0 ? -last_bit : 0);
    bool const rounds = keep < expansion;
    // Rounding needs the digit after the kept ones among those generated.
    long long const needed = rounds ? keep + 1 : expansion;
    if (needed > digits + 3 * 19) return false;
    write_nineteen(integer, out);
    out += 19 - digits;
    int count = digits;
    while (count < needed) {
        constexpr std::uint64_t ten_19 = 10000000000000000000u;
        std::uint64_t c = 0;
        for (auto& word : fraction) {
            uint128 const t = uint128{word} * ten_19 + c;
            word = static_cast<std::uint64_t>(t);
            c = static_cast<std::uint64_t>(t >> 64);
        }
        write_nineteen(c, out + count);
        count += 19;
    }
    if (!rounds) {
        // Every digit is kept. The true value is the generated digits
        // exactly, unless the product fell just below it: one unit less
        // and a fraction next to one.
        if (fraction[4] > ~margin) return false;
        result = {out, strip_zeros(out, count), exponent};
        return true;
    }
    // Rounding: the digit after the kept ones, then whether the rest is all
    // zeros or all nines, which together with the fraction's error may hide
    // a tie.
    int const k = static_cast<int>(keep);
    char const next = out[k];
    if (next == '5' || next == '4') {
        char const filler = next == '5' ? '0' : '9';
        int i = k + 1;
        while (i < count && out[i] == filler) ++i;
        if (i == count && (next == '5' ? fraction[4] < margin : fraction[4] > ~margin))
            return false;
    }
    result = apply_rounding(out, k, exponent, next >= '5');
    return true;
}

// Copies digits[from, from + n) and then zeros up to `width` characters.
char* put_digits(char* p, rounded_digits const& r, long long from, long long width) noexcept {
    long long available = r.count - from;
    if (available < 0) available = 0;
    if (available > width) available = width;
    std::memcpy(p, r.digits + from, static_cast<std::size_t>(available));
    std::memset(p + available, '0', static_cast<std::size_t>(width - available));
    return p + width;
}

int exponent_width(int x) noexcept { return (x <= -100 || x >= 100) ? 3 : 2; }


// d1[.d2...] followed by the exponent; `fraction_digits` after the point.
to_chars_result lay_out_scientific(char* p, char* last, rounded_digits const& r,
                                   long long fraction_digits) noexcept {
    long long const length =
        1 + (fraction_digits > 0 ? 1 + fraction_digits : 0) + 2 + exponent_width(r.exponent);
    if (last - p < length) return no_room(last);
    *p++ = r.digits[0];
    if (fraction_digits > 0) {
        *p++ = '.';
        p = put_digits(p, r, 1, fraction_digits);
    }
    return {write_decimal_exponent(p, r.exponent), std::errc{}};
}

// Integer digits, then `fraction_digits` digits after the point.
to_chars_result lay_out_fixed(char* p, char* last, rounded_digits const& r,
                              long long fraction_digits) noexcept {
    int const x = r.exponent;
    bool const zero = r.count == 0;
    long long const integer_digits = (zero || x < 0) ? 1 : x + 1LL;
    long long const length = integer_digits + (fraction_digits > 0 ? 1 + fraction_digits : 0);
    if (last - p < length) return no_room(last);
    if (zero || x < 0) {
        *p++ = '0';
    } else {
        p = put_digits(p, r, 0, integer_digits);
    }
    if (fraction_digits > 0) {
        *p++ = '.';
        if (zero) {
            std::memset(p, '0', static_cast<std::size_t>(fraction_digits));
            p += fraction_digits;
        } else if (x < 0) {
            long long const zeros = -x - 1LL;
            std::memset(p, '0', static_cast<std::size_t>(zeros));
            p = put_digits(p + zeros, r, 0, fraction_digits - zeros);
        } else {
            p = put_digits(p, r, x + 1LL, fraction_digits);
        }
    }
    return {p, std::errc{}};
}

to_chars_result print_zero(char* p, char* last, int precision, chars_format fmt) noexcept {
    long long length = 1;
    if (fmt == chars_format::scientific) length = precision > 0 ? precision + 6LL : 5;
    if (fmt == chars_format::fixed && precision > 0) length = precision + 2LL;
    if (last - p < length) return no_room(last);
    *p = '0';
    if (fmt == chars_format::general || length == 1) return {p + 1, std::errc{}};
    if (fmt == chars_format::scientific && precision == 0) {
        std::memcpy(p, "0e+00", 5);
        return {p + 5, std::errc{}};
    }
    p[1] = '.';
    std::memset(p + 2, '0', static_cast<std::size_t>(precision));
    p += 2 + precision;
    if (fmt == chars_format::scientific) {
        std::memcpy(p, "e+00", 4);
        p += 4;
    }
    return {p, std::errc{}};
}

}  // namespace

to_chars_result to_chars_fixed_precision(double value, int precision, char* first, char* last,
                                         chars_format fmt) noexcept {
    if (first >= last) return no_room(last);
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool const negative = (bits >> 63) != 0;
    auto const field = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t const fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (field == 0x7ff)
        return print_non_finite(first, last, negative, fraction == 0,
                                fraction == (std::uint64_t{1} << 51));
    char* p = first;
    if (negative) {
        *p++ = '-';
        if (p >= last) return no_room(last);
    }
    if (field == 0 && fraction == 0) return print_zero(p, last, precision, fmt);

    std::uint64_t const m = field == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int const e = field == 0 ? -1074 : field - 1075;
    int const normalise = __builtin_clzll(m);

    char fast_digits[wide_path_buffer];
    char exact_buffer[exact_decimal_capacity];
    rounded_digits r;
    if (!round_fast(m << normalise, e - normalise, fmt, precision, fast_digits, r) &&
        !round_wide(m << normalise, e - normalise, fmt, precision, fast_digits, r)) {
        digit_demand const demand =
            fmt == chars_format::fixed     ? digit_demand{precision, true}
            : fmt == chars_format::scientific ? digit_demand{precision + 1LL, false}
                                              : digit_demand{precision == 0 ? 1 : precision, false};
        exact_digits const exact = exact_decimal(m, e, demand, exact_buffer);
        r = round_exact(exact, kept_digits(fmt, precision, exact.exponent));
    }

    switch (fmt) {
    case chars_format::scientific: return lay_out_scientific(p, last, r, precision);
    case chars_format::fixed: return lay_out_fixed(p, last, r, precision);
    default: break;
    }
    // general: %g's choice of layout by the rounded exponent, trailing zeros
    // dropped.
    int const significant = precision == 0 ? 1 : precision;
    if (r.exponent < -4 || r.exponent >= significant)
        return lay_out_scientific(p, last, r, r.count - 1);
    long long const after_point = r.count - 1LL - r.exponent;
    return lay_out_fixed(p, last, r, after_point > 0 ? after_point : 0);
}

}  // namespace quelm::charconv::detail
