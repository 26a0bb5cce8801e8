#pragma once

// Opening names relative to a directory handle, and reading directories in
// records.
//
// NtCreateFile opens one name inside the directory `RootDirectory` (a handle
// of files.hpp) under the open rules of files.hpp; the name must be a single
// escaped component (no `\`, `/` or `:`, not `.` or `..`), else
// STATUS_OBJECT_NAME_INVALID. FILE_OPEN_REPARSE_POINT and OBJ_DONT_REPARSE
// both open a final symbolic link itself. Handles it gives pin their
// directory, so they stay usable after the directory handle is closed.
//
// Directory reads fill the caller's buffer with DIRECTORY_RECORD records, as
// many as fit, one record type for every information class: the entry's
// attributes (the Windows view of files.hpp, one lstat per entry), its
// reparse tag, and its escaped name. `.` and `..` come first, as on Windows.
// An entry that does not fit is kept for the next call. Entries that vanish
// between reading the directory and looking at them are left out.

#include <quelm/win32/bcrypt.hpp>
#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

using ACCESS_MASK = DWORD;
using USHORT = std::uint16_t;

inline constexpr NTSTATUS STATUS_NO_MORE_FILES = static_cast<NTSTATUS>(0x80000006u);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002u);
inline constexpr NTSTATUS STATUS_NO_SUCH_FILE = static_cast<NTSTATUS>(0xC000000Fu);
inline constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035u);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = static_cast<NTSTATUS>(0xC000003Au);
inline constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BAu);
inline constexpr NTSTATUS STATUS_DIRECTORY_NOT_EMPTY = static_cast<NTSTATUS>(0xC0000101u);
inline constexpr NTSTATUS STATUS_NOT_A_DIRECTORY = static_cast<NTSTATUS>(0xC0000103u);
inline constexpr NTSTATUS STATUS_NAME_TOO_LONG = static_cast<NTSTATUS>(0xC0000106u);
inline constexpr NTSTATUS STATUS_TOO_MANY_OPENED_FILES = static_cast<NTSTATUS>(0xC000011Fu);
inline constexpr NTSTATUS STATUS_REPARSE_POINT_NOT_RESOLVED = static_cast<NTSTATUS>(0xC0000280u);

// Lengths in bytes: sizeof(WCHAR) per character (4 here).
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
};

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;  // accepted; names are compared exactly
inline constexpr ULONG OBJ_DONT_REPARSE = 0x1000;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    LPVOID SecurityDescriptor;
    LPVOID SecurityQualityOfService;
};
static_assert(sizeof(OBJECT_ATTRIBUTES) == 48);

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        LPVOID Pointer;
    };
    ULONG_PTR Information;  // opens: FILE_OPENED etc.; reads: bytes filled
};

// Create dispositions and what an open did (IO_STATUS_BLOCK::Information).
inline constexpr ULONG FILE_SUPERSEDE = 0;
inline constexpr ULONG FILE_OPEN = 1;
inline constexpr ULONG FILE_CREATE = 2;
inline constexpr ULONG FILE_OPEN_IF = 3;
inline constexpr ULONG FILE_OVERWRITE = 4;
inline constexpr ULONG FILE_OVERWRITE_IF = 5;
inline constexpr ULONG_PTR FILE_SUPERSEDED = 0;
inline constexpr ULONG_PTR FILE_OPENED = 1;
inline constexpr ULONG_PTR FILE_CREATED = 2;
inline constexpr ULONG_PTR FILE_OVERWRITTEN = 3;

// Create options.
inline constexpr ULONG FILE_DIRECTORY_FILE = 0x1;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
inline constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x40;
inline constexpr ULONG FILE_OPEN_FOR_BACKUP_INTENT = 0x4000;
inline constexpr ULONG FILE_OPEN_REPARSE_POINT = 0x200000;

// Failures are NTSTATUS values: STATUS_OBJECT_NAME_NOT_FOUND,
// STATUS_OBJECT_PATH_NOT_FOUND (the directory handle does not lead to a
// directory), STATUS_ACCESS_DENIED, STATUS_OBJECT_NAME_COLLISION,
// STATUS_NOT_A_DIRECTORY / STATUS_FILE_IS_A_DIRECTORY for the directory
// options, STATUS_NAME_TOO_LONG, STATUS_TOO_MANY_OPENED_FILES,
// STATUS_REPARSE_POINT_NOT_RESOLVED for a link loop, STATUS_NO_MEMORY,
// STATUS_INVALID_HANDLE; never STATUS_INVALID_PARAMETER for a valid request.
QUELM_PLATFORM_DECL NTSTATUS NtCreateFile(HANDLE* file, ACCESS_MASK access,
                                          OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* status,
                                          LARGE_INTEGER* allocation_size, ULONG file_attributes,
                                          ULONG share, ULONG disposition, ULONG options,
                                          LPVOID extended_attributes,
                                          ULONG extended_attributes_length) noexcept;

// Deletes the entry named by one escaped component inside the directory
// `RootDirectory`, the entry itself: a symbolic link goes as the link, a
// directory only when empty (STATUS_DIRECTORY_NOT_EMPTY). A missing name is
// STATUS_OBJECT_NAME_NOT_FOUND; without a directory handle,
// STATUS_INVALID_PARAMETER.
QUELM_PLATFORM_DECL NTSTATUS NtDeleteFile(OBJECT_ATTRIBUTES* attributes) noexcept;

// One directory record; the next begins NextEntryOffset bytes further (0 in
// the last), at a multiple of 8. FileNameLength is in bytes, sizeof(WCHAR)
// per character; the name is not terminated.
struct DIRECTORY_RECORD {
    ULONG NextEntryOffset;
    ULONG FileAttributes;
    ULONG ReparsePointTag;  // 0 unless FileAttributes has FILE_ATTRIBUTE_REPARSE_POINT
    ULONG FileNameLength;
    WCHAR FileName[1];
};

// FileNamesInformation gives the same records with FileAttributes and
// ReparsePointTag 0: only the directory is read, no entry is looked at.
enum FILE_INFORMATION_CLASS : int { FileDirectoryInformation = 1, FileNamesInformation = 12 };

// The NT form of the directory read: STATUS_SUCCESS with the bytes filled in
// `status->Information`, STATUS_NO_MORE_FILES at the end, STATUS_NO_SUCH_FILE
// when a restart finds nothing at all. Events, completion routines and name
// filters are not supported: a non-null one gives STATUS_NOT_IMPLEMENTED.
QUELM_PLATFORM_DECL NTSTATUS NtQueryDirectoryFile(HANDLE directory, HANDLE event, LPVOID apc_routine,
                                                  LPVOID apc_context, IO_STATUS_BLOCK* status,
                                                  LPVOID buffer, ULONG length,
                                                  FILE_INFORMATION_CLASS information_class,
                                                  BOOLEAN return_single_entry,
                                                  UNICODE_STRING* file_name,
                                                  BOOLEAN restart_scan) noexcept;

}  // namespace quelm::win32
