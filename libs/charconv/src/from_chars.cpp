// The exported parse entry points: each type's road, and the store rules of
// from_chars (value written on success only) and from_chars_erange (also
// the signed infinity or zero of an out-of-range text).

#include <quelm/charconv/from_chars.hpp>

#include "fast_decimal_parse.hpp"
#include "hex_float_parse.hpp"
#include "wide_decimal_parse.hpp"

namespace quelm::charconv {
namespace {

// Sends a text to the parser that suits its type and format, and decides what the caller's
// variable holds afterwards. road picks narrow_road or wide_road by the size of the type, and both
// split hexadecimal from decimal text. The from_chars overloads go through store_on_success, which
// parses into a local, while the from_chars_erange overloads hand the caller's variable straight
// to a road. Overloads taking a string view turn it into a pointer pair and call the pointer
// overload for the same type.
template <class T>
from_chars_result narrow_road(char const* first, char const* last, T& value,
                              chars_format fmt) noexcept {
    if (fmt == chars_format::hex) return detail::hex_float_from_chars(first, last, value);
    return detail::fast_decimal_from_chars(first, last, value, fmt, '.');
}

// Decimal text goes to another parser than in narrow_road; hexadecimal text shares the template
// hex_float_from_chars.
template <class T>
from_chars_result wide_road(char const* first, char const* last, T& value,
                            chars_format fmt) noexcept {
    if (fmt == chars_format::hex) return detail::hex_float_from_chars(first, last, value);
    return detail::wide_decimal_from_chars(first, last, value, fmt);
}

template <class T>
from_chars_result road(char const* first, char const* last, T& value, chars_format fmt) noexcept {
    // float has 4 bytes and double 8, so both take the narrow road. Because the test is if
    // constexpr, the road not taken is not instantiated for T.
    if constexpr (sizeof(T) <= sizeof(double)) {
        return narrow_road(first, last, value, fmt);
    } else {
        return wide_road(first, last, value, fmt);
    }
}

// Calls the road directly, not the exported from_chars_erange, which would
// go through the procedure linkage table.
template <class T>
from_chars_result store_on_success(char const* first, char const* last, T& value,
                                   chars_format fmt) noexcept {
    // A road may store something along with an error: hexadecimal 1p99999 as a double leaves
    // infinity here with result_out_of_range. Parsing into a local keeps that out of the caller's
    // variable.
    T parsed = 0;
    from_chars_result result = road(first, last, parsed, fmt);
    if (result.ec == std::errc{}) value = parsed;
    return result;
}

// An empty view gives an end equal to its start, which parse_float_text answers with
// invalid_argument on the hexadecimal road.
char const* end_of(core::basic_string_view<char> const& text) noexcept {
    return text.data() + text.size();
}

}  // namespace

// The road writes to the caller's variable itself, so the infinity or zero of an out-of-range text
// arrives there although ec reports an error.
from_chars_result from_chars_erange(char const* first, char const* last, float& value,
                                    chars_format fmt) noexcept {
    return narrow_road(first, last, value, fmt);
}
from_chars_result from_chars_erange(char const* first, char const* last, double& value,
                                    chars_format fmt) noexcept {
    return narrow_road(first, last, value, fmt);
}
from_chars_result from_chars_erange(char const* first, char const* last, long double& value,
                                    chars_format fmt) noexcept {
    return wide_road(first, last, value, fmt);
}
from_chars_result from_chars_erange(char const* first, char const* last, __float128& value,
                                    chars_format fmt) noexcept {
    return wide_road(first, last, value, fmt);
}

// value keeps its old content on every error, so a caller can preset a default before the call.
from_chars_result from_chars(char const* first, char const* last, float& value,
                             chars_format fmt) noexcept {
    return store_on_success(first, last, value, fmt);
}
from_chars_result from_chars(char const* first, char const* last, double& value,
                             chars_format fmt) noexcept {
    return store_on_success(first, last, value, fmt);
}
from_chars_result from_chars(char const* first, char const* last, long double& value,
                             chars_format fmt) noexcept {
    return store_on_success(first, last, value, fmt);
}
from_chars_result from_chars(char const* first, char const* last, __float128& value,
                             chars_format fmt) noexcept {
    return store_on_success(first, last, value, fmt);
}

// The returned ptr points into the characters that text refers to, so it is usable only as long as
// they live.
from_chars_result from_chars(core::basic_string_view<char> const& text, float& value,
                             chars_format fmt) noexcept {
    return from_chars(text.data(), end_of(text), value, fmt);
}
from_chars_result from_chars(core::basic_string_view<char> const& text, double& value,
                             chars_format fmt) noexcept {
    return from_chars(text.data(), end_of(text), value, fmt);
}
from_chars_result from_chars(core::basic_string_view<char> const& text, long double& value,
                             chars_format fmt) noexcept {
    return from_chars(text.data(), end_of(text), value, fmt);
}
from_chars_result from_chars(core::basic_string_view<char> const& text, __float128& value,
                             chars_format fmt) noexcept {
    return from_chars(text.data(), end_of(text), value, fmt);
}

// value is passed on by reference, so an out-of-range text changes it here just as in the pointer
// form.
from_chars_result from_chars_erange(core::basic_string_view<char> const& text, float& value,
                                    chars_format fmt) noexcept {
    return from_chars_erange(text.data(), end_of(text), value, fmt);
}
from_chars_result from_chars_erange(core::basic_string_view<char> const& text, double& value,
                                    chars_format fmt) noexcept {
    return from_chars_erange(text.data(), end_of(text), value, fmt);
}
from_chars_result from_chars_erange(core::basic_string_view<char> const& text, long double& value,
                                    chars_format fmt) noexcept {
    return from_chars_erange(text.data(), end_of(text), value, fmt);
}
from_chars_result from_chars_erange(core::basic_string_view<char> const& text, __float128& value,
                                    chars_format fmt) noexcept {
    return from_chars_erange(text.data(), end_of(text), value, fmt);
}

}  // namespace quelm::charconv
