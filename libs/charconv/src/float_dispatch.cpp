// The float and double print dispatch: picks the shortest, fixed-shortest,
// integer, precision or hexadecimal road for a format and precision.

#include "print_internal.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace quelm::charconv::detail {
namespace {

// Chooses how a float or double becomes text and leaves the digits themselves to other functions.
// dispatch_limits holds the per-type bounds that to_chars_float_dispatch compares with the
// magnitude. A precision of -1 means that none was given and takes the shortest roads. Hexadecimal
// goes through hex_road with or without a precision, which deals with NaN, infinity and zero
// first.
template <class T>
struct dispatch_limits;

template <>
struct dispatch_limits<double> {
    // Exclusive bound: 1e-5 itself fails a > fixed_lower and goes to to_chars_shortest.
    static constexpr double fixed_lower = 1e-5;
    static constexpr double integer_lower = 1e16;
    // The first magnitude that no longer fits std::uint64_t; staying below it keeps the cast in
    // the dispatch defined.
    static constexpr double integer_upper = 18446744073709551616.0;  // 2^64
    static constexpr int max_significant_digits = 767;
};
template <>
struct dispatch_limits<float> {
    static constexpr float fixed_lower = 1e-5f;
    static constexpr float integer_lower = 1e7f;
    static constexpr float integer_upper = 4294967296.0f;  // 2^32
    static constexpr int max_significant_digits = 112;
};

template <class T>
to_chars_result hex_road(char* first, char* last, T value, int precision) noexcept {
    if (std::isnan(value) || std::isinf(value))
        return to_chars_shortest(first, last, value, chars_format::general);
    // -0.0 compares equal to zero, so the sign has to come from signbit; value < 0 would lose it.
    if (value == 0) {
        bool const negative = std::signbit(value);
        long const n = negative ? 5 : 4;
        if (last - first < n) return {last, std::errc::value_too_large};
        std::memcpy(first, negative ? "-0p+0" : "0p+0", static_cast<std::size_t>(n));
        return {first + n, std::errc{}};
    }
    return to_chars_hex_float(first, last, value, precision);
}

}  // namespace

template <class T>
to_chars_result to_chars_float_dispatch(char* first, char* last, T value, chars_format fmt,
                                        int precision) noexcept {
    using limits = dispatch_limits<T>;
    if (first >= last) return {last, std::errc::value_too_large};
    T const a = std::fabs(value);
    if (precision == -1) {
        switch (fmt) {
        case chars_format::general:
            // Zero, NaN and infinity fail both range tests and so reach the to_chars_shortest call
            // after them.
            if (a > limits::fixed_lower && a < limits::integer_lower)
                return to_chars_fixed_shortest(first, last, value, chars_format::general);
            if (a >= limits::integer_lower && a < limits::integer_upper) {
                // Every value here is an integer: print all its digits; the
                // sign goes in only when they fit.
                bool const negative = value < 0;
                // Casting a negative floating value to an unsigned type would be undefined, hence
                // the magnitude. For -2e16 the digits start at first + 1, a valid pointer because
                // an empty range has already been refused.
                auto const r = to_chars_unsigned_decimal(first + (negative ? 1 : 0), last,
                                                         static_cast<std::uint64_t>(a));
                if (negative && r.ec == std::errc{}) *first = '-';
                return r;
            }
            return to_chars_shortest(first, last, value, chars_format::general);
        case chars_format::scientific:
            return to_chars_shortest(first, last, value, chars_format::scientific);
        case chars_format::fixed:
            return to_chars_fixed_shortest(first, last, value, chars_format::fixed);
        default:
            return hex_road(first, last, value, -1);
        }
    }
    if (fmt == chars_format::hex) return hex_road(first, last, value, precision);
    if (fmt == chars_format::general && precision > limits::max_significant_digits)
        precision = limits::max_significant_digits;  // no value has more digits
    // Widening a float to double is exact, so both types can share one printer.
    return to_chars_fixed_precision(static_cast<double>(value), precision, first, last, fmt);
}

template to_chars_result to_chars_float_dispatch(char*, char*, double, chars_format, int) noexcept;
template to_chars_result to_chars_float_dispatch(char*, char*, float, chars_format, int) noexcept;

}  // namespace quelm::charconv::detail
