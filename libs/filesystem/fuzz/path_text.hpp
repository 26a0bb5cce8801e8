#pragma once

// What the path fuzz targets share: the input read as wide path text, and
// the check that ends a run.
//
// A byte with the high bit set picks one of sixteen characters that matter
// to paths (separators, `:`, `?`, drive letters, the escapes); any other byte
// is its own character, with 0 standing for a lone surrogate.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace path_fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline std::wstring decode(std::uint8_t const* data, std::size_t size) {
    static constexpr wchar_t alphabet[] = {L'a', L'.', L':', L'?', L'C', L'c', L'D', L'U', L'N',
                                           L'/', L'\\', L'/', L'\\', L'\xF05C', L'\xF03A', L'\xDCFF'};
    std::wstring out;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] & 0x80)
            out += alphabet[data[i] & 0x0F];
        else
            out += static_cast<wchar_t>(data[i] == 0 ? 0xD800 : data[i]);
    }
    return out;
}

}  // namespace path_fuzz
