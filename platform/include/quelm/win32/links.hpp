#pragma once

// Symbolic and hard links, and what a reparse point holds.
//
// Link targets are written the Windows way and translated when the link is
// made, because the kernel resolves them: an absolute target (C:\x, \x, /x,
// \\?\C:\x) is stored as the POSIX path /x; a relative one (..\lib, a\b) has
// its separators turned into `/` and each name unescaped, so it resolves from
// the link's directory as on Windows. Targets on another drive, a network
// share, or relative to a drive's current directory (C:x) cannot be stored:
// ERROR_NOT_SUPPORTED. A name that the kernel cannot take (see
// path_translation.hpp) is ERROR_INVALID_NAME.
//
// Read back, an absolute target is shown as the substitute name \??\C:\x and
// a relative one with `\` between its escaped names (..\lib); a relative
// substitute name never begins with `\`.

#include <string>

#include <quelm/win32/config.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

using BOOLEAN = std::uint8_t;

inline constexpr DWORD SYMBOLIC_LINK_FLAG_DIRECTORY = 0x1;
inline constexpr DWORD SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE = 0x2;

// Makes `link` a symbolic link to `target`. The flags are accepted and have
// no effect: a link here needs no privilege and is the same for files and
// directories. An existing `link` is ERROR_ALREADY_EXISTS.
QUELM_PLATFORM_DECL BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) noexcept;

// Makes `link` a second name of the file `existing` (not following a final
// symbolic link of `existing`). ERROR_NOT_SAME_DEVICE across file systems,
// ERROR_ACCESS_DENIED for a directory, ERROR_TOO_MANY_LINKS at the file
// system's limit, ERROR_ALREADY_EXISTS when `link` exists.
QUELM_PLATFORM_DECL BOOL CreateHardLinkW(LPCWSTR link, LPCWSTR existing,
                                         LPSECURITY_ATTRIBUTES attributes) noexcept;

// As CreateSymbolicLinkW, with the link named by one escaped component
// `name` inside the open directory `directory` (a name that is no single
// component: ERROR_INVALID_NAME).
QUELM_PLATFORM_DECL BOOLEAN create_symbolic_link_at(HANDLE directory, LPCWSTR name, LPCWSTR target,
                                                    DWORD flags) noexcept;
// As CreateHardLinkW, both names one escaped component inside an open
// directory: `link_name` in `link_directory` becomes a second name of
// `existing_name` in `existing_directory` (a final symbolic link is linked
// itself).
QUELM_PLATFORM_DECL BOOL create_hard_link_at(HANDLE link_directory, LPCWSTR link_name,
                                             HANDLE existing_directory, LPCWSTR existing_name) noexcept;
// The reparse tag of the file a handle holds (see files.hpp for the tags);
// ERROR_NOT_A_REPARSE_POINT for a plain file or directory.
QUELM_PLATFORM_DECL BOOL get_reparse_tag(HANDLE file, DWORD& tag) noexcept;

// The tag and substitute name of a symbolic link opened itself
// (FILE_FLAG_OPEN_REPARSE_POINT); ERROR_NOT_A_REPARSE_POINT for anything that
// is no symbolic link.
QUELM_PLATFORM_DECL BOOL get_link_target(HANDLE file, DWORD& tag,
                                         std::wstring& substitute_name) noexcept;

// The POSIX form a link target is stored in, as described above; returns
// ERROR_SUCCESS or the error CreateSymbolicLinkW gives.
QUELM_PLATFORM_DECL DWORD translate_link_target(std::wstring_view target, std::string& posix);

// The substitute name of a stored POSIX target.
QUELM_PLATFORM_DECL std::wstring substitute_name_from_posix(std::string_view posix);

}  // namespace quelm::win32
