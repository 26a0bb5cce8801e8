/*
 * Answers the current-directory and full-path calls from the kernel's working directory, keeping
 * no copy, so a chdir made elsewhere in the process shows at once. Paths are turned into Windows
 * form on the way out and POSIX form on the way in. The functions are noexcept, so exceptions such
 * as a failed string allocation are caught and reported as ERROR_NOT_ENOUGH_MEMORY.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <quelm/win32/current_directory.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/path_translation.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// The current directory in Windows form; an error number on failure.
DWORD current_directory(std::wstring& windows) {
    std::string posix(256, '\0');
    for (;;) {
        if (::getcwd(&posix[0], posix.size()) != nullptr) break;
        if (errno != ERANGE) return win32_error_from_errno(errno);
        // ERANGE means the path did not fit; the buffer grows 256, 512, 1024 and so on until it
        // does.
        posix.resize(posix.size() * 2);
    }
    posix.resize(std::strlen(posix.c_str()));
    windows = windows_path_from_posix(posix);
    return ERROR_SUCCESS;
}

// The Windows size convention: the text and its NUL when they fit, else the
// size needed.
DWORD deliver(std::wstring const& text, DWORD size, LPWSTR buffer) noexcept {
    // The size needed is length + 1, which at 0xFFFFFFFF would wrap to 0.
    if (text.size() >= 0xFFFFFFFFu) return detail::fail(ERROR_FILENAME_EXCED_RANGE);
    auto const length = static_cast<DWORD>(text.size());
    // For a text of 6 characters, size 7 copies it and returns 6; size 6 writes nothing and
    // returns 7. A result equal to the length therefore means the text was written.
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return length;
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) noexcept {
    if (DWORD e = detail::injected_failure("GetCurrentDirectoryW")) return detail::fail(e);
    try {
        std::wstring windows;
        if (DWORD e = current_directory(windows)) return detail::fail(e);
        return deliver(windows, size, buffer);
    } catch (...) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL SetCurrentDirectoryW(LPCWSTR path) noexcept {
    if (DWORD e = detail::injected_failure("SetCurrentDirectoryW")) return detail::fail(e);
    if (path == nullptr) return detail::fail(ERROR_INVALID_PARAMETER);
    try {
        std::string posix;
        if (DWORD e = translate_path(path, posix)) return detail::fail(e);
        if (::chdir(posix.c_str()) == 0) return TRUE;
        // Saved because the stat below may change errno.
        int const error = errno;
        struct stat st;
        // chdir also gives ENOTDIR when an earlier part of the path is a file. Only if stat
        // reaches the final name, and it is not a directory, is ERROR_DIRECTORY the answer.
        if (error == ENOTDIR && ::stat(posix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return detail::fail(ERROR_DIRECTORY);
        return detail::fail_errno(error);
    } catch (...) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part) noexcept {
    if (DWORD e = detail::injected_failure("GetFullPathNameW")) return detail::fail(e);
    if (name == nullptr) return detail::fail(ERROR_INVALID_PARAMETER);
    try {
        std::wstring cwd;
        if (DWORD e = current_directory(cwd)) return detail::fail(e);
        std::wstring full;
        if (DWORD e = full_path_name(name, cwd, full)) return detail::fail(e);
        DWORD const result = deliver(full, size, buffer);
        // Equality means deliver filled the buffer, so pointing into it is valid. Otherwise
        // file_part is left as it was.
        if (result == full.size() && file_part != nullptr) {
            // A path ending in a separator has no file part and gives null.
            std::size_t last = full.find_last_of(L"\\/");
            *file_part = last + 1 == full.size() ? nullptr : buffer + last + 1;
        }
        return result;
    } catch (...) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace quelm::win32
