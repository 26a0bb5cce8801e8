// Hexadecimal text to float, double, long double and __float128, by exact
// integer rounding: hexadecimal digits are binary, so the kept digits and a
// sticky bit for the dropped ones decide the rounding alone.

#include "hex_float_parse.hpp"

#include "binary_rounding.hpp"
#include "parse_float_text.hpp"
#include "parsed_special_value.hpp"

#include <type_traits>

namespace quelm::charconv::detail {

template <class T>
from_chars_result hex_float_from_chars(char const* first, char const* last, T& value) noexcept {
    // 64 significand bits hold at least 61 significant ones, enough for the
    // 53 of double and its rounding bit; the wide types need 128.
    using significand_type =
        std::conditional_t<binary_format<T>::digits <= 53, std::uint64_t, uint128>;
    auto text = parse_float_text<significand_type>(first, last, chars_format::hex);
    from_chars_result result;
    if (finish_special_text(text, value, result)) return result;
    auto rounded = round_binary<T>(text.negative, text.significand, text.exponent, text.inexact);
    value = rounded.value;
    return {text.ptr, rounded.ec};
}

template from_chars_result hex_float_from_chars(char const*, char const*, float&) noexcept;
template from_chars_result hex_float_from_chars(char const*, char const*, double&) noexcept;
template from_chars_result hex_float_from_chars(char const*, char const*, long double&) noexcept;
template from_chars_result hex_float_from_chars(char const*, char const*, __float128&) noexcept;

}  // namespace quelm::charconv::detail
