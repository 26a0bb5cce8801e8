#pragma once

// Byte classes of the in-place XML parser: one 256-entry table of class bits.
// Bytes from 0x80 up are ordinary characters: members of every class except
// whitespace, so UTF-8 (or any other 8-bit text) passes through undecoded.

#include <cstdint>

namespace quelm::property_tree::detail::xml_dom {

enum char_class : std::uint16_t {
    cc_whitespace = 1 << 0,           // 9, 10, 13, 32
    cc_element_name = 1 << 1,         // not 0, whitespace, '/', '>', '?'
    cc_attribute_name = 1 << 2,       // not 0, whitespace, '!', '/', '<', '=', '>', '?'
    cc_text = 1 << 3,                 // not 0, '<'
    cc_text_plain = 1 << 4,           // not 0, '&', '<'
    cc_text_plain_no_space = 1 << 5,  // not 0, whitespace, '&', '<'
    cc_single_quoted = 1 << 6,        // not 0, '\''
    cc_single_quoted_plain = 1 << 7,  // not 0, '&', '\''
    cc_double_quoted = 1 << 8,        // not 0, '"'
    cc_double_quoted_plain = 1 << 9,  // not 0, '"', '&'
};

namespace chars_detail {

constexpr bool is_space(unsigned c) { return c == 9 || c == 10 || c == 13 || c == 32; }

constexpr std::uint16_t classes_of(unsigned c) {
    if (c >= 0x80) return static_cast<std::uint16_t>(0xFFFF & ~cc_whitespace);
    std::uint16_t bits = 0;
    bool const nul = c == 0;
    bool const space = is_space(c);
    if (space) bits |= cc_whitespace;
    if (!nul && !space && c != '/' && c != '>' && c != '?') bits |= cc_element_name;
    if (!nul && !space && c != '!' && c != '/' && c != '<' && c != '=' && c != '>' && c != '?')
        bits |= cc_attribute_name;
    if (!nul && c != '<') bits |= cc_text;
    if (!nul && c != '<' && c != '&') bits |= cc_text_plain;
    if (!nul && !space && c != '<' && c != '&') bits |= cc_text_plain_no_space;
    if (!nul && c != '\'') bits |= cc_single_quoted;
    if (!nul && c != '\'' && c != '&') bits |= cc_single_quoted_plain;
    if (!nul && c != '"') bits |= cc_double_quoted;
    if (!nul && c != '"' && c != '&') bits |= cc_double_quoted_plain;
    return bits;
}

struct class_table {
    std::uint16_t bits[256];
    constexpr class_table() : bits() {
        for (unsigned c = 0; c < 256; ++c) bits[c] = classes_of(c);
    }
};

// Digit values for numeric references; 255 marks a byte that is no hex digit.
struct digit_table {
    unsigned char value[256];
    constexpr digit_table() : value() {
        for (unsigned c = 0; c < 256; ++c) {
            value[c] = 255;
            if (c >= '0' && c <= '9') value[c] = static_cast<unsigned char>(c - '0');
            if (c >= 'a' && c <= 'f') value[c] = static_cast<unsigned char>(c - 'a' + 10);
            if (c >= 'A' && c <= 'F') value[c] = static_cast<unsigned char>(c - 'A' + 10);
        }
    }
};

inline constexpr class_table classes{};
inline constexpr digit_table digits{};

}  // namespace chars_detail

template <std::uint16_t Class>
inline bool is(char c) noexcept {
    return (chars_detail::classes.bits[static_cast<unsigned char>(c)] & Class) != 0;
}

inline unsigned digit_value(char c) noexcept {
    return chars_detail::digits.value[static_cast<unsigned char>(c)];
}

}  // namespace quelm::property_tree::detail::xml_dom
