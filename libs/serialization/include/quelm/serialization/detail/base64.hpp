#pragma once

// Base64 (RFC 4648 alphabet) as the text archives store binary blocks.

#include <cstddef>
#include <cstdint>

namespace quelm::archive::detail {

inline constexpr std::size_t base64_line_length = 76;
inline constexpr std::size_t base64_line_bytes = 57;  // 76 characters

inline constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes `n` bytes into `out` without padding (the last partial group is
// filled with zero bits); returns the number of characters written.
inline std::size_t base64_encode(unsigned char const* in, std::size_t n, char* out) {
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t const v =
            (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[o++] = base64_alphabet[(v >> 18) & 63];
        out[o++] = base64_alphabet[(v >> 12) & 63];
        out[o++] = base64_alphabet[(v >> 6) & 63];
        out[o++] = base64_alphabet[v & 63];
    }
    if (n - i == 1) {
        std::uint32_t const v = std::uint32_t(in[i]) << 16;
        out[o++] = base64_alphabet[(v >> 18) & 63];
        out[o++] = base64_alphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        std::uint32_t const v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        out[o++] = base64_alphabet[(v >> 18) & 63];
        out[o++] = base64_alphabet[(v >> 12) & 63];
        out[o++] = base64_alphabet[(v >> 6) & 63];
    }
    return o;
}

// The number of "=" after the characters of a block of `count` bytes.
inline std::size_t base64_padding(std::size_t count) {
    return count % 3 == 1 ? 2 : count % 3 == 2 ? 1 : 0;
}

// The 6-bit value of `c`, with "=" as 0; -1 for any other character.
inline int base64_value(int c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

}  // namespace quelm::archive::detail
