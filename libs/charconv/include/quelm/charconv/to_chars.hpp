#pragma once

// Printing: to_chars, shortest and with a precision, for the four floating types.
//
// Writes the text of `value` into [first, last); no terminating NUL. On
// success `ptr` is one past the text and `ec` is zero. When the text does not
// fit, `ec` is value_too_large and `ptr` is `last` (for a __float128 infinity
// or NaN, `first`); the buffer contents are then unspecified, except that
// float and double text without a precision (other than hexadecimal) writes
// nothing on failure. Never throws, and always writes '.' as the decimal
// point, whatever the locale. Allocates only where the C runtime formats a
// long double or __float128 text with a precision (the runtime allocates for
// long texts itself, and a text that exactly fills a room of 1024 characters
// or more is formatted once more into a heap block); a failure there is
// reported with the runtime's errno.
//
// Without a precision the text is the shortest one that reads back to the
// same value; without a format too, it is the `general` one. `general`
// prints float values in (1e-5, 1e7) and double values
// in (1e-5, 1e16) in fixed notation, integers up to 2^32 (float) or 2^64
// (double) with all their digits, and others in scientific notation without
// an exponent of zero. Differences from std::to_chars that callers see:
//  - a fixed shortest float needs at least 9 characters of room and a double
//    17, and the scientific printer asks for 12 characters (20 for a double
//    of 9 to 17 digits) plus the exponent digits, even when the text is
//    shorter, and for the whole text when it is longer;
//  - a finite long double needs 18 characters of room and a __float128 33,
//    and their fixed or scientific text with a precision at least
//    precision + 2;
//  - hexadecimal output needs room for the requested (or, without one, the
//    type's full) number of fraction digits;
//  - NaNs print as "nan", "-nan(ind)" (negative quiet NaN without payload) or
//    "nan(snan)" / "-nan(snan)" (every other NaN); a __float128 NaN has no sign;
//  - long double and __float128 values whose shortest text is `general`
//    print in fixed notation only when they have at least as many digits as
//    the position of their decimal point (100.0L prints as 1e+02).
//
// With a precision (a negative one means 6), `fixed` and `scientific` print
// that many digits after the point and `general` that many significant
// digits, as printf's %.*f, %.*e and %.*g do, from the exact binary value
// rounded half to even.

#include <quelm/charconv/chars_format.hpp>
#include <quelm/charconv/config.hpp>

namespace quelm::charconv {

QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, float value,
                                             chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, float value,
                                             chars_format fmt, int precision) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, double value,
                                             chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, double value,
                                             chars_format fmt, int precision) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, long double value,
                                             chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, long double value,
                                             chars_format fmt, int precision) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, __float128 value,
                                             chars_format fmt = chars_format::general) noexcept;
QUELM_CHARCONV_DECL to_chars_result to_chars(char* first, char* last, __float128 value,
                                             chars_format fmt, int precision) noexcept;

}  // namespace quelm::charconv
