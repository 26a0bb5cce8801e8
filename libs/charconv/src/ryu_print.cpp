// Text of the wide types' shortest digits: the scientific/general printer
// and the fixed printer. They return a length or a negative code and never
// write beyond `room` characters.

#include "print_internal.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cstring>

namespace quelm::charconv::detail {
namespace {

// Decimal digits of a 128-bit value (most significant first); returns the count.
int write_wide_digits(uint128 value, char* out) noexcept {
    // 2^128 - 1 has 39 digits, so 40 characters hold any value. The text is built backwards from
    // the end of this buffer.
    char text[40];
    char* p = text + sizeof text;
    constexpr std::uint64_t ten_19 = 10000000000000000000u;
    // Each round takes 19 digits and keeps their leading zeros, because higher digits still go in
    // front: 10^19 + 7 leaves eighteen zeros and a 7 here, then the head supplies the 1. What
    // remains is below 10^19 and fits 64 bits.
    while (value >= ten_19) {
        auto chunk = static_cast<std::uint64_t>(value % ten_19);
        value /= ten_19;
        for (int i = 0; i < 19; ++i, chunk /= 10) *--p = static_cast<char>('0' + chunk % 10);
    }
    char head[20];
    int const n = static_cast<int>(
        to_chars_unsigned_decimal(head, head + 20, static_cast<std::uint64_t>(value)).ptr - head);
    p -= n;
    std::memcpy(p, head, static_cast<std::size_t>(n));
    int const count = static_cast<int>(text + sizeof text - p);
    std::memcpy(out, p, static_cast<std::size_t>(count));
    return count;
}

bool is_signalling_pattern(uint128 mantissa) noexcept {
    // Whole payloads are compared, so a NaN with any other payload gets its text from the sign
    // alone. The struct does not carry the type: bits 61 and 62 belong to the 64-bit fraction, bit
    // 110 to the 112-bit one.
    uint128 const one = 1;
    return mantissa == one << 61 || mantissa == ((one << 61) | (one << 62)) ||
           mantissa == one << 110;
}

int print_non_finite_wide(wide_decimal const& v, char* first, long room) noexcept {
    char const* text = v.mantissa == 0                   ? "inf"
                       : is_signalling_pattern(v.mantissa) ? "nan(snan)"
                       : v.sign                             ? "nan(ind)"
                                                            : "nan";
    int const n = static_cast<int>(std::strlen(text));
    int const total = n + (v.sign ? 1 : 0);
    if (room < total) return print_declined;
    char* p = first;
    if (v.sign) *p++ = '-';
    std::memcpy(p, text, static_cast<std::size_t>(n));
    return total;
}

}  // namespace

int ryu_print(wide_decimal const& v, char* first, long room, chars_format fmt,
              int precision) noexcept {
    // This has to precede the digit count: an infinity has mantissa 0 and would be reported as
    // zero.
    if (v.exponent == non_finite_exponent) return print_non_finite_wide(v, first, room);
    int const c = count_decimal_digits(v.mantissa);
    // A zero of either sign is left to the caller, with nothing written.
    if (c == 0) return print_zero_value;
    // Only the shortest digits are printed here; texts with a precision need
    // the exact binary value, which the runtime's formatter provides.
    if (precision != -1) return print_declined;
    if (fmt == chars_format::general) {
        // The number of digits before the decimal point. 12345 x 10^-2 has 3 against a count of 5
        // and prints as 123.45; 1 x 10^5 has 6 against 1 and goes on to 1e+05.
        int const point = c + v.exponent;
        if (c >= (point < 0 ? -point : point)) return ryu_print_fixed(v, first, room, -1);
    }
    char digits[40];
    write_wide_digits(v.mantissa, digits);
    int const x = v.exponent + c - 1;
    int const ax = x < 0 ? -x : x;
    int const exponent_digits = ax >= 1000 ? 4 : ax >= 100 ? 3 : 2;
    // Sign, first digit, point with the other c - 1 digits, the e and its sign, exponent. 12345 x
    // 10^-2 has x = 2 and takes 1 + 5 + 2 + 2 = 10 characters: 1.2345e+02.
    long const length = (v.sign ? 1 : 0) + 1 + (c > 1 ? c : 0) + 2 + exponent_digits;
    if (room < length) return print_no_room_digits;
    char* p = first;
    if (v.sign) *p++ = '-';
    *p++ = digits[0];
    if (c > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, static_cast<std::size_t>(c - 1));
        p += c - 1;
    }
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    for (int i = exponent_digits - 1, rest = ax; i >= 0; --i, rest /= 10)
        p[i] = static_cast<char>('0' + rest % 10);
    p += exponent_digits;
    return static_cast<int>(p - first);
}

// Unlike ryu_print, this prints a zero itself, as 0 or -0. A negative code can follow a partly
// written text, since room is checked piece by piece.
int ryu_print_fixed(wide_decimal const& v, char* first, long room, int precision) noexcept {
    if (v.exponent == non_finite_exponent) return print_non_finite_wide(v, first, room);
    if (precision != -1) return print_declined;
    char* p = first;
    char* const last = first + room;
    if (v.sign) {
        if (room < 1) return print_no_room_digits;
        *p++ = '-';
    }
    char digits[40];
    int const c = v.mantissa == 0 ? 1 : write_wide_digits(v.mantissa, digits);
    if (v.mantissa == 0) digits[0] = '0';
    // Too little room for the digits alone has its own code; once they fit, a lack of room for
    // zeros or the point gives print_no_room_text.
    if (last - p < c) return print_no_room_digits;
    int const q = v.mantissa == 0 ? 0 : v.exponent;
    if (q >= 0) {
        std::memcpy(p, digits, static_cast<std::size_t>(c));
        p += c;
        if (last - p < q) return print_no_room_text;
        std::memset(p, '0', static_cast<std::size_t>(q));
        return static_cast<int>(p + q - first);
    }
    if (-q < c) {  // the point falls inside the digits
        if (last - p < c + 1) return print_no_room_text;
        int const integer_digits = c + q;
        std::memcpy(p, digits, static_cast<std::size_t>(integer_digits));
        p += integer_digits;
        *p++ = '.';
        std::memcpy(p, digits + integer_digits, static_cast<std::size_t>(-q));
        // q is negative here, so subtracting it adds the digits behind the point.
        return static_cast<int>(p - q - first);
    }
    // 12 x 10^-4 needs 4 - 2 = 2 zeros and becomes 0.0012; 12 x 10^-2 needs none and becomes 0.12.
    long const zeros = -static_cast<long>(q) - c;
    if (last - p < 2 + zeros + c) return print_no_room_text;
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(zeros));
    p += zeros;
    std::memcpy(p, digits, static_cast<std::size_t>(c));
    return static_cast<int>(p + c - first);
}

}  // namespace quelm::charconv::detail
