#pragma once

// The interop category: what an error_code holding a standard-library code
// reports as its category.

#include <cstdio>
#include <string>

#include <quelm/system/error_category.hpp>

namespace quelm::system::detail {

class QUELM_SYMBOL_VISIBLE interop_error_category final : public error_category {
public:
    constexpr interop_error_category() noexcept : error_category(interop_category_id) {}

    char const* name() const noexcept override { return "std:unknown"; }

    std::string message(int value) const override {
        char buffer[48];
        return std::string(message(value, buffer, sizeof buffer));
    }

    char const* message(int value, char* buffer, std::size_t size) const noexcept override {
        std::snprintf(buffer, size, "Unknown interop error %d", value);
        return buffer;
    }
};

}  // namespace quelm::system::detail
