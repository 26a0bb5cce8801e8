#pragma once

// The generic category: this platform's errno values, with the runtime's
// untranslated texts.

#include <string.h>

#include <cstring>
#include <string>

#include <quelm/system/error_category.hpp>

namespace quelm::system::detail {

// The runtime's text for an errno value; null when it has none.
inline char const* generic_error_text(int value) noexcept { return ::strerrordesc_np(value); }

class QUELM_SYMBOL_VISIBLE generic_error_category final : public error_category {
public:
    constexpr generic_error_category() noexcept : error_category(generic_category_id) {}

    char const* name() const noexcept override { return "generic"; }

    std::string message(int value) const override {
        char const* text = generic_error_text(value);
        return text ? text : "Unknown error";
    }

    char const* message(int value, char* buffer, std::size_t size) const noexcept override {
        if (size == 0) return buffer;
        if (size == 1) {
            *buffer = '\0';
            return buffer;
        }
        char const* text = generic_error_text(value);
        if (!text) return "Unknown error";
        std::strncpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
        return buffer;
    }
};

}  // namespace quelm::system::detail
