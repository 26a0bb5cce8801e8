#pragma once

// Turns what parse_float_text read into a value when it is no finite number
// or zero: shared by the hexadecimal road and the long double / __float128
// road.

#include "binary_format.hpp"
#include "parse_float_text.hpp"

#include <quelm/charconv/chars_format.hpp>

namespace quelm::charconv::detail {

// Stores infinities, NaNs and zeros and returns true with `result` set; also
// returns true with the failure in `result` for texts that are no number.
// Returns false for a non-zero finite number, which the caller converts.
template <class T, class Uint>
bool finish_special_text(parsed_float_text<Uint> const& text, T& value,
                         from_chars_result& result) noexcept {
    using format = binary_format<T>;
    result = {text.ptr, std::errc{}};
    if (text.ec == std::errc{}) {
        if (text.significand != 0) return false;
        value = format::make(text.negative, 0, 0);
    } else if (text.ec == std::errc::value_too_large) {
        value = format::infinity(text.negative);
    } else if (text.ec == std::errc::not_supported) {
        value = text.signalling ? format::signalling_nan(text.negative)
                                : format::quiet_nan(text.negative);
    } else {
        result.ec = text.ec;
    }
    return true;
}

}  // namespace quelm::charconv::detail
