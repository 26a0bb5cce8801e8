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
