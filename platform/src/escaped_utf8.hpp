#pragma once

// UTF-8 with byte escapes: the layer's one text encoding between the kernel's
// bytes and Windows wide text. Internal to the layer.
//
// Decoding never fails: each well-formed UTF-8 sequence (shortest form, no
// surrogate values, at most U+10FFFF) gives its code point, and every byte
// that is not part of one gives U+DC00 + byte, one of U+DC80-U+DCFF (only
// bytes 0x80-0xFF can be ill formed). Encoding reverses that, so any byte string
// survives bytes -> wide -> bytes unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm::win32::detail {

inline bool is_byte_escape(char32_t c) noexcept { return c >= 0xDC80 && c <= 0xDCFF; }
inline char32_t byte_escape(unsigned char byte) noexcept { return 0xDC00 + byte; }

// Length of the well-formed sequence at `from` and its value in `value`; 0
// when the bytes there do not begin one.
std::size_t decode_utf8_sequence(unsigned char const* from, unsigned char const* end,
                                 char32_t& value) noexcept;

// Appends the UTF-8 form of a scalar value (no surrogates, at most U+10FFFF).
void append_utf8(std::string& to, char32_t value);

// Number of UTF-8 bytes `value` takes; 0 for a value without a byte form
// (a surrogate outside the byte escapes, or above U+10FFFF). A byte escape
// takes its one byte.
std::size_t escaped_utf8_length(char32_t value) noexcept;

// Writes the bytes of `value` (escaped_utf8_length(value) of them) to `to`.
void write_escaped_utf8(char32_t value, char* to) noexcept;

}  // namespace quelm::win32::detail
