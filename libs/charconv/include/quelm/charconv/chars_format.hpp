#pragma once

// The types shared by parsing and printing.

#include <system_error>

namespace quelm::charconv {

enum class chars_format : unsigned {
    scientific = 1,
    fixed = 2,
    hex = 4,
    general = fixed | scientific,
};

struct from_chars_result {
    char const* ptr;
    std::errc ec;
};

struct to_chars_result {
    char* ptr;
    std::errc ec;
};

}  // namespace quelm::charconv
