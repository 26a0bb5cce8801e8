#pragma once

// Turns fuzz input bytes into the wide characters an archive reads.

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include <quelm/serialization/utf8_codecvt_facet.hpp>

namespace fz {

// Decoded by the UTF-8 facet up to the first byte that is not UTF-8, as a
// file stream with the archive's locale would deliver them.
inline std::wstring as_utf8(std::uint8_t const* data, std::size_t size) {
    struct facet : quelm::archive::detail::utf8_codecvt_facet {
        facet() : utf8_codecvt_facet(1) {}
    };
    static facet const f;
    std::wstring out(size, L'\0');
    std::mbstate_t state{};
    char const* from = reinterpret_cast<char const*>(data);
    char const* next = from;
    wchar_t* to_next = out.data();
    f.in(state, from, from + size, next, out.data(), out.data() + out.size(), to_next);
    out.resize(std::size_t(to_next - out.data()));
    return out;
}

// Every four bytes one wchar_t of any value, surrogates, values above
// U+10FFFF and negative ones included.
inline std::wstring as_units(std::uint8_t const* data, std::size_t size) {
    std::wstring out;
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        out.push_back(wchar_t(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 |
                              std::uint32_t(data[i + 2]) << 16 | std::uint32_t(data[i + 3]) << 24));
    return out;
}

}  // namespace fz
