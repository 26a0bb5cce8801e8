#pragma once

// The text scanner of the hexadecimal road and of the long double and
// __float128 road.

#include "binary_format.hpp"

#include <quelm/charconv/chars_format.hpp>

#include <cstdint>

namespace quelm::charconv::detail {

// What parse_float_text read. `ec` is zero for a number; the markers
// `value_too_large` (an infinity was read) and `not_supported` (a NaN was
// read, `signalling` telling which kind) never reach a caller of from_chars;
// every other code is a failure for the caller.
//
// A number is significand x 10^exponent for decimal text and
// significand x 2^exponent for hexadecimal text. `inexact` says that non-zero
// digits that did not fit the significand were dropped: the value is then a
// little more than that.
template <class Uint>
struct parsed_float_text {
    char const* ptr;
    std::errc ec;
    bool negative;
    bool signalling;
    bool inexact;
    Uint significand;
    std::int64_t exponent;
};

// Reads the number at the start of [first, last): decimal digits, or
// hexadecimal ones when `fmt` is hex, at most one '.', then the exponent part
// ('e'/'E', or 'p'/'P' for hex). Digits are kept while they fit Uint (at most
// 20 for 64 bits, 39 for 128); the rest only move the exponent and set
// `inexact`, so that no text is out of reach of correct rounding.
template <class Uint>
parsed_float_text<Uint> parse_float_text(char const* first, char const* last,
                                         chars_format fmt) noexcept;

extern template parsed_float_text<std::uint64_t> parse_float_text(char const*, char const*,
                                                                  chars_format) noexcept;
extern template parsed_float_text<uint128> parse_float_text(char const*, char const*,
                                                            chars_format) noexcept;

}  // namespace quelm::charconv::detail
