/*
 * Holds a separate last-error number for each thread and translates errno values into Windows
 * error numbers. The translation only returns its result and does not store it, so a caller that
 * wants it reported must also set it.
 */
#include <cerrno>

#include <quelm/win32/errors.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {
// Thread-local, so a failure on one thread cannot overwrite the number another thread is about to
// read.
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() noexcept { return last_error; }

void SetLastError(DWORD error) noexcept { last_error = error; }

// Takes the errno value as an argument, so the caller must read errno before another library call
// changes it.
DWORD win32_error_from_errno(int error) noexcept {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;  // the file layer tells 2 from 3
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        // EAGAIN counts as a shortage of resources here, not as a hint to retry.
        case ENOMEM:
        case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EROFS: return ERROR_WRITE_PROTECT;
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ENOLCK:
        case EDEADLK: return ERROR_LOCK_VIOLATION;
        case EEXIST: return ERROR_ALREADY_EXISTS;  // an exclusive create says 80 itself
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case EMLINK: return ERROR_TOO_MANY_LINKS;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBUSY: return ERROR_BUSY;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case EFAULT: return ERROR_INVALID_ADDRESS;
        case EOVERFLOW: return ERROR_ARITHMETIC_OVERFLOW;
        case EIO: return ERROR_IO_DEVICE;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case ECANCELED: return ERROR_OPERATION_ABORTED;
        // On Linux ENOTSUP has the same value as EOPNOTSUPP, so a separate case for it would not
        // compile.
        case EOPNOTSUPP:
        case ENOSYS: return ERROR_NOT_SUPPORTED;
        // Must differ from each errno constant above, because case labels have to be unique.
        case detail::user_mapped_file: return ERROR_USER_MAPPED_FILE;
        // A stray EINVAL is no "bad parameter" a caller could act on, and 87
        // lowers process-wide fallback levels in several callers.
        case EINVAL:
        default: return ERROR_ACCESS_DENIED;
    }
}

}  // namespace quelm::win32
