#pragma once

// Changing the tree: creating and deleting directories and files, deleting
// through an open handle, moving, copying, flushing, and what the volume and
// the kernel say about a file's place.
//
//     if (!CreateDirectoryW(L"C:\\tmp\\d", nullptr)) return GetLastError();
//     if (!MoveFileExW(L"C:\\tmp\\a", L"C:\\tmp\\b", MOVEFILE_REPLACE_EXISTING)) ...
//
// Every call that fails sets a non-zero last error. Names are Windows paths,
// translated as path_translation.hpp says.

#include <quelm/win32/config.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Information classes that SetFileInformationByHandle serves.
inline constexpr FILE_INFO_BY_HANDLE_CLASS FileDispositionInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(4);
inline constexpr FILE_INFO_BY_HANDLE_CLASS FileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

struct FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
};
struct FILE_DISPOSITION_INFO_EX {
    DWORD Flags;
};
inline constexpr DWORD FILE_DISPOSITION_FLAG_DELETE = 0x1;
inline constexpr DWORD FILE_DISPOSITION_FLAG_POSIX_SEMANTICS = 0x2;
inline constexpr DWORD FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE = 0x10;

// Deletes the file a handle holds, at once (whether or not POSIX semantics
// are asked for). The handle must have been opened with DELETE access, or
// relative to a directory handle: else ERROR_ACCESS_DENIED. The name is
// removed only while it still leads to the very file the handle holds; when
// it has gone or now names another file, ERROR_FILE_NOT_FOUND and nothing is
// deleted. A directory that is not empty: ERROR_DIR_NOT_EMPTY. A read-only
// file is deleted at every request class (the permission to delete lies with
// the directory). A request without the delete flag (DeleteFile FALSE, or
// flags without FILE_DISPOSITION_FLAG_DELETE) does nothing and succeeds.
// Other classes: ERROR_INVALID_PARAMETER; a buffer too small: ERROR_BAD_LENGTH.
QUELM_PLATFORM_DECL BOOL SetFileInformationByHandle(HANDLE file,
                                                    FILE_INFO_BY_HANDLE_CLASS information_class,
                                                    LPVOID buffer, DWORD buffer_size) noexcept;

// A file, or a symbolic link itself; a directory is ERROR_ACCESS_DENIED.
QUELM_PLATFORM_DECL BOOL DeleteFileW(LPCWSTR name) noexcept;

// An empty directory, or a symbolic link that leads to a directory (the link
// goes, never the directory). Not a directory: ERROR_DIRECTORY; not empty:
// ERROR_DIR_NOT_EMPTY.
QUELM_PLATFORM_DECL BOOL RemoveDirectoryW(LPCWSTR name) noexcept;

// Creates a directory with every permission the process mask lets through.
// An existing name: ERROR_ALREADY_EXISTS; a missing parent: ERROR_PATH_NOT_FOUND.
// Security attributes are accepted and ignored.
QUELM_PLATFORM_DECL BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES attributes) noexcept;

// As CreateDirectoryW, with the permissions of the directory `template_name`
// (whose own errors are reported first).
QUELM_PLATFORM_DECL BOOL CreateDirectoryExW(LPCWSTR template_name, LPCWSTR name,
                                            LPSECURITY_ATTRIBUTES attributes) noexcept;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

// Renames `from` to `to`. An existing file at `to` is replaced only with
// MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS); a directory is
// never replaced (ERROR_ACCESS_DENIED when asked to replace, and for a file
// onto a directory; ERROR_ALREADY_EXISTS for a directory onto one without
// the flag), and a directory never replaces a file (ERROR_ALREADY_EXISTS).
// `from` spelled with a trailing separator moves a link to a directory
// itself.
// Across file systems a file or a symbolic link moves by copy with
// MOVEFILE_COPY_ALLOWED (the copy replaces `to` in one step, then the source
// goes; a source that cannot be deleted stays, and the move still succeeds);
// a directory there, or anything without the flag: ERROR_NOT_SAME_DEVICE.
QUELM_PLATFORM_DECL BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) noexcept;

inline constexpr DWORD COPY_FILE_FAIL_IF_EXISTS = 0x1;
inline constexpr DWORD PROGRESS_CONTINUE = 0;
inline constexpr DWORD PROGRESS_CANCEL = 1;
inline constexpr DWORD PROGRESS_STOP = 2;
inline constexpr DWORD PROGRESS_QUIET = 3;
inline constexpr DWORD CALLBACK_CHUNK_FINISHED = 0;

