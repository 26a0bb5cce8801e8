#pragma once

// Rounds an exact binary number to one of the floating types.

#include "binary_format.hpp"

#include <algorithm>
#include <system_error>

namespace quelm::charconv::detail {

template <class T>
struct rounded_value {
    T value;
    std::errc ec;
};

// The value significand x 2^exponent2, plus a little more when `sticky`
// (non-zero bits were dropped below the significand), rounded to nearest,
// ties to even, with the sign applied. Overflow gives the signed infinity and
// underflow of this non-zero value the signed zero, both with
// `result_out_of_range`.
//
// `significand` must be non-zero, and when `sticky` is set it must carry more
// bits than T keeps, so that the dropped part lies wholly below its rounding
// bit.
template <class T>
rounded_value<T> round_binary(bool negative, uint128 significand, std::int64_t exponent2,
                              bool sticky) noexcept {
    using format = binary_format<T>;
    constexpr int digits = format::digits;
    constexpr std::int64_t min_normal_exponent = 1 - format::bias;

    std::int64_t top = bit_length(significand) - 1 + exponent2;
    std::int64_t lsb = std::max(top, min_normal_exponent) - (digits - 1);
    std::int64_t shift = lsb - exponent2;
    uint128 kept;
    if (shift <= 0) {
        kept = significand << -shift;  // exact: the value has at most `digits` bits
    } else {
        bool half = false;
        bool rest = sticky;
        if (shift > 128) {
            kept = 0;
            rest = true;
        } else {
            kept = shift == 128 ? 0 : significand >> shift;
            half = (significand >> (shift - 1)) & 1;
            rest |= (significand & ((uint128{1} << (shift - 1)) - 1)) != 0;
        }
        if (half && (rest || (kept & 1))) ++kept;
    }
    if (kept >> digits) {
        kept >>= 1;
        ++lsb;
    }
    if (kept == 0) return {format::make(negative, 0, 0), std::errc::result_out_of_range};
    std::int64_t field = (kept >> (digits - 1)) ? lsb + (digits - 1) + format::bias : 0;
    if (field >= format::max_field) return {format::infinity(negative), std::errc::result_out_of_range};
    return {format::make(negative, static_cast<unsigned>(field), kept), std::errc{}};
}

}  // namespace quelm::charconv::detail
