#pragma once

// Exact decimal conversion through the C runtime, for the texts the long
// double and __float128 road cannot round by itself.

#include <quelm/charconv/chars_format.hpp>

namespace quelm::charconv::detail {

// Converts the validated decimal text [first, end) with strtold_l (long
// double) or strtoflt128 (__float128) in the C locale, so that '.' is the
// decimal point whatever the process or thread locale. The text is copied and
// zero-terminated: on the stack below 1024 characters, else on the heap
// (`not_enough_memory`, ptr = first, when that fails). The result is rounded
// in the current rounding mode: callers hold a round_to_nearest_scope.
// Overflow and underflow store the signed infinity or zero and report
// `result_out_of_range`.
from_chars_result from_chars_via_runtime(char const* first, char const* end,
                                         long double& value) noexcept;
from_chars_result from_chars_via_quadmath(char const* first, char const* end,
                                          __float128& value) noexcept;

}  // namespace quelm::charconv::detail
