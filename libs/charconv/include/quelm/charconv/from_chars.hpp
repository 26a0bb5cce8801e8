#pragma once

// Parsing: from_chars and from_chars_erange for the four floating types.
//
// Each parses a floating-point number at the start of [first, last) (or of
// `text`) into `value`, correctly rounded to nearest, ties to even, whatever
// the floating-point rounding mode and the global or thread locale.
//
// Accepted forms, selected by `fmt`:
//   - `general` (the default) takes fixed and scientific notation, `fixed` no
//     exponent part, `scientific` requires one ('e' or 'E', optional sign);
//   - `hex` takes hexadecimal digits with an optional binary exponent ('p' or
//     'P'), without a "0x" prefix.
// A leading '-' is the sign; a leading '+' or white space is no number. The
// texts "inf" and "nan" (any case, "nan(...)" forms included) give infinity
// and NaN. No character at or beyond `last` is read.
//
// On success `ptr` is one past the number and `ec` is zero. A text with no
// number reports `invalid_argument` and leaves `value` unchanged. A text whose
// value is beyond the type's range reports `result_out_of_range`:
// `from_chars_erange` then stores the signed infinity (overflow) or signed
// zero (underflow), `from_chars` leaves `value` unchanged.
//
// Never throws. Never allocates for float and double; long double and
// __float128 texts that need the exact C-runtime conversion copy the text,
// on the heap from 1024 characters on (`not_enough_memory` if that fails).
//
// Where the forms differ between the types:
//   - float and double read "infinity" whole, long double and __float128 only
//     its first three letters;
//   - with `fixed`, float and double stop before an 'e', long double and
//     __float128 reject the text; an exponent character without digits ends
//     a float or double before it and is consumed by the wider types.

#include <quelm/charconv/chars_format.hpp>
#include <quelm/charconv/config.hpp>
#include <quelm/charconv/string_view.hpp>

namespace quelm::charconv {

QUELM_CHARCONV_DECL from_chars_result from_chars(char const* first, char const* last, float& value,
                                                 chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result from_chars(char const* first, char const* last, double& value,
                                                 chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result from_chars(char const* first, char const* last,
                                                 long double& value,
                                                 chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result from_chars(char const* first, char const* last,
                                                 __float128& value,
                                                 chars_format fmt = chars_format::general) noexcept;

QUELM_CHARCONV_DECL from_chars_result from_chars(core::basic_string_view<char> const& text,
                                                 float& value,
                                                 chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result from_chars(core::basic_string_view<char> const& text,
                                                 double& value,
                                                 chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result from_chars(core::basic_string_view<char> const& text,
                                                 long double& value,
                                                 chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result from_chars(core::basic_string_view<char> const& text,
                                                 __float128& value,
                                                 chars_format fmt = chars_format::general) noexcept;

QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(char const* first, char const* last, float& value,
                  chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(char const* first, char const* last, double& value,
                  chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(char const* first, char const* last, long double& value,
                  chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(char const* first, char const* last, __float128& value,
                  chars_format fmt = chars_format::general) noexcept;

QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(core::basic_string_view<char> const& text, float& value,
                  chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(core::basic_string_view<char> const& text, double& value,
                  chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(core::basic_string_view<char> const& text, long double& value,
                  chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL from_chars_result
from_chars_erange(core::basic_string_view<char> const& text, __float128& value,
                  chars_format fmt = chars_format::general) noexcept;

}  // namespace quelm::charconv
