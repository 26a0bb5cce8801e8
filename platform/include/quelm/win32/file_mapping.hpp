#pragma once

// File mappings and their views.
//
// A mapping object (CreateFileMappingA) is a handle of its own, closed by
// CloseHandle; it keeps the file open, so the file handle may be closed
// first. A view (MapViewOfFileEx) lives until UnmapViewOfFile, whatever
// becomes of the handles. Views never reach past the end of the file as it is
// when they are made: that is ERROR_ACCESS_DENIED, as for a view past the end
// of a mapping. (Touching such pages would end the process on this system.)
// While a view lives, the layer's own calls never make its file end before
// the view does: SetEndOfFile below the view's end, and opens that truncate
// (CREATE_ALWAYS, TRUNCATE_EXISTING, a copy over the file), fail with
// ERROR_USER_MAPPED_FILE, by any handle or name of the file. A file that
// another process shrinks under a live view is the caller's fault.

#include <quelm/win32/config.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Page protections of a mapping.
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;

// View access.
inline constexpr DWORD FILE_MAP_COPY = 0x1;
inline constexpr DWORD FILE_MAP_WRITE = 0x2;
inline constexpr DWORD FILE_MAP_READ = 0x4;

inline constexpr DWORD ERROR_FILE_INVALID = 1006;
inline constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

// A mapping of `file` with protection PAGE_READONLY (the file must be open for
// reading), PAGE_READWRITE (reading and writing) or PAGE_WRITECOPY (reading;
// changes stay private to each view). A maximum size of 0 is the file's size;
// an empty file then fails with ERROR_FILE_INVALID. A larger maximum grows the
// file under PAGE_READWRITE and is ERROR_ACCESS_DENIED otherwise. Names are
// not supported (ERROR_NOT_SUPPORTED). Null on failure.
QUELM_PLATFORM_DECL HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes,
                                              DWORD protect, DWORD maximum_size_high,
                                              DWORD maximum_size_low, LPCSTR name) noexcept;

// Maps `bytes` of the mapping from the 64-bit offset (0 bytes: to the end of
// the file). FILE_MAP_READ reads, FILE_MAP_WRITE reads and writes through to
// the file (PAGE_READWRITE only), FILE_MAP_COPY reads and writes privately.
// The offset must be a multiple of the allocation granularity
// (ERROR_MAPPED_ALIGNMENT). A non-null `base` is where the view must start:
// when that range is taken or not aligned, ERROR_INVALID_ADDRESS. Null on
// failure.
QUELM_PLATFORM_DECL LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offset_high,
                                           DWORD offset_low, SIZE_T bytes, LPVOID base) noexcept;

// Ends the view that starts at `base`; any other address is ERROR_INVALID_ADDRESS.
QUELM_PLATFORM_DECL BOOL UnmapViewOfFile(LPCVOID base) noexcept;

// Writes the changed pages of [base, base + bytes) of a view to the file (0
// bytes: the whole view from `base`); the range must lie in one view.
QUELM_PLATFORM_DECL BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes) noexcept;

}  // namespace quelm::win32
