#pragma once

// The tables of a single-byte encoding: byte -> code point, and code point
// -> byte through a 1024-slot open-addressing hash (internal).

#include <cstdint>
#include <string>

namespace quelm::locale::util {

struct simple_tables {
    static constexpr std::uint32_t illegal = 0xFFFFFFFFu;

    std::uint32_t to_unicode[256];
    std::uint8_t from_unicode[1024];  // 0: empty slot

    // Built through the conversion API (any family, skip); conv errors other
    // than conversion_error leave.
    explicit simple_tables(std::string const& encoding);

    // The byte of `u`, or -1 when the encoding lacks it. With at most 255
    // bytes in 1024 slots the probe always meets an empty slot.
    int byte_of(std::uint32_t u) const noexcept {
        if (u == 0) return 0;
        for (std::uint32_t slot = u & 1023;; slot = (slot + 1) & 1023) {
            std::uint8_t const b = from_unicode[slot];
            if (b == 0) return -1;
            if (to_unicode[b] == u) return b;
        }
    }
};

// Whether `encoding` (normalised) is one of the 30 single-byte encodings.
bool is_simple_encoding(std::string const& encoding);

}  // namespace quelm::locale::util
