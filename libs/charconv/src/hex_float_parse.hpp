#pragma once

// The hexadecimal road of all four types.

#include <quelm/charconv/chars_format.hpp>

namespace quelm::charconv::detail {

// Parses hexadecimal text ("1.8p1", no "0x" prefix) into `value`, rounded
// exactly to nearest, ties to even, whatever the number of digits. Stores the
// signed infinity or zero on overflow or underflow (`result_out_of_range`).
template <class T>
from_chars_result hex_float_from_chars(char const* first, char const* last, T& value) noexcept;

extern template from_chars_result hex_float_from_chars(char const*, char const*, float&) noexcept;
extern template from_chars_result hex_float_from_chars(char const*, char const*, double&) noexcept;
extern template from_chars_result hex_float_from_chars(char const*, char const*,
                                                       long double&) noexcept;
extern template from_chars_result hex_float_from_chars(char const*, char const*,
                                                       __float128&) noexcept;

}  // namespace quelm::charconv::detail
