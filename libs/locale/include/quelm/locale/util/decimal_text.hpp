#pragma once

// Strict decimal text to integer, reporting failure as false instead of
// throwing. Never allocates; never reads outside the text.

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include <quelm/locale/config.hpp>

namespace quelm::locale::util {

// Reads a base-10 integer of type T that fills `text`.
//
// One leading '+' is allowed (never "+-"); a signed T also takes one leading
// '-'. No white space. A value out of T's range fails and leaves `value`
// alone. When characters follow the digits the call fails, but `value`
// holds the number read so far ("12ab" stores 12).
template <class T>
bool try_parse_integer(std::string_view text, T& value) noexcept {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "an integer of at most 64 bits");
    if (text.size() >= 2 && text[0] == '+') {
        if (text[1] == '-') return false;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    bool negative = false;
    if constexpr (std::is_signed_v<T>) {
        if (text[0] == '-') {
            negative = true;
            text.remove_prefix(1);
            if (text.empty()) return false;
        }
    }
    if (static_cast<unsigned char>(text[0] - '0') > 9) return false;

    using U = std::make_unsigned_t<T>;
    std::uint64_t const limit = negative ? std::uint64_t{U(std::numeric_limits<T>::max())} + 1
                                         : std::uint64_t{U(std::numeric_limits<T>::max())};
    std::uint64_t const limit_tens = limit / 10;
    unsigned const limit_last = static_cast<unsigned>(limit % 10);

    std::uint64_t magnitude = 0;
    int unchecked = std::numeric_limits<T>::digits10;  // these many digits always fit
    bool overflow = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        unsigned const digit = static_cast<unsigned char>(text[i] - '0');
        if (digit > 9) break;
        if (unchecked > 0) {
            --unchecked;
        } else if (overflow || magnitude > limit_tens ||
                   (magnitude == limit_tens && digit > limit_last)) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (overflow) return false;
    value = negative ? static_cast<T>(U(0) - static_cast<U>(magnitude)) : static_cast<T>(magnitude);
    return i == text.size();
}

// Reads the decimal text of a whole number up to 2^64 - 1, as an integer
// ("42") or in the form mantissa 'E' exponent ("12E18", "1.5E+3"). The
// exponent is 0 to 255 with an optional '+'; a fraction must be made whole
// by it. Fails on a sign '-', a fraction left over, or overflow. A text
// without 'E' is read as by try_parse_integer, so "12.5" stores 12 and fails.
QUELM_LOCALE_DECL bool try_parse_e_notation(std::string_view text, std::uint64_t& value) noexcept;

}  // namespace quelm::locale::util
