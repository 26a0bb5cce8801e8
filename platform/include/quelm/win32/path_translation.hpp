#pragma once

// The one mapping between Windows paths and the POSIX tree, shared by every
// library that opens files.
//
// Drive C: is the POSIX root: C:\a\b, \a\b, /a/b, \\?\C:\a\b, \??\C:\a\b and
// \\.\C:\a\b all name /a/b; C:x and relative paths are relative to the
// current directory, which is always on C:. Paths without the \\?\ (or \??\)
// prefix are first normalised the Win32 way: separator runs and `.` collapse,
// `..` removes the name before it and never climbs above the root (a leading
// `..` of a relative path stays, and the kernel resolves it from the physical
// current directory, which is what Win32 does lexically). Prefixed paths are
// taken verbatim: a `.` or `..` or empty name, or a `/` inside a name, is
// ERROR_INVALID_NAME. Trailing dots and spaces are kept (Win32 strips them).
//
// Names that the kernel hands out are escaped so that no name can change what
// a joined path means: `\` becomes U+F05C, `:` becomes U+F03A, each byte that
// is not part of well-formed UTF-8 becomes U+DC00 + byte (U+DC80-U+DCFF), and
// a real U+F05C or U+F03A is itself written as the escapes of its three bytes.
// Between kernel names (byte strings without `/` and NUL) and their escaped
// forms this is a bijection; the translation of a path reverses it name by
// name.
//
// POSIX paths beginning with // are network roots under these rules.

#include <string>
#include <string_view>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// The wide form of the kernel name `name`: any bytes but `/` and NUL, which
// no name holds (they would pass through unchanged).
QUELM_PLATFORM_DECL std::wstring escape_kernel_name(std::string_view name);

// The kernel bytes of the escaped name `name`, appended to `bytes`. False
// (and `bytes` unchanged) when the name holds `/`, `\`, `:`, NUL, or a
// character without a byte form (a surrogate outside U+DC80-U+DCFF, a value
// above U+10FFFF).
QUELM_PLATFORM_DECL bool unescape_kernel_name(std::wstring_view name, std::string& bytes);

// The POSIX path that the Windows path `path` names, in `posix`: absolute
// ("/..."), or relative to the current directory. Returns ERROR_SUCCESS, or
// the error Windows gives for the path (nothing is stored then):
// ERROR_PATH_NOT_FOUND for an empty path, another drive letter (in any case)
// and device or volume names (\\?\GLOBALROOT, \\?\Volume{...}, \\.\pipe\...);
// ERROR_BAD_NETPATH for UNC roots (\\server\share, \\?\UNC\..., and so //x);
// ERROR_INVALID_NAME for a name that the kernel cannot be given (see
// unescape_kernel_name, and the verbatim rules above).
QUELM_PLATFORM_DECL DWORD translate_path(std::wstring_view path, std::string& posix);

// The Windows form of a POSIX path, names escaped: an absolute path as C:\...
// ("/" is C:\), a relative one with `\` between its names. Runs of `/` count
// as one; a trailing `/` is kept as `\`.
QUELM_PLATFORM_DECL std::wstring windows_path_from_posix(std::string_view posix);

// The full Win32 path of `path`, lexically, against `current_directory` (a
// full path of the C:\... form): `\\?\` paths come back unchanged; every other
// form is made absolute (X:name on another drive against X:\, \name against
// the current drive's root) and normalised as above, with `\` separators.
// ERROR_INVALID_NAME for an empty path.
QUELM_PLATFORM_DECL DWORD full_path_name(std::wstring_view path,
                                         std::wstring_view current_directory,
                                         std::wstring& full);

}  // namespace quelm::win32
