/*
 * Converts single code points to UTF-8 bytes and back. The decoder accepts only well-formed
 * sequences and leaves it to its caller to escape a byte it rejects. On the encoding side, the
 * length and write functions must sort a value into the same case, since the length is what tells
 * a caller how many bytes were written.
 */
#include "escaped_utf8.hpp"

namespace quelm::win32::detail {

// Reads *from at once, so `from` must lie before `end`. `value` may be overwritten even when the
// result is 0.
std::size_t decode_utf8_sequence(unsigned char const* from, unsigned char const* end,
                                 char32_t& value) noexcept {
    unsigned char const lead = *from;
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - from) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char const b = from[i];
        if ((b & 0xC0) != 0x80) return 0;
        value = value << 6 | (b & 0x3Fu);
    }
    // Rejects what the lead byte alone cannot: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
    // surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

void append_utf8(std::string& to, char32_t value) {
    char bytes[4];
    write_escaped_utf8(value, bytes);
    to.append(bytes, escaped_utf8_length(value));
}

std::size_t escaped_utf8_length(char32_t value) noexcept {
    if (value < 0x80) return 1;
    if (value < 0x800) return 2;
    // Must come before the surrogate test, whose range includes the byte escapes.
    if (is_byte_escape(value)) return 1;
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    if (value < 0x10000) return 3;
    if (value <= 0x10FFFF) return 4;
    return 0;
}

// Does not check for values without a byte form, so callers test the length for 0 first.
void write_escaped_utf8(char32_t value, char* to) noexcept {
    if (value < 0x80) {
        to[0] = static_cast<char>(value);
    } else if (value < 0x800) {
        to[0] = static_cast<char>(0xC0 | value >> 6);
        to[1] = static_cast<char>(0x80 | (value & 0x3F));
    } else if (is_byte_escape(value)) {
        to[0] = static_cast<char>(value - 0xDC00);
    } else if (value < 0x10000) {
        to[0] = static_cast<char>(0xE0 | value >> 12);
        to[1] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
        to[2] = static_cast<char>(0x80 | (value & 0x3F));
    } else {
        to[0] = static_cast<char>(0xF0 | value >> 18);
        to[1] = static_cast<char>(0x80 | (value >> 12 & 0x3F));
        to[2] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
        to[3] = static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace quelm::win32::detail
