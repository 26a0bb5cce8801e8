#pragma once

// Reading, writing, moving the file pointer and sizing through file handles,
// narrow-name opens, and the runtime's descriptor-to-handle mapping.
//
// Handles come from CreateFileW/CreateFileA (files.hpp) or _get_osfhandle.
// The file pointer is the open file's own offset, shared by duplicated
// handles. Overlapped I/O is not offered: a non-null OVERLAPPED fails with
// ERROR_INVALID_PARAMETER. Reading or writing a handle that was not opened
// for that is ERROR_ACCESS_DENIED.

#include <cstdint>

#include <quelm/win32/config.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// CreateFileW for a name in UTF-8; bytes that are no UTF-8 name the same
// kernel bytes as they would through the wide form's escapes.
QUELM_PLATFORM_DECL HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                       DWORD flags_and_attributes, HANDLE template_file) noexcept;

// Reads up to `to_read` bytes. At the end of a file: TRUE with 0 bytes. On a
// pipe or socket whose other end is closed: FALSE with ERROR_BROKEN_PIPE.
QUELM_PLATFORM_DECL BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, DWORD* read,
                                  LPOVERLAPPED overlapped) noexcept;

// Writes all `to_write` bytes (pipes may take them in several steps). A pipe
// whose reader is gone fails with ERROR_BROKEN_PIPE; the process is not
// signalled.
QUELM_PLATFORM_DECL BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, DWORD* written,
                                   LPOVERLAPPED overlapped) noexcept;

// Moves the file pointer by the 64-bit distance (low, *high) from `method`.
// Returns the low half of the new position and stores the high half in
// *high. Without `high` the distance is the signed 32-bit `low` and a
// position past 4 GiB fails with ERROR_INVALID_PARAMETER. On failure
// INVALID_SET_FILE_POINTER with a non-zero last error (a position whose low
// half is all ones returns the same value with the last error 0). A position
// before the start fails with ERROR_NEGATIVE_SEEK.
QUELM_PLATFORM_DECL DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high,
                                         DWORD method) noexcept;
QUELM_PLATFORM_DECL BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance,
                                          LARGE_INTEGER* new_position, DWORD method) noexcept;

// Makes the file end at the file pointer (longer files are cut, shorter ones
// grow with zero bytes, sparse where the file system allows). A cut below the
// end of a live view of the file fails with ERROR_USER_MAPPED_FILE
// (file_mapping.hpp).
QUELM_PLATFORM_DECL BOOL SetEndOfFile(HANDLE file) noexcept;

// The file's size: the low half returned and the high half in *high
// (INVALID_FILE_SIZE with a non-zero last error on failure).
QUELM_PLATFORM_DECL DWORD GetFileSize(HANDLE file, DWORD* high) noexcept;
QUELM_PLATFORM_DECL BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) noexcept;

// The handle behind a runtime descriptor, or -1 (INVALID_HANDLE_VALUE) with
// errno EBADF for a descriptor that is not open. One descriptor always maps to
// the same handle while that handle is open. The handle holds a duplicate of
// the descriptor: closing the handle leaves the runtime's descriptor open, and
// closing the descriptor leaves the handle usable.
QUELM_PLATFORM_DECL std::intptr_t _get_osfhandle(int fd) noexcept;

}  // namespace quelm::win32
