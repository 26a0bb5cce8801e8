#pragma once

// The constants of the decimal fast parse for float and double, and what its
// stages hand each other.

#include <cstdint>

namespace quelm::charconv::detail {

template <class T>
struct decimal_format;

template <>
struct decimal_format<double> {
    using bits_type = std::uint64_t;
    static constexpr int explicit_bits = 52;
    static constexpr int min_exponent = -1023;
    static constexpr int infinite_power = 2047;
    // Clinger: w and 10^|q| are exact doubles, so one operation rounds correctly.
    static constexpr int exact_min_q = -22;
    static constexpr int exact_max_q = 22;
    static constexpr std::uint64_t exact_max_w = std::uint64_t{1} << 53;
    // Below smallest_q every 19-digit text is below half the smallest
    // subnormal; above largest_q every non-zero one overflows.
    static constexpr int smallest_q = -342;
    static constexpr int largest_q = 308;
    // Only there can w x 10^q lie exactly halfway between two doubles.
    static constexpr int min_tie_q = -4;
    static constexpr int max_tie_q = 23;
    // Enough digits to decide every halfway comparison, plus one sticky digit.
    static constexpr int slow_digit_limit = 769;
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // In other rounding modes only exact products are safe: w x 5^q below 2^53.
    static constexpr std::uint64_t exact_max_w_any_mode(int q) noexcept {
        std::uint64_t p = 1;
        for (int i = 0; i < (q <= 13 ? q : q + 1); ++i) p *= 5;
        return (std::uint64_t{1} << 52) / p;
    }
};

template <>
struct decimal_format<float> {
    using bits_type = std::uint32_t;
    static constexpr int explicit_bits = 23;
    static constexpr int min_exponent = -127;
    static constexpr int infinite_power = 255;
    static constexpr int exact_min_q = -10;
    static constexpr int exact_max_q = 10;
    static constexpr std::uint64_t exact_max_w = std::uint64_t{1} << 24;
    static constexpr int smallest_q = -65;
    static constexpr int largest_q = 38;
    static constexpr int min_tie_q = -17;
    static constexpr int max_tie_q = 10;
    static constexpr int slow_digit_limit = 114;
    static constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                              1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    static constexpr std::uint64_t exact_max_w_any_mode(int q) noexcept {
        std::uint64_t p = 1;
        for (int i = 0; i < q; ++i) p *= 5;
        return (std::uint64_t{1} << 24) / p;
    }
};

// The scanned decimal: w x 10^q, with w holding the first 19 significant
// digits when the text has more (`too_many_digits`). The digit ranges are
// kept for the exact comparison of the slow path.
struct decimal_scan {
    bool negative;
    bool too_many_digits;
    std::uint64_t w;
    std::int64_t q;
    std::int64_t written_exponent;
    char const* integer_first;
    char const* integer_last;
    char const* fraction_first;
    char const* fraction_last;
};

// A result in the type's own terms: the fraction field m and the biased
// exponent p (infinite_power for infinity).
struct adjusted_value {
    std::uint64_t m;
    std::int32_t p;

    friend bool operator==(adjusted_value a, adjusted_value b) noexcept {
        return a.m == b.m && a.p == b.p;
    }
    friend bool operator!=(adjusted_value a, adjusted_value b) noexcept { return !(a == b); }
};

}  // namespace quelm::charconv::detail
