#pragma once

// The process's current directory and full path names, in Windows form. The
// current directory is always on C: (the POSIX root).

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Writes the current directory (C:\...) with its NUL into `buffer` and returns
// its length without the NUL; when `size` is too small (or `buffer` is null)
// writes nothing and returns the size needed, NUL included. 0 on failure:
// ERROR_FILE_NOT_FOUND when the directory was removed.
QUELM_PLATFORM_DECL DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) noexcept;

// Makes `path` (any form translate_path accepts) the current directory.
// ERROR_DIRECTORY when it names a file.
QUELM_PLATFORM_DECL BOOL SetCurrentDirectoryW(LPCWSTR path) noexcept;

// The full path of `name` (full_path_name against the current directory),
// with the size convention of GetCurrentDirectoryW. `file_part`, when given,
// receives the address of the last name in `buffer`, or null when the path
// ends in a separator. Nothing is looked up in the file system.
QUELM_PLATFORM_DECL DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer,
                                           LPWSTR* file_part) noexcept;

}  // namespace quelm::win32
