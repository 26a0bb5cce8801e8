#pragma once

// Opening files by name, their attributes, and the descriptor behind a file
// handle.
//
//     HANDLE h = CreateFileW(L"C:\\tmp\\x", FILE_READ_ATTRIBUTES, 7, nullptr,
//                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
//     if (h == INVALID_HANDLE_VALUE) return GetLastError();
//     ... CloseHandle(h);
//
// A file handle lives in the same table as events and threads: CloseHandle
// and DuplicateHandle take it, and the file stays open while any handle to it
// is. Names are Windows paths, translated as path_translation.hpp says.
//
// Every open starts as an O_PATH descriptor, which never blocks (not even on a
// FIFO) and needs no right on the file itself; it is upgraded only as far as
// the access asked needs:
// - a directory (which needs FILE_FLAG_BACKUP_SEMANTICS, else
//   ERROR_ACCESS_DENIED) becomes listable with FILE_LIST_DIRECTORY or
//   GENERIC_READ; asking to write its data is ERROR_ACCESS_DENIED;
// - a regular file is opened for data with GENERIC_READ, GENERIC_WRITE,
//   GENERIC_ALL, FILE_WRITE_DATA or FILE_APPEND_DATA (FILE_READ_DATA alone
//   stays a query handle); FILE_APPEND_DATA without a write right appends;
// - asking for data on anything else (FIFO, socket, device, or a link opened
//   with FILE_FLAG_OPEN_REPARSE_POINT) is ERROR_ACCESS_DENIED.
// FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself. With DELETE
// access the handle also pins the file's parent directory and remembers the
// name in it; a name that is `.`, `..` or the root is ERROR_ACCESS_DENIED.
// For both, and for GetFileAttributesW and SetFileAttributesW, a name
// spelled with trailing separators (`link\`) names the link itself when it
// leads to a directory, as without them; a file so spelled names nothing
// (ERROR_PATH_NOT_FOUND). A name longer than a directory entry can hold is
// ERROR_INVALID_NAME.
//
// Share modes, security attributes, templates and the caching hints are
// accepted and ignored: this system has no sharing violations. A missing name
// is ERROR_FILE_NOT_FOUND when its directory exists, else
// ERROR_PATH_NOT_FOUND. CREATE_NEW on an existing name is ERROR_FILE_EXISTS;
// CREATE_ALWAYS and OPEN_ALWAYS that find the file succeed with
// ERROR_ALREADY_EXISTS as the last error, and ERROR_SUCCESS when they
// created it.

#include <quelm/win32/config.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Access rights.
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_LIST_DIRECTORY = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_ADD_FILE = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;
inline constexpr DWORD FILE_ADD_SUBDIRECTORY = 0x0004;
inline constexpr DWORD FILE_READ_EA = 0x0008;
inline constexpr DWORD FILE_WRITE_EA = 0x0010;
inline constexpr DWORD FILE_EXECUTE = 0x0020;
inline constexpr DWORD FILE_TRAVERSE = 0x0020;
inline constexpr DWORD FILE_DELETE_CHILD = 0x0040;
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
inline constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_READ = 0x80000000u;

// Share modes (accepted, not enforced).
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// File attributes (also the low half of CreateFileW's flags).
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Flags.
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;

// Reparse tags. This system's symbolic links carry IO_REPARSE_TAG_SYMLINK;
// FIFOs, sockets and devices are reparse points with the tags below, so that
// nothing takes them for files to read.
inline constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003u;
inline constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;
inline constexpr DWORD IO_REPARSE_TAG_DEDUP = 0x80000013u;
inline constexpr DWORD IO_REPARSE_TAG_AF_UNIX = 0x80000023u;
inline constexpr DWORD IO_REPARSE_TAG_LX_FIFO = 0x80000024u;
inline constexpr DWORD IO_REPARSE_TAG_LX_CHR = 0x80000025u;
inline constexpr DWORD IO_REPARSE_TAG_LX_BLK = 0x80000026u;

// Opens or creates `name` as described above; INVALID_HANDLE_VALUE on failure.
QUELM_PLATFORM_DECL HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                       DWORD flags_and_attributes, HANDLE template_file) noexcept;

// The descriptor behind a file handle, or -1 with ERROR_INVALID_HANDLE for a
// handle that is no open file. The handle keeps owning it: the caller must
// not close it, and it is valid only while the handle is open. It is an
// O_PATH descriptor unless the handle was opened for data (see above).
QUELM_PLATFORM_DECL int descriptor_of_handle(HANDLE file) noexcept;

// Attributes of a name without following a final symbolic link:
// FILE_ATTRIBUTE_DIRECTORY for a directory, FILE_ATTRIBUTE_REPARSE_POINT for a
// link (plus FILE_ATTRIBUTE_DIRECTORY when it leads to a directory) and for
// the special files, FILE_ATTRIBUTE_READONLY when nobody may write (and it is
// no link), FILE_ATTRIBUTE_NORMAL when nothing else applies.
// INVALID_FILE_ATTRIBUTES on failure, always with a non-zero last error.
QUELM_PLATFORM_DECL DWORD GetFileAttributesW(LPCWSTR name) noexcept;

// Only FILE_ATTRIBUTE_READONLY has an effect: setting it removes every write
// permission, clearing it gives the owner write permission back; nothing is
// changed when it already is as asked. A symbolic link's own mode cannot
// change: ERROR_NOT_SUPPORTED when a change is needed there.
QUELM_PLATFORM_DECL BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) noexcept;

namespace testing {

// Armed with testing::fail_next as the error of GetFileAttributesW,
// SetFileAttributesW or one of the calls of file_changes.hpp, makes the call
// fail with a last error of 0, as some file systems' drivers do: callers must
// not take that for success.
inline constexpr DWORD failure_without_error = 0xFFFFFFFFu;

}  // namespace testing

}  // namespace quelm::win32
