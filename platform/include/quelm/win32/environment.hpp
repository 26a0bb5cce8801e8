#pragma once

// Environment variables, read as wide text: the bytes of a value are decoded
// as UTF-8 with byte escapes (see code_pages.hpp).

#include <string>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// Writes the value of `name` with its NUL into `buffer` and returns its length
// without the NUL; when `size` is too small writes nothing and returns the
// size needed, NUL included (so an empty value gives 1 for size 0, then 0).
// 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set (also for an
// empty name or one holding `=`); ERROR_INVALID_PARAMETER for a null name.
QUELM_PLATFORM_DECL DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer,
                                                  DWORD size) noexcept;

// The value of `name` read as what it holds on this system, a POSIX path, in
// the Windows form that every POSIX name takes (windows_path_from_posix of
// path_translation.hpp: names escaped, an absolute path as C:\..., a
// relative one relative). ERROR_SUCCESS, or the error of
// GetEnvironmentVariableW (also set as the last error).
QUELM_PLATFORM_DECL DWORD get_environment_path(LPCWSTR name, std::wstring& path) noexcept;

}  // namespace quelm::win32
