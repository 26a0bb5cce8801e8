// The exported to_chars overloads: each hands its value to the driver of its
// type; an explicit negative precision means the default of 6.

#include <quelm/charconv/to_chars.hpp>

#include "print_internal.hpp"

namespace quelm::charconv {
namespace {

// The overloads without a precision pass -1 to the drivers, so an explicit -1 must not get through
// as it stands. Zero is kept as a real precision.
constexpr int given_precision(int precision) noexcept { return precision < 0 ? 6 : precision; }

}  // namespace

to_chars_result to_chars(char* first, char* last, float value, chars_format fmt) noexcept {
    // The value is passed on as a float: widened to double, 0.1f would have the shortest digits
    // 0.10000000149011612.
    return detail::to_chars_float_dispatch(first, last, value, fmt, -1);
}
to_chars_result to_chars(char* first, char* last, float value, chars_format fmt,
                         int precision) noexcept {
    return detail::to_chars_float_dispatch(first, last, value, fmt, given_precision(precision));
}
to_chars_result to_chars(char* first, char* last, double value, chars_format fmt) noexcept {
    return detail::to_chars_float_dispatch(first, last, value, fmt, -1);
}
to_chars_result to_chars(char* first, char* last, double value, chars_format fmt,
                         int precision) noexcept {
    return detail::to_chars_float_dispatch(first, last, value, fmt, given_precision(precision));
}
to_chars_result to_chars(char* first, char* last, long double value, chars_format fmt) noexcept {
    // The bounds go to the driver unchecked here, unlike in the __float128 overloads.
    return detail::to_chars_long_double(first, last, value, fmt, -1);
}
to_chars_result to_chars(char* first, char* last, long double value, chars_format fmt,
                         int precision) noexcept {
    return detail::to_chars_long_double(first, last, value, fmt, given_precision(precision));
}
to_chars_result to_chars(char* first, char* last, __float128 value, chars_format fmt) noexcept {
    // An empty or reversed range is turned down before the driver runs, whatever the value, so the
    // driver can count on at least one character of room.
    if (first >= last) return {last, std::errc::value_too_large};
    return detail::to_chars_float128(first, last, value, fmt, -1);
}
to_chars_result to_chars(char* first, char* last, __float128 value, chars_format fmt,
                         int precision) noexcept {
    // The same check as in the overload without a precision; both need it, as neither calls the
    // other.
    if (first >= last) return {last, std::errc::value_too_large};
    return detail::to_chars_float128(first, last, value, fmt, given_precision(precision));
}

}  // namespace quelm::charconv
