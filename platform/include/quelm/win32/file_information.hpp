#pragma once

// What an open file handle tells about its file: the information record,
// the information classes, and its times.
//
// Every query answers for the file the handle holds, whatever its name now
// leads to. Attributes are the Windows view of files.hpp (GetFileAttributesW);
// a handle opened on a symbolic link itself (FILE_FLAG_OPEN_REPARSE_POINT)
// describes the link.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// The layer's own form of the information record: the volume and the file
// index are this system's full 64-bit device and inode numbers, so that two
// records name the same file exactly when both agree.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;  // the birth time; zero where the file system keeps none
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    ULONGLONG VolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

// The information classes served; the directory classes fill records of
// directory_query.hpp.
enum FILE_INFO_BY_HANDLE_CLASS : int {
    FileAttributeTagInfo = 9,
    FileIdBothDirectoryInfo = 10,
    FileIdBothDirectoryRestartInfo = 11,
    FileFullDirectoryInfo = 14,
    FileFullDirectoryRestartInfo = 15,
    FileIdExtdDirectoryInfo = 19,
    FileIdExtdDirectoryRestartInfo = 20,
};

struct FILE_ATTRIBUTE_TAG_INFO {
    DWORD FileAttributes;
    DWORD ReparseTag;  // 0 unless FileAttributes has FILE_ATTRIBUTE_REPARSE_POINT
};
static_assert(sizeof(FILE_ATTRIBUTE_TAG_INFO) == 8);

// ERROR_INVALID_HANDLE for a handle that is no open file.
QUELM_PLATFORM_DECL BOOL GetFileInformationByHandle(HANDLE file,
                                                    LPBY_HANDLE_FILE_INFORMATION information) noexcept;

// FileAttributeTagInfo fills a FILE_ATTRIBUTE_TAG_INFO. The directory classes
// need a listable directory handle (else ERROR_ACCESS_DENIED on a directory,
// ERROR_DIRECTORY on anything else) and fill `buffer` with as many records as
// fit, starting over at the first entry for the restart classes;
// ERROR_NO_MORE_FILES at the end, ERROR_INSUFFICIENT_BUFFER when not even the
// next record fits. Other classes: ERROR_INVALID_PARAMETER, as for a class
// the file system does not know. A buffer too small for the record:
// ERROR_BAD_LENGTH.
QUELM_PLATFORM_DECL BOOL GetFileInformationByHandleEx(HANDLE file,
                                                      FILE_INFO_BY_HANDLE_CLASS information_class,
                                                      LPVOID buffer, DWORD buffer_size) noexcept;

// What a file's name tells without opening it.
enum FILE_INFO_BY_NAME_CLASS : int {
    FileStatByNameInfo = 0,
};

struct FILE_STAT_INFORMATION {
    LARGE_INTEGER FileId;          // this system's inode number
    LARGE_INTEGER CreationTime;    // zero: the birth time is asked of a handle (GetFileTime)
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG FileAttributes;
    ULONG ReparseTag;  // 0 unless FileAttributes has FILE_ATTRIBUTE_REPARSE_POINT
    ULONG NumberOfLinks;
    ULONG EffectiveAccess;  // zero: not determined
};
static_assert(sizeof(FILE_STAT_INFORMATION) == 72);

// FileStatByNameInfo: the record of the file `name` names, the link itself
// where the name leads to a symbolic link (FileAttributes and ReparseTag are
// those of FileAttributeTagInfo on a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT), in one look at the file and without a
// handle. The errors are those of that open (CreateFileW). Other classes:
// ERROR_INVALID_PARAMETER; a buffer too small: ERROR_BAD_LENGTH.
QUELM_PLATFORM_DECL BOOL GetFileInformationByName(LPCWSTR name, FILE_INFO_BY_NAME_CLASS information_class,
                                                  LPVOID buffer, DWORD buffer_size) noexcept;

// The times of the file, each pointer optional. The last write time is the
// modification time truncated to 100 ns. The creation time is the birth time;
// where the file system keeps none, asking for it fails with
// ERROR_NOT_SUPPORTED (no other time stands in for it).
QUELM_PLATFORM_DECL BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access,
                                     FILETIME* last_write) noexcept;

// Sets the access and last write times given (null leaves a time as it is).
// A creation time cannot be set here: ERROR_NOT_SUPPORTED, nothing changed.
// The file system may clamp a time silently to the range it can store: tmpfs
// keeps every 64-bit time; ext4 keeps -2^31 to 15,032,385,535 seconds after
// 1970.
QUELM_PLATFORM_DECL BOOL SetFileTime(HANDLE file, FILETIME const* creation,
                                     FILETIME const* last_access,
                                     FILETIME const* last_write) noexcept;

}  // namespace quelm::win32
