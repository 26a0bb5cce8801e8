#pragma once

// The system category: Windows error numbers, with the system's message texts.

#include <cstdio>
#include <string>

#include <quelm/system/detail/message_trim.hpp>
#include <quelm/system/detail/system_to_generic.hpp>
#include <quelm/system/error_category.hpp>
#include <quelm/system/error_condition.hpp>
#include <quelm/win32/messages.hpp>

namespace quelm::system::detail {

inline std::string unknown_system_message(int value) {
    char text[38];
    std::snprintf(text, sizeof text, "Unknown error (%d)", value);
    return text;
}

// The system's text for a Windows error number, in the ANSI code page,
// without its line break and final period.
inline std::string system_category_message(int value) {
    namespace w = quelm::win32;
    w::LPWSTR wide = nullptr;
    w::DWORD length = w::FormatMessageW(
        w::FORMAT_MESSAGE_FROM_SYSTEM | w::FORMAT_MESSAGE_IGNORE_INSERTS |
            w::FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<w::DWORD>(value), w::LANG_NEUTRAL_DEFAULT,
        reinterpret_cast<w::LPWSTR>(&wide), 0, nullptr);
    if (length == 0) return unknown_system_message(value);
    struct local_free_guard {
        w::LPWSTR text;
        ~local_free_guard() { w::LocalFree(text); }
    } guard{wide};
    int size = w::WideCharToMultiByte(w::CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) return unknown_system_message(value);
    std::string text(static_cast<std::size_t>(size), '\0');
    size = w::WideCharToMultiByte(w::CP_ACP, 0, wide, -1, text.data(), size, nullptr, nullptr);
    if (size == 0) return unknown_system_message(value);
    text.resize(trimmed_message_length(text.data(), static_cast<std::size_t>(size) - 1));
    return text;
}

// The buffer form: the text cut to the buffer, or "Unknown error (N)" cut to
// it when the system has no text or the text does not fit.
inline char const* system_message_into(int value, char* buffer, std::size_t size) noexcept {
    namespace w = quelm::win32;
    if (size == 0) return buffer;
    if (size == 1) {
        *buffer = '\0';
        return buffer;
    }
    w::DWORD room = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<w::DWORD>(size);
    w::DWORD length = w::FormatMessageA(
        w::FORMAT_MESSAGE_FROM_SYSTEM | w::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<w::DWORD>(value), w::LANG_NEUTRAL_DEFAULT, buffer, room, nullptr);
    if (length == 0) {
        std::snprintf(buffer, size, "Unknown error (%d)", value);
        return buffer;
    }
    for (std::size_t i = trimmed_message_length(buffer, length); i < length; ++i) buffer[i] = '\0';
    return buffer;
}

class QUELM_SYMBOL_VISIBLE system_error_category final : public error_category {
public:
    constexpr system_error_category() noexcept : error_category(system_category_id) {}

    char const* name() const noexcept override { return "system"; }

    inline error_condition default_error_condition(int value) const noexcept override;

    std::string message(int value) const override { return system_category_message(value); }

    char const* message(int value, char* buffer, std::size_t size) const noexcept override {
        return system_message_into(value, buffer, size);
    }
};

}  // namespace quelm::system::detail
