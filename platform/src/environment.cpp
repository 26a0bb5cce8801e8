/*
 * Looks up process environment variables for callers that use wide strings. Both public functions
 * check for an injected failure, refuse a null name, then share one helper that turns the name
 * into bytes for getenv. One hands the value back as text through the caller's buffer, the other
 * as a Windows path. Failures go to the thread's last error, and exceptions end as
 * ERROR_NOT_ENOUGH_MEMORY because both functions are noexcept.
 */
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <quelm/win32/code_page_conversion.hpp>
#include <quelm/win32/environment.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/path_translation.hpp>

#include "escaped_utf8.hpp"
#include "failure.hpp"

namespace quelm::win32 {

namespace {

// The raw value of the variable `name`; null when it is not set (also for
// an empty name, one holding `=`, or one without a byte form).
char const* raw_value(LPCWSTR name) {
    std::string narrow_name;
    for (LPCWSTR c = name; *c != L'\0'; ++c) {
        // One wide character is taken as one whole code point, so surrogate pairs are not joined.
        auto const value = static_cast<char32_t>(*c);
        std::size_t const length = detail::escaped_utf8_length(value);
        if (length == 0 || *c == L'=') return nullptr;
        char encoded[4];
        detail::write_escaped_utf8(value, encoded);
        narrow_name.append(encoded, length);
    }
    if (narrow_name.empty()) return nullptr;
    return std::getenv(narrow_name.c_str());
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) noexcept {
    if (DWORD e = detail::injected_failure("GetEnvironmentVariableW")) return detail::fail(e);
    if (name == nullptr) return detail::fail(ERROR_INVALID_PARAMETER);
    try {
        char const* value = raw_value(name);
        if (value == nullptr) return detail::fail(ERROR_ENVVAR_NOT_FOUND);
        std::size_t const bytes = std::strlen(value);
        std::wstring wide;
        if (bytes != 0) {
            wide.resize(bytes);
            wide.resize(MultiByteToWideChar(CP_ACP, 0, value, bytes, &wide[0], wide.size()));
        }
        // Keeps length + 1 below from wrapping to 0.
        if (wide.size() >= 0xFFFFFFFFu) return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
        auto const length = static_cast<DWORD>(wide.size());
        // The terminator needs a place too: for a 5-character value, size 5 writes nothing and
        // returns 6, size 6 writes and returns 5.
        if (buffer == nullptr || size <= length) return length + 1;
        std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
        return length;
    } catch (...) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Returns the error as well as setting it; `path` keeps its old value on failure.
DWORD get_environment_path(LPCWSTR name, std::wstring& path) noexcept {
    auto failed = [](DWORD e) {
        detail::fail(e);
        return e;
    };
    if (DWORD e = detail::injected_failure("GetEnvironmentVariableW")) return failed(e);
    if (name == nullptr) return failed(ERROR_INVALID_PARAMETER);
    try {
        char const* value = raw_value(name);
        if (value == nullptr) return failed(ERROR_ENVVAR_NOT_FOUND);
        path = windows_path_from_posix(value);
        return ERROR_SUCCESS;
    } catch (...) {
        return failed(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace quelm::win32
