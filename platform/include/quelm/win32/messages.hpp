#pragma once

// System message texts and the conversions that carry them to narrow text.

#include <cstdarg>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;

inline constexpr DWORD LANG_NEUTRAL_DEFAULT = 0x0400;  // MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)

inline constexpr UINT CP_ACP = 0;  // the ANSI code page: UTF-8 on this platform
inline constexpr UINT CP_UTF8 = 65001;

// Only FORMAT_MESSAGE_FROM_SYSTEM is served: `source` and `args` are ignored
// (inserts are never expanded) and `language` may be anything. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really a pointer to a pointer
// that receives a LocalAlloc'ed text and `size` is a minimum size; without it
// the text and its NUL must fit in `size` characters, or the call fails with
// ERROR_INSUFFICIENT_BUFFER rather than truncate. Returns the length without
// the NUL; 0 on failure (ERROR_MR_MID_NOT_FOUND for an unknown number).
// HRESULTs of facility 7 (0x8007xxxx) give the text of their low 16 bits.
// Texts end in ".\r\n" as the system's do.
QUELM_PLATFORM_DECL DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id,
                                         DWORD language, LPSTR buffer, DWORD size,
                                         std::va_list* args) noexcept;
QUELM_PLATFORM_DECL DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id,
                                         DWORD language, LPWSTR buffer, DWORD size,
                                         std::va_list* args) noexcept;

// Frees a block that a stand-in allocated for its caller; null is accepted.
// Returns null on success.
QUELM_PLATFORM_DECL HLOCAL LocalFree(HLOCAL block) noexcept;

// Converts wide text (one code point per wchar_t) to UTF-8, which is both
// CP_ACP and CP_UTF8 here; other code pages fail with ERROR_INVALID_PARAMETER.
// `length` -1 converts through the terminating NUL (counted in the result).
// `out_size` 0 asks for the size. Code points that cannot be encoded become
// U+FFFD. The last two arguments must be null. Returns the byte count, 0 on
// failure (ERROR_INSUFFICIENT_BUFFER when `out` is too small).
QUELM_PLATFORM_DECL int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length,
                                            LPSTR out, int out_size, LPCSTR default_char,
                                            BOOL* used_default) noexcept;

}  // namespace quelm::win32
