#pragma once

// The characters an XML archive writes in element names: ASCII letters,
// digits, "-", ".", ":" and "_", and every byte 0x80-0xFF (so that names in
// UTF-8 pass).

#include <cstdint>

namespace quelm::archive::detail {

inline bool xml_tag_char_allowed(char c) {
    auto const u = std::uint8_t(c);
    if (u >= 0x80) return true;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
           u == '.' || u == ':' || u == '_';
}

}  // namespace quelm::archive::detail
