#pragma once

// Eight decimal digits at a time, two per table lookup and no division;
// the exponent part of scientific text.

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cstdint>
#include <cstring>

namespace quelm::charconv::detail {

// Writes the eight digits of n < 10^8 (zero-filled) at out: n x
// ceil(2^47 / 10^6), shifted right by 15 and incremented, is a 32-bit
// fixed-point number whose integer part is the first pair; each further
// pair is the integer part of the fraction times 100. Returns the last
// fraction.
inline std::uint32_t print_digit_pairs(std::uint32_t n, char* out) noexcept {
    std::uint64_t t = ((std::uint64_t{n} * 140737489u) >> 15) + 1;
    std::memcpy(out, digit_pairs + 2 * (t >> 32), 2);
    t = (t & 0xffffffffu) * 100;
    std::memcpy(out + 2, digit_pairs + 2 * (t >> 32), 2);
    t = (t & 0xffffffffu) * 100;
    std::memcpy(out + 4, digit_pairs + 2 * (t >> 32), 2);
    t = (t & 0xffffffffu) * 100;
    std::memcpy(out + 6, digit_pairs + 2 * (t >> 32), 2);
    return static_cast<std::uint32_t>(t);
}

// Writes the n decimal digits of v (n = its digit count) at out, two at a
// time from the end.
inline void write_decimal_digits(std::uint32_t v, int n, char* out) noexcept {
    while (n >= 2) {
        std::memcpy(out + n - 2, digit_pairs + 2 * (v % 100), 2);
        v /= 100;
        n -= 2;
    }
    if (n != 0) out[0] = static_cast<char>('0' + v);
}

inline void write_decimal_digits(std::uint64_t v, int n, char* out) noexcept {
    if (n <= 8) return write_decimal_digits(static_cast<std::uint32_t>(v), n, out);
    std::uint64_t const high = v / 100000000;
    print_digit_pairs(static_cast<std::uint32_t>(v - high * 100000000), out + n - 8);
    if (n == 17) {  // nine high digits: one, then eight
        auto const h = static_cast<std::uint32_t>(high);
        std::uint32_t const top = h / 100000000;
        out[0] = static_cast<char>('0' + top);
        print_digit_pairs(h - top * 100000000, out + 1);
        return;
    }
    if (n == 16) {
        print_digit_pairs(static_cast<std::uint32_t>(high), out);
        return;
    }
    if (n > 17) {  // not reached by shortest digits; kept general
        write_decimal_digits(high, n - 8, out);
        return;
    }
    write_decimal_digits(static_cast<std::uint32_t>(high), n - 8, out);
}
// Writes the 19 digits of n < 10^19, zero-filled.
inline void write_nineteen(std::uint64_t n, char* out) noexcept {
    auto const top = static_cast<std::uint32_t>(n / 10000000000000000u);  // below 1000
    std::uint64_t const rest = n % 10000000000000000u;
    out[0] = static_cast<char>('0' + top / 100);
    std::memcpy(out + 1, digit_pairs + 2 * (top % 100), 2);
    print_digit_pairs(static_cast<std::uint32_t>(rest / 100000000), out + 3);
    print_digit_pairs(static_cast<std::uint32_t>(rest % 100000000), out + 11);
}

// Writes "e", the sign and |x| (below 1000) with at least two digits, as
// in e+00, e-05 and e-324. Returns the end.
inline char* write_decimal_exponent(char* p, int x) noexcept {
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    unsigned const a = static_cast<unsigned>(x < 0 ? -x : x);
    if (a >= 100) {
        *p++ = static_cast<char>('0' + a / 100);
        std::memcpy(p, digit_pairs + 2 * (a % 100), 2);
    } else {
        std::memcpy(p, digit_pairs + 2 * a, 2);
    }
    return p + 2;
}

}  // namespace quelm::charconv::detail
