#pragma once

#include <cstdint>

#include <quelm/win32/types.hpp>

namespace quelm::chrono::detail {

// A FILETIME's two halves as one count of 100 ns units.
inline std::int64_t filetime_units(win32::FILETIME t) noexcept {
    return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

}  // namespace quelm::chrono::detail
