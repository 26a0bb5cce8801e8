#pragma once

// The standard stream error code that every failure of this library carries:
// value 1 of the standard iostream category.

#include <ios>
#include <system_error>

namespace quelm::iostreams::detail {

inline std::error_code stream_error_code() noexcept {
    return std::make_error_code(std::io_errc::stream);
}

}  // namespace quelm::iostreams::detail
