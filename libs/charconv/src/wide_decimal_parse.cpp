// long double and __float128 from decimal text: an exact path of one
// floating-point operation, otherwise the C runtime's exact parser.

#include "wide_decimal_parse.hpp"

#include "binary_format.hpp"
#include "parse_float_text.hpp"
#include "parsed_special_value.hpp"
#include "rounding_mode.hpp"
#include "runtime_fallback.hpp"
#include "wide_powers_of_ten.hpp"

#include <cstdint>

namespace quelm::charconv::detail {
namespace {

template <class T>
struct wide_decimal;

// 10^k is exact in a type while 5^k fits its significand: k <= 27 for the 64
// bits of long double, k <= 48 for the 113 of __float128. A significand up to
// 2^digits converts exactly, so one multiplication or division by an exact
// power rounds correctly. Beyond the cut-offs the text's value (below
// 2^128 x 10^e) rounds to zero, or (at least 10^e) exceeds the largest
// finite value, 1.19e4932 for both types.
template <>
struct wide_decimal<long double> {
    static constexpr int max_exact_power = 27;
    static constexpr std::int64_t zero_below = -4990;  // smallest subnormal 3.6e-4951
    static constexpr std::int64_t infinite_from = 4933;
    static long double power_of_ten(int k) noexcept {
        auto const& p = long_double_powers_of_ten[k];
        return binary_format<long double>::make(false, p.exponent, p.significand);
    }
    static from_chars_result runtime(char const* first, char const* end, long double& value) noexcept {
        return from_chars_via_runtime(first, end, value);
    }
};

template <>
struct wide_decimal<__float128> {
    static constexpr int max_exact_power = 48;
    static constexpr std::int64_t zero_below = -5005;  // smallest subnormal 6.5e-4966
    static constexpr std::int64_t infinite_from = 4933;
    static __float128 power_of_ten(int k) noexcept {
        auto const& p = float128_powers_of_ten[k];
        return bits_to<__float128>(uint128{p.high} << 64 | p.low);
    }
    static from_chars_result runtime(char const* first, char const* end, __float128& value) noexcept {
        return from_chars_via_quadmath(first, end, value);
    }
};

template <class T>
from_chars_result decimal_from_chars(char const* first, char const* last, T& value,
                                     chars_format fmt) noexcept {
    using traits = wide_decimal<T>;
    using format = binary_format<T>;
    auto text = parse_float_text<uint128>(first, last, fmt);
    from_chars_result result;
    if (finish_special_text(text, value, result)) return result;

    std::int64_t const e = text.exponent;
    if (e >= traits::infinite_from) {
        value = format::infinity(text.negative);
        return {text.ptr, std::errc::result_out_of_range};
    }
    if (e < traits::zero_below) {
        value = format::make(text.negative, 0, 0);
        return {text.ptr, std::errc::result_out_of_range};
    }

    round_to_nearest_scope nearest;
    if (!text.inexact && e >= -traits::max_exact_power && e <= traits::max_exact_power &&
        text.significand <= uint128{1} << format::digits) {
        T x = static_cast<T>(text.significand);
        x = e >= 0 ? x * traits::power_of_ten(static_cast<int>(e))
                   : x / traits::power_of_ten(static_cast<int>(-e));
        value = text.negative ? -x : x;
        return {text.ptr, std::errc{}};
    }
    // The runtime reads the same number; the end is this grammar's, so that a
    // text ends in the same place whichever path converts it ("1.5e").
    from_chars_result converted = traits::runtime(first, text.ptr, value);
    if (converted.ec != std::errc::not_enough_memory) converted.ptr = text.ptr;
    return converted;
}

}  // namespace

from_chars_result wide_decimal_from_chars(char const* first, char const* last, long double& value,
                                          chars_format fmt) noexcept {
    return decimal_from_chars(first, last, value, fmt);
}

from_chars_result wide_decimal_from_chars(char const* first, char const* last, __float128& value,
                                          chars_format fmt) noexcept {
    return decimal_from_chars(first, last, value, fmt);
}

}  // namespace quelm::charconv::detail
