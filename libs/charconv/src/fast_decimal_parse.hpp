#pragma once

// The decimal road of float and double.

#include <quelm/charconv/chars_format.hpp>

namespace quelm::charconv::detail {

// Parses decimal text into `value`, correctly rounded to nearest, ties to
// even, in any rounding mode, with `decimal_point` as the point. Stores the
// signed infinity or zero on overflow or underflow (`result_out_of_range`).
// Never allocates.
template <class T>
from_chars_result fast_decimal_from_chars(char const* first, char const* last, T& value,
                                          chars_format fmt, char decimal_point) noexcept;

extern template from_chars_result fast_decimal_from_chars(char const*, char const*, float&,
                                                          chars_format, char) noexcept;
extern template from_chars_result fast_decimal_from_chars(char const*, char const*, double&,
                                                          chars_format, char) noexcept;

}  // namespace quelm::charconv::detail
