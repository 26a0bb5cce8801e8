#pragma once

// Header-level integer reading shared by the parsers and the printers of
// libquelm_charconv: digit classes and from_chars_signed_integer.

#include <quelm/charconv/chars_format.hpp>

#include <cstdint>

namespace quelm::charconv::detail {

// log_b(2) for b = 2..36, indexed by b - 2. A width of w bits holds
// floor(w * log_b(2)) digits of base b without any overflow check.
inline constexpr double log_base_of_two[] = {
#include <quelm/charconv/detail/log_base_of_two.inc>
};

// How many base-`base` digits always fit below 2^width_bits.
constexpr int unchecked_digit_count(int width_bits, unsigned base) noexcept {
    return static_cast<int>(width_bits * log_base_of_two[base - 2]);
}

// '0'-'9' -> 0-9, 'A'-'Z' and 'a'-'z' -> 10-35, every other byte -> 255.
constexpr unsigned char digit_value(char c) noexcept {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') return static_cast<unsigned char>(u - '0');
    if (u >= 'A' && u <= 'Z') return static_cast<unsigned char>(u - 'A' + 10);
    if (u >= 'a' && u <= 'z') return static_cast<unsigned char>(u - 'a' + 10);
    return 255;
}

constexpr bool is_decimal_digit(char c) noexcept {
    return static_cast<unsigned char>(c - '0') <= 9;
}

// 0-15 for 0-9, A-F and a-f; 255 for every other byte.
constexpr unsigned char hex_digit_value(char c) noexcept {
    unsigned char d = digit_value(c);
    return d < 16 ? d : 255;
}

// Reads a signed integer of base 2..36 at the start of [first, last).
//
// A leading '-' negates (magnitudes up to 2^63); no '+', no white space.
// `invalid_argument` (ptr = first) for a bad base, an empty text, a lone '-'
// or a first character that is no digit of the base. A magnitude beyond the
// range consumes all its digits and reports `result_out_of_range` with `out`
// unchanged. Otherwise `out` is set and ptr is past the last digit.
inline from_chars_result from_chars_signed_integer(char const* first, char const* last,
                                                   std::int64_t& out, int base) noexcept {
    if (base < 2 || base > 36 || first >= last) return {first, std::errc::invalid_argument};
    char const* p = first;
    bool negative = *p == '-';
    if (negative) ++p;
    unsigned const b = static_cast<unsigned>(base);
    if (p == last || digit_value(*p) >= b) return {first, std::errc::invalid_argument};

    std::uint64_t const limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t const limit_quotient = limit / b;
    unsigned const limit_remainder = static_cast<unsigned>(limit % b);
    std::uint64_t magnitude = 0;
    int unchecked = unchecked_digit_count(63, b);
    bool overflow = false;
    for (; p != last; ++p) {
        unsigned d = digit_value(*p);
        if (d >= b) break;
        if (unchecked > 0) {
            --unchecked;
        } else if (overflow || magnitude > limit_quotient ||
                   (magnitude == limit_quotient && d > limit_remainder)) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * b + d;
    }
    if (overflow) return {p, std::errc::result_out_of_range};
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return {p, std::errc{}};
}

}  // namespace quelm::charconv::detail
