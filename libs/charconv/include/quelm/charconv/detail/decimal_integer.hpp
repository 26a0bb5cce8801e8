#pragma once

// Header-level decimal integer printing, compiled into every deliverable that
// includes it (the charconv printers and the localisation library).

#include <quelm/charconv/chars_format.hpp>

#include <cstdint>
#include <cstring>
#include <system_error>

namespace quelm::charconv::detail {

// The 200 characters "00" "01" ... "99": two decimal digits per lookup.
inline constexpr char digit_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t decimal_powers[20] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
    10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
    1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
    10000000000000000000u};

// Number of decimal digits of `value`: 1 for 0..9, 20 for values >= 10^19.
constexpr int count_decimal_digits(std::uint64_t value) noexcept {
    std::uint64_t const v = value | 1;
    int const bits = 64 - __builtin_clzll(v);
    int const guess = (bits * 1233) >> 12;  // floor(bits x log10 2)
    return guess + (v >= decimal_powers[guess] ? 1 : 0);
}

// Number of decimal digits of a 128-bit value: 0 for the value 0 (callers
// treat a zero count as "no digits"), 1 for 1..9, up to 39.
constexpr int count_decimal_digits(unsigned __int128 value) noexcept {
    if (value == 0) return 0;
    unsigned __int128 power = 1;
    for (int i = 0; i < 38; ++i) power *= 10;  // 10^38
    for (int digits = 39; digits > 1; --digits, power /= 10)
        if (value >= power) return digits;
    return 1;
}

// Writes the ten digits of n < 10^10 (zero-filled) at out. The fixed-point
// step multiplies by ceil(2^57 / 10^8); it is exact for n < 5.9 x 10^9, so
// callers pass at most 2^32 - 1.
inline void write_ten_digits(std::uint32_t n, char* out) noexcept {
    constexpr std::uint64_t mask = (std::uint64_t{1} << 57) - 1;
    std::uint64_t y = std::uint64_t{n} * 1441151881u;
    std::memcpy(out, digit_pairs + 2 * (y >> 57), 2);
    for (int pair = 1; pair < 5; ++pair) {
        y = (y & mask) * 100;
        std::memcpy(out + 2 * pair, digit_pairs + 2 * (y >> 57), 2);
    }
}

// Prints `value` in decimal into [first, last): no sign, no leading zeros,
// "0" for zero. Too little room gives { last, value_too_large } and writes
// nothing; a reversed range gives { last, invalid_argument }.
inline to_chars_result to_chars_unsigned_decimal(char* first, char* last,
                                                 std::uint64_t value) noexcept {
    if (last < first) return {last, std::errc::invalid_argument};
    int const n = count_decimal_digits(value);
    if (last - first < n) return {last, std::errc::value_too_large};
    char text[30];
    // Parts below 10^8 keep every fixed-point step exact.
    if (value <= 0xffffffffu) {
        write_ten_digits(static_cast<std::uint32_t>(value), text + 20);
    } else {
        std::uint64_t high = value / 100000000;
        auto const low = static_cast<std::uint32_t>(value % 100000000);
        write_ten_digits(low, text + 20);  // "00" and eight digits
        if (high <= 0xffffffffu) {
            write_ten_digits(static_cast<std::uint32_t>(high), text + 12);
        } else {
            write_ten_digits(static_cast<std::uint32_t>(high % 100000000), text + 12);
            write_ten_digits(static_cast<std::uint32_t>(high / 100000000), text + 4);
        }
    }
    std::memcpy(first, text + 30 - n, static_cast<std::size_t>(n));
    return {first + n, std::errc{}};
}

}  // namespace quelm::charconv::detail
