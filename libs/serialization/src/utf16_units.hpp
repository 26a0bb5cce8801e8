#pragma once

// Wide strings inside narrow text archives are stored as UTF-16 code units,
// little-endian. wchar_t holds whole code points here: one above 0xFFFF
// becomes a surrogate pair, and a pair read back becomes one wchar_t again.
// A lone surrogate value is stored (and read back) as itself.

#include <cstddef>
#include <cstdint>

#include <quelm/serialization/archive_exception.hpp>

namespace quelm::archive::detail {

inline std::uint32_t code_point_of(wchar_t c) {
    auto const cp = static_cast<std::uint32_t>(c);
    if (cp > 0x10FFFF)
        throw iterators::dataflow_exception(iterators::dataflow_exception::invalid_conversion);
    return cp;
}

inline std::uint64_t utf16_unit_count(wchar_t const* s, std::size_t n) {
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < n; ++i) units += code_point_of(s[i]) > 0xFFFF ? 2 : 1;
    return units;
}

// Writes the units of `c` as bytes; returns 2 or 4.
inline std::size_t put_utf16le(wchar_t c, char* out) {
    std::uint32_t const cp = code_point_of(c);
    auto unit = [&out](std::uint32_t u) {
        *out++ = char(u & 0xFF);
        *out++ = char(u >> 8);
    };
    if (cp <= 0xFFFF) {
        unit(cp);
        return 2;
    }
    unit(0xD800 + ((cp - 0x10000) >> 10));
    unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 4;
}

// Rebuilds code points from UTF-16 units; a high surrogate whose low half
// is still to come is kept in `pending` (0 when none) across calls.
class utf16_decoder {
public:
    template <class Out>
    void feed(std::uint16_t u, Out&& out) {
        if (m_pending) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                out(wchar_t(0x10000 + ((std::uint32_t(m_pending) - 0xD800) << 10) + (u - 0xDC00)));
                m_pending = 0;
                return;
            }
            out(wchar_t(m_pending));
            m_pending = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            m_pending = u;
        else
            out(wchar_t(u));
    }
    template <class Out>
    void finish(Out&& out) {
        if (m_pending) out(wchar_t(m_pending));
        m_pending = 0;
    }

private:
    std::uint16_t m_pending = 0;
};

}  // namespace quelm::archive::detail
