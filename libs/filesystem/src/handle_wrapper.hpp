#pragma once

// The owner of one open Windows handle. Internal to the library.

#include <quelm/win32/handles.hpp>

namespace quelm::filesystem::detail {

class handle_wrapper {
public:
    handle_wrapper() noexcept = default;
    explicit handle_wrapper(win32::HANDLE h) noexcept : m_handle(h) {}
    ~handle_wrapper() { close(); }
    handle_wrapper(handle_wrapper const&) = delete;
    handle_wrapper& operator=(handle_wrapper const&) = delete;

    win32::HANDLE get() const noexcept { return m_handle; }
    // Null and INVALID_HANDLE_VALUE both hold nothing.
    bool holds() const noexcept { return m_handle && m_handle != win32::INVALID_HANDLE_VALUE; }
    // Closes what is held, then holds `h`.
    void reset(win32::HANDLE h = nullptr) noexcept {
        close();
        m_handle = h;
    }
    // Gives up ownership without closing.
    win32::HANDLE release() noexcept {
        win32::HANDLE h = m_handle;
        m_handle = nullptr;
        return h;
    }

private:
    void close() noexcept {
        if (holds()) win32::CloseHandle(m_handle);
    }
    win32::HANDLE m_handle = nullptr;
};

}  // namespace quelm::filesystem::detail
