#pragma once

// The place in the source a failure was reported from. Records are normally
// static: an error_code or exception only points to one.

#include <cstdint>

namespace quelm {

class source_location {
public:
    constexpr source_location() noexcept = default;
    constexpr source_location(char const* file, char const* function, std::uint32_t line,
                              std::uint32_t column = 0) noexcept
        : file_(file), function_(function), line_(line), column_(column) {}

    constexpr char const* file_name() const noexcept { return file_; }
    constexpr char const* function_name() const noexcept { return function_; }
    // 0 means that no line (or column) is given.
    constexpr std::uint32_t line() const noexcept { return line_; }
    constexpr std::uint32_t column() const noexcept { return column_; }

private:
    char const* file_ = "";
    char const* function_ = "";
    std::uint32_t line_ = 0;
    std::uint32_t column_ = 0;
};

namespace system {
using quelm::source_location;
}

}  // namespace quelm

// The location of the expansion; no column.
#define QUELM_CURRENT_LOCATION ::quelm::source_location(__FILE__, __func__, __LINE__, 0)