using LPPROGRESS_ROUTINE = DWORD (*)(LARGE_INTEGER total_size, LARGE_INTEGER total_transferred,
                                     LARGE_INTEGER stream_size, LARGE_INTEGER stream_transferred,
                                     DWORD stream_number, DWORD reason, HANDLE source,
                                     HANDLE destination, LPVOID data);

// Copies the data of the regular file `from` (links followed) to `to`, then
// gives the copy the source's permissions and last write time. A directory
// source is ERROR_ACCESS_DENIED, a FIFO, socket or device ERROR_NOT_SUPPORTED
// (nothing is opened for data). With COPY_FILE_FAIL_IF_EXISTS an existing `to`
// is ERROR_FILE_EXISTS. A `to` that is the source itself, by any name or hard
// link, is ERROR_SHARING_VIOLATION before anything is written. The progress
// routine, when given, is called after each chunk and at least once with the
// whole stream transferred (also for an empty file), on the caller's thread;
// a result other than PROGRESS_CONTINUE or PROGRESS_QUIET ends the copy with
// ERROR_REQUEST_ABORTED and deletes the partial copy. `cancel`, when it
// points to TRUE, does the same.
QUELM_PLATFORM_DECL BOOL CopyFileExW(LPCWSTR from, LPCWSTR to, LPPROGRESS_ROUTINE progress,
                                     LPVOID data, BOOL* cancel, DWORD flags) noexcept;

// Layer calls for walks that keep their directories open: the services
// above take paths, which another process can redirect between two calls;
// these take open handles, and names as one escaped component inside an open
// directory (as NtCreateFile, directory_query.hpp, takes them).

// As CopyFileExW between open files: `source` open with GENERIC_READ,
// `destination` with GENERIC_WRITE (else ERROR_ACCESS_DENIED). The
// destination is emptied first; a destination that is the source itself is
// ERROR_SHARING_VIOLATION before anything is written; a directory source is
// ERROR_ACCESS_DENIED, a FIFO, socket or device ERROR_NOT_SUPPORTED. The
// progress routine and `cancel` as for CopyFileExW, except that an abort
// (ERROR_REQUEST_ABORTED) leaves the partial copy to the caller.
QUELM_PLATFORM_DECL BOOL copy_file_data(HANDLE source, HANDLE destination, LPPROGRESS_ROUTINE progress,
                                        LPVOID data, BOOL* cancel) noexcept;

// As CreateDirectoryExW inside the open directory `directory`: makes the
// directory `name` with the permissions of the open directory
// `template_directory` (null: as CreateDirectoryW) and returns a handle to it
// (for attribute access, a directory to open and create names in), opened
// without following a link that took the name meanwhile. An existing name:
// ERROR_ALREADY_EXISTS; `directory` no longer in the tree: ERROR_PATH_NOT_FOUND;
// a name that is no single component: ERROR_INVALID_NAME. INVALID_HANDLE_VALUE
// on failure.
QUELM_PLATFORM_DECL HANDLE create_directory_at(HANDLE directory, LPCWSTR name,
                                               HANDLE template_directory) noexcept;

// Writes the file's data through to the device; a handle not open for data
// is ERROR_INVALID_HANDLE.
QUELM_PLATFORM_DECL BOOL FlushFileBuffers(HANDLE file) noexcept;

// The sizes of the volume holding `directory` (null: the current directory),
// each pointer optional: bytes free to the caller, all bytes, all free bytes.
QUELM_PLATFORM_DECL BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULARGE_INTEGER* free_to_caller,
                                             ULARGE_INTEGER* total, ULARGE_INTEGER* total_free) noexcept;

inline constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
inline constexpr DWORD VOLUME_NAME_DOS = 0x0;
inline constexpr DWORD VOLUME_NAME_NT = 0x2;

// The name the kernel knows the handle's file by now: \\?\C:\... with
// VOLUME_NAME_DOS, \Device\HarddiskVolume1\... with VOLUME_NAME_NT. Returns
// its length without the NUL, or, when `size` is too small, the size needed
// including the NUL. A file whose every name was deleted: ERROR_FILE_NOT_FOUND.
QUELM_PLATFORM_DECL DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD size,
                                                    DWORD flags) noexcept;

}  // namespace quelm::win32
