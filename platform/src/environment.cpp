#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <quelm/win32/code_page_conversion.hpp>
#include <quelm/win32/environment.hpp>
#include <quelm/win32/errors.hpp>

#include "escaped_utf8.hpp"
#include "failure.hpp"

namespace quelm::win32 {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) noexcept {
    if (DWORD e = detail::injected_failure("GetEnvironmentVariableW")) return detail::fail(e);
    if (name == nullptr) return detail::fail(ERROR_INVALID_PARAMETER);
    try {
        std::string narrow_name;
        for (LPCWSTR c = name; *c != L'\0'; ++c) {
            auto const value = static_cast<char32_t>(*c);
            std::size_t const length = detail::escaped_utf8_length(value);
            if (length == 0 || *c == L'=') return detail::fail(ERROR_ENVVAR_NOT_FOUND);
            char encoded[4];
            detail::write_escaped_utf8(value, encoded);
            narrow_name.append(encoded, length);
        }
        if (narrow_name.empty()) return detail::fail(ERROR_ENVVAR_NOT_FOUND);
        char const* value = std::getenv(narrow_name.c_str());
        if (value == nullptr) return detail::fail(ERROR_ENVVAR_NOT_FOUND);
        std::size_t const bytes = std::strlen(value);
        std::wstring wide;
        if (bytes != 0) {
            wide.resize(bytes);
            wide.resize(MultiByteToWideChar(CP_ACP, 0, value, bytes, &wide[0], wide.size()));
        }
        if (wide.size() >= 0xFFFFFFFFu) return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
        auto const length = static_cast<DWORD>(wide.size());
        if (buffer == nullptr || size <= length) return length + 1;
        std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
        return length;
    } catch (...) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace quelm::win32
