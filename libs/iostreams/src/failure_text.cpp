/*
 * Builds the texts of device failures and throws them wrapped. The system variant reads the
 * thread's last error, so it has to be called straight after the failed call, before another one
 * replaces that error.
 */
#include "failure_text.hpp"


#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/messages.hpp>

namespace quelm::iostreams::detail {

std::string format_failure_text(char const* msg) {
    std::string text = msg;
    win32::DWORD const error = win32::GetLastError();
    if (error == 0) return text;
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in message, hence
    // the cast; LocalFree must release it on every path, including when append throws.
    win32::DWORD const length = win32::FormatMessageA(
        win32::FORMAT_MESSAGE_ALLOCATE_BUFFER | win32::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
        win32::LANG_NEUTRAL_DEFAULT, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length != 0 && message) {
        try {
            text += ": ";
            text.append(message, length);
        } catch (...) {
            win32::LocalFree(message);
            throw;
        }
    }
    if (message) win32::LocalFree(message);
    return text;
}

void throw_failure(char const* msg) { throw_wrapped(std::ios_base::failure(msg, stream_error_code())); }

void throw_system_failure(char const* msg) {
    throw_wrapped(std::ios_base::failure(format_failure_text(msg), stream_error_code()));
}

}  // namespace quelm::iostreams::detail
