#pragma once

// The decimal road of long double and __float128.

#include <quelm/charconv/chars_format.hpp>

namespace quelm::charconv::detail {

// Parses decimal text (every `fmt` but hex) into `value`, correctly rounded
// to nearest, ties to even, in any rounding mode. Texts that one exact
// floating-point operation cannot convert go to the C runtime's exact parser.
from_chars_result wide_decimal_from_chars(char const* first, char const* last, long double& value,
                                          chars_format fmt) noexcept;
from_chars_result wide_decimal_from_chars(char const* first, char const* last, __float128& value,
                                          chars_format fmt) noexcept;

}  // namespace quelm::charconv::detail
