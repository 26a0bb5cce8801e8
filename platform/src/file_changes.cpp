/*
 * Carries out Windows file operations with POSIX calls: deleting, moving, copying, making
 * directories, flushing, and reporting free space and final paths. The public functions first ask
 * for an injected failure, then turn a name into its POSIX form or a handle into its open file,
 * check what is there, and map errno to the thread's last error. One copy loop serves both plain
 * copies and moves between file systems. Looking at a file and acting on it are separate steps, so
 * several functions compare device and inode or judge the result again after the system call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/path_translation.hpp>

#include "failure.hpp"
#include "file_object.hpp"

namespace quelm::win32 {

namespace {

// An armed failure's last error: testing::failure_without_error stands for 0.
DWORD injected(DWORD e) noexcept { return e == testing::failure_without_error ? 0 : e; }

// The POSIX form of `name`, or false with the last error set.
bool posix_of(LPCWSTR name, std::string& posix) {
    if (!name) return detail::fail(ERROR_PATH_NOT_FOUND);
    if (DWORD e = translate_path(name, posix)) return detail::fail(e);
    return true;
}

// Inode numbers are unique only within one file system, so the device must match too. Two hard
// links to one file count as the same file.
bool same_file(struct stat const& a, struct stat const& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The error for a missing name in a call that creates or moves to it: the
// directory it would go into is missing.
DWORD create_error(int error) noexcept {
    return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32_error_from_errno(error);
}

int retry_renameat2(char const* from, char const* to, unsigned flags) noexcept {
    int r;
    do r = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
    while (r != 0 && errno == EINTR);
    return r;
}

// Writes all of `n` bytes from `in` at its current offset to `out`; 0 or an
// errno. The kernel copies in place where it can.
int copy_range(int in, int out, std::uint64_t n, LPPROGRESS_ROUTINE progress, LPVOID data,
               BOOL* cancel, HANDLE source, HANDLE destination, bool& aborted) {
    // Counts the bytes copied by this call, not the file offset; neither descriptor is rewound
    // here.
    std::uint64_t done = 0;
    bool kernel_copy = true;
    char buffer[1 << 16];
    auto report = [&]() -> bool {
        // The flag is polled between chunks and before the callback, so a cancel works even
        // without a callback or after it asked for quiet.
        if (cancel && *cancel) return aborted = true, false;
        if (!progress) return true;
        LARGE_INTEGER total, transferred;
        total.QuadPart = static_cast<LONGLONG>(n);
        transferred.QuadPart = static_cast<LONGLONG>(done);
        DWORD r = progress(total, transferred, total, transferred, 1, CALLBACK_CHUNK_FINISHED, source,
                           destination, data);
        // Clears only this call's own copy of the pointer; later reports still poll the cancel
        // flag.
        if (r == PROGRESS_QUIET) progress = nullptr;
        else if (r != PROGRESS_CONTINUE) return aborted = true, false;
        return true;
    };
    for (;;) {
        ssize_t got = 0;
        if (kernel_copy) {
            // Asks for at most 1 GiB at a time so that progress and cancel get a turn: 2.5 GiB
            // left gives requests of 1, 1 and 0.5 GiB if each is met in full.
            std::size_t chunk = n - done > (std::uint64_t{1} << 30) ? std::size_t{1} << 30
                                                                   : static_cast<std::size_t>(n - done);
            if (chunk == 0) chunk = 1 << 16;  // the file may have grown: copy to its real end
            // The null offsets make the kernel use and advance both descriptors' own offsets, as
            // read and write do in the other branch.
            got = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EPERM) {
                    // These errors mean the kernel cannot copy between this pair of files. Falling
                    // back is allowed only before the first byte; once data has moved, the error
                    // is returned to the caller.
                    if (done == 0) {
                        kernel_copy = false;
                        continue;
                    }
                }
                return errno;
            }
        } else {
            got = ::read(in, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // write may take fewer bytes than it is given, so the rest of the buffer is offered
            // again until all of it is out.
            for (ssize_t put = 0; put < got;) {
                ssize_t w = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                put += w;
            }
        }
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
        // The size the copy began with is copied; a file that shows no size
        // (as some kernel files do) is read to its end.
        if (kernel_copy && n != 0 && done >= n) break;
        if (done > n) n = done;
        // An abort returns 0, like success, so callers must look at `aborted` before the result.
        // The last chunk is not reported here, which leaves the end to the one report after the
        // loop.
        if (done < n && !report()) return 0;
    }
    // The last report shows a finished copy even if the source shrank: 100 bytes expected and 60
    // found are reported as 60 of 60. An empty file gets its single report here too. A cancel or
    // refusal at this point still sets `aborted`.
    n = done;
    report();
    return 0;
}

// Copies the regular file `from` over `to` across file systems, for a move:
// into a fresh name beside `to`, renamed over it at the end. 0 or a Windows
// error.
DWORD copy_for_move(std::string const& from, std::string const& to, struct stat const& st) {
    std::string temporary;
    auto slash = to.find_last_of('/');
    // The temporary file must share the target's directory, because rename works only within one
    // file system. The slash kept here and the one in the suffix make two, which POSIX reads as
    // one.
    std::string const directory = slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1);
    for (unsigned attempt = 0;; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "/.move-%ld-%u", static_cast<long>(::getpid()), attempt);
        temporary = directory + suffix;
        if (S_ISLNK(st.st_mode)) {
            // Link size plus one leaves room to spare, and PATH_MAX serves file systems that
            // report a link's size as 0. readlink adds no terminator, so the string is cut to the
            // count it returns.
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
            if (n < 0) return win32_error_from_errno(errno);
            target.resize(static_cast<std::size_t>(n));
            if (::symlink(target.c_str(), temporary.c_str()) == 0) break;
        } else {
            // If the name was swapped since it was looked at, O_NOFOLLOW refuses a link and
            // O_NONBLOCK keeps the open from waiting on a FIFO.
            int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (in < 0) return win32_error_from_errno(errno);
            // O_EXCL makes sure the file is new, so the unlink on failure below removes only what
            // this call made.
            int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
            if (out < 0) {
                // Saved first, since close may change errno.
                int error = errno;
                ::close(in);
                if (error == EEXIST && attempt < 100) continue;
                return create_error(error);
            }
            bool aborted = false;
            int error = copy_range(in, out, static_cast<std::uint64_t>(st.st_size), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, aborted);
            if (!error) {
                // Set after the last write, which would move the write time again. The mode is set
                // a second time because the umask may have narrowed it at creation. Neither result
                // is checked, so losing times or mode does not fail the move.
                struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::futimens(out, times);
                ::fchmod(out, st.st_mode & 07777);
            }
            ::close(in);
            // A delayed write error may show up only at close. It counts unless an earlier error
            // is already known.
            if (::close(out) != 0 && !error) error = errno;
            if (error) {
                ::unlink(temporary.c_str());
                return win32_error_from_errno(error);
            }
            break;
        }
        // Only a failed symlink gets here; the regular-file branch has left the loop, returned or
        // continued. A name already taken leads to the next attempt number, up to 100.
        if (errno != EEXIST || attempt >= 100) return create_error(errno);
    }
    // The target name leads to its old file until the copy is complete, then to the new one in a
    // single step.
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return win32_error_from_errno(error);
    }
    return 0;
}

}  // namespace

// Deletes at once, through the name the handle was opened under, not when the handle is closed. A
// request with the delete flag off succeeds without changing anything, so it does not bring back a
// file already removed.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS information_class, LPVOID buffer,
                                DWORD buffer_size) noexcept {
    if (DWORD e = detail::injected_failure("SetFileInformationByHandle")) return detail::fail(injected(e));
    bool remove = false;
    if (information_class == FileDispositionInfo) {
        if (!buffer || buffer_size < sizeof(FILE_DISPOSITION_INFO)) return detail::fail(ERROR_BAD_LENGTH);
        remove = static_cast<FILE_DISPOSITION_INFO*>(buffer)->DeleteFile != 0;
    } else if (information_class == FileDispositionInfoEx) {
        if (!buffer || buffer_size < sizeof(FILE_DISPOSITION_INFO_EX)) return detail::fail(ERROR_BAD_LENGTH);
        remove = (static_cast<FILE_DISPOSITION_INFO_EX*>(buffer)->Flags & FILE_DISPOSITION_FLAG_DELETE) != 0;
    } else {
        return detail::fail(ERROR_INVALID_PARAMETER);
    }
    detail::file_ref ref(file);
    if (!ref) return FALSE;
    if (!remove) return TRUE;
    // Deleting needs the parent directory and the name within it; a handle that carries neither
    // cannot be deleted through.
    if (!ref->parent || ref->leaf.empty()) return detail::fail(ERROR_ACCESS_DENIED);
    struct stat held, named;
    // Uses the identity stored with the handle if there is one, otherwise asks the descriptor.
    // Only the device and inode are filled in, which is all same_file reads.
    if (ref->identified) {
        held.st_dev = ref->device;
        held.st_ino = ref->inode;
    } else if (::fstat(ref->fd->fd, &held) != 0) {
        return detail::fail_errno();
    }
    // The name must still lead to the file held: a name swapped meanwhile
    // (for a link, or another file) is left alone.
    if (::fstatat(ref->parent->fd, ref->leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        return detail::fail(error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                                : win32_error_from_errno(error));
    }
    if (!same_file(held, named)) return detail::fail(ERROR_FILE_NOT_FOUND);
    // unlinkat removes a directory only with AT_REMOVEDIR, and then only an empty one.
    int flags = S_ISDIR(named.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(ref->parent->fd, ref->leaf.c_str(), flags) != 0) {
        int error = errno;
        if (error == ENOENT) return detail::fail(ERROR_FILE_NOT_FOUND);
        if (error == EEXIST || error == ENOTEMPTY) return detail::fail(ERROR_DIR_NOT_EMPTY);
        return detail::fail_errno(error);
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) noexcept {
    if (DWORD e = detail::injected_failure("DeleteFileW")) return detail::fail(injected(e));
    try {
        std::string posix;
        if (!posix_of(name, posix)) return FALSE;
        struct stat st;
        // lstat does not follow a final link, so a link is deleted itself and a dangling one can
        // be deleted as well.
        if (::lstat(posix.c_str(), &st) != 0) return detail::fail(detail::open_error(AT_FDCWD, posix, errno));
        if (S_ISDIR(st.st_mode)) return detail::fail(ERROR_ACCESS_DENIED);
        if (::unlink(posix.c_str()) != 0) {
            int error = errno;
            // EISDIR can still come if a directory took the name after the check above; it gets
            // the same answer as there.
            return detail::fail(error == EISDIR ? ERROR_ACCESS_DENIED : detail::open_error(AT_FDCWD, posix, error));
        }
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL RemoveDirectoryW(LPCWSTR name) noexcept {
    if (DWORD e = detail::injected_failure("RemoveDirectoryW")) return detail::fail(injected(e));
    try {
        std::string posix;
        if (!posix_of(name, posix)) return FALSE;
        while (posix.size() > 1 && posix.back() == '/') posix.pop_back();
        // With trailing slashes gone, `link/` is examined as the link and not as its target. The
        // root keeps its one slash.
        struct stat st;
        if (::lstat(posix.c_str(), &st) != 0) return detail::fail(detail::open_error(AT_FDCWD, posix, errno));
        // rmdir refuses links, so a link to a directory is unlinked and the directory behind it
        // stays. A dangling link or a link to a file is refused as not being a directory.
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (::stat(posix.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
                return detail::fail(ERROR_DIRECTORY);
            if (::unlink(posix.c_str()) != 0) return detail::fail(detail::open_error(AT_FDCWD, posix, errno));
            return TRUE;
        }
        if (!S_ISDIR(st.st_mode)) return detail::fail(ERROR_DIRECTORY);
        if (::rmdir(posix.c_str()) != 0) {
            int error = errno;
            if (error == EEXIST || error == ENOTEMPTY) return detail::fail(ERROR_DIR_NOT_EMPTY);
            if (error == EINVAL || error == EBUSY) return detail::fail(ERROR_ACCESS_DENIED);  // `.`, a mount
            return detail::fail(detail::open_error(AT_FDCWD, posix, error));
        }
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

namespace {

// Anything already under the name, file or directory, gives ERROR_ALREADY_EXISTS. The umask still
// takes bits away from `mode`.
BOOL make_directory(std::string const& posix, mode_t mode) noexcept {
    if (::mkdir(posix.c_str(), mode) != 0) return detail::fail(errno == EEXIST ? ERROR_ALREADY_EXISTS
                                                                              : create_error(errno));
    return TRUE;
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) noexcept {
    if (DWORD e = detail::injected_failure("CreateDirectoryW")) return detail::fail(injected(e));
    try {
        std::string posix;
        if (!posix_of(name, posix)) return FALSE;
        return make_directory(posix, 0777);
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL CreateDirectoryExW(LPCWSTR template_name, LPCWSTR name, LPSECURITY_ATTRIBUTES) noexcept {
    if (DWORD e = detail::injected_failure("CreateDirectoryExW")) return detail::fail(injected(e));
    try {
        std::string model, posix;
        if (!posix_of(template_name, model)) return FALSE;
        struct stat st;
        // stat follows links, so a link to a directory serves as a template with its target's
        // mode. The template is checked before the new name is translated, so its errors are
        // reported first.
        if (::stat(model.c_str(), &st) != 0) return detail::fail(detail::open_error(AT_FDCWD, model, errno));
        if (!S_ISDIR(st.st_mode)) return detail::fail(ERROR_DIRECTORY);
        if (!posix_of(name, posix)) return FALSE;
        return make_directory(posix, st.st_mode & 07777);
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) noexcept {
    if (DWORD e = detail::injected_failure("MoveFileExW")) return detail::fail(injected(e));
    try {
        std::string source, target;
        if (!posix_of(from, source) || !posix_of(to, target)) return FALSE;
        struct stat st;
        // Looks at the source as it was spelled, so this has to come before the trailing
        // separators are stripped.
        if (int error = detail::lstat_spelled(source, st))
            return detail::fail(detail::open_error(AT_FDCWD, source, error));
        detail::strip_trailing_separators(source);  // `link\` moves the link itself
        bool const directory = S_ISDIR(st.st_mode);
        bool const replacing = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
        struct stat existing;
        bool const target_exists = ::lstat(target.c_str(), &existing) == 0;
        // A target that is the source itself, by device and inode, skips these refusals and is
        // left to the rename.
        if (target_exists && !same_file(st, existing)) {
            // A directory is never replaced: asked to, Windows refuses access.
            if (S_ISDIR(existing.st_mode))
                return detail::fail(directory && !replacing ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
            // Of the targets that exist, only a non-directory being replaced by a non-directory
            // with MOVEFILE_REPLACE_EXISTING gets past this point. A directory moved onto a file
            // is refused even with the flag.
            if (directory || !replacing) return detail::fail(ERROR_ALREADY_EXISTS);
        }
        // A directory (or a move that must not replace) never overwrites what
        // appeared since the look above.
        unsigned const rename_flags = directory || !(flags & MOVEFILE_REPLACE_EXISTING) ? RENAME_NOREPLACE : 0;
        // With RENAME_NOREPLACE the kernel checks for the target and renames in one step, so a
        // name that appears in between gives EEXIST.
        if (retry_renameat2(source.c_str(), target.c_str(), rename_flags) == 0) return TRUE;
        int error = errno;
        if (error == EEXIST || error == ENOTEMPTY) {
            // What appeared since the look above, judged as there.
            bool const onto_directory = ::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
            return detail::fail(onto_directory && replacing ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
        }
        if (error == EISDIR) return detail::fail(ERROR_ACCESS_DENIED);
        if (error == ENOENT || error == ENOTDIR) return detail::fail(ERROR_PATH_NOT_FOUND);
        if (error != EXDEV) return detail::fail_errno(error);
        // From here on the two names are on different file systems. Copying stands in for the
        // rename only for regular files and links, and only if the caller allowed it.
        if (directory || !(flags & MOVEFILE_COPY_ALLOWED) || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            return detail::fail(ERROR_NOT_SAME_DEVICE);
        // The source is removed only after the copy is in place under the target name, so a
        // failure here leaves it whole.
        if (DWORD e = copy_for_move(source, target, st)) return detail::fail(e);
        ::unlink(source.c_str());  // a source that stays is no failure of the move
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

namespace {

// Copies the data of the regular file `in` (its status `st`) over the file
// open for writing as `out`, then gives it the source's permissions and last
// write time. 0 or a Windows error; `remove_copy` says whether a copy that
// this call made must go (a failure or an abort after writing began).
DWORD copy_open_file(HANDLE source, int in, struct stat const& st, HANDLE destination, int out, bool created,
                     LPPROGRESS_ROUTINE progress, LPVOID data, BOOL* cancel, bool& remove_copy) noexcept {
    // Early refusals below return with this still false, so the caller leaves the destination
    // alone.
    remove_copy = false;
    struct stat target;
    if (::fstat(out, &target) != 0) return win32_error_from_errno(errno);
    // The same file by another name or a hard link: writing would wipe the
    // source before a byte is read.
    if (same_file(st, target)) return ERROR_SHARING_VIOLATION;
    // Old contents go first, or a shorter source would leave a tail: 10 bytes over 100 would keep
    // 90 old ones. A refusal by the resize ends the call before anything is written.
    if (!created && target.st_size != 0)
        if (int e = detail::resize_unless_mapped(out, target.st_dev, target.st_ino, 0)) return win32_error_from_errno(e);
    bool aborted = false;
    int error = copy_range(in, out, static_cast<std::uint64_t>(st.st_size), progress, data, cancel, source,
                           destination, aborted);
    // Tested before `error`, which is 0 after an abort. An abort asks for removal even if the file
    // existed before, as its old contents are gone; a failure asks for it only if this call
    // created the file.
    if (aborted) return (remove_copy = true, ERROR_REQUEST_ABORTED);
    if (error) return (remove_copy = created, win32_error_from_errno(error));
    if ((target.st_mode & 07777) != (st.st_mode & 07777)) ::fchmod(out, st.st_mode & 07777);
    struct timespec times[2];
    // Entry 0 is the access time, which is left as it is; entry 1 is the write time. They are set
    // after the copy because writing changes the write time.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    times[1] = st.st_mtim;
    ::futimens(out, times);
    return 0;
}

}  // namespace

BOOL CopyFileExW(LPCWSTR from, LPCWSTR to, LPPROGRESS_ROUTINE progress, LPVOID data, BOOL* cancel,
                 DWORD flags) noexcept {
    if (DWORD e = detail::injected_failure("CopyFileExW")) return detail::fail(injected(e));
    try {
        HANDLE source = CreateFileW(from, GENERIC_READ, 7, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        struct stat st;
        if (source == INVALID_HANDLE_VALUE) {
            // Refused for data: a directory stays ERROR_ACCESS_DENIED, a
            // FIFO, socket or device is no file to copy.
            DWORD const error = GetLastError();
            std::string source_posix;
            if (error == ERROR_ACCESS_DENIED && translate_path(from, source_posix) == 0 &&
                ::stat(source_posix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                return detail::fail(ERROR_NOT_SUPPORTED);
            return detail::fail(error);
        }
        int const in = descriptor_of_handle(source);
        // The type is read from the open descriptor, so it describes the file that will be copied,
        // whatever the name leads to by now.
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            CloseHandle(source);
            return detail::fail(ERROR_ACCESS_DENIED);
        }
        // OPEN_ALWAYS keeps an existing file's contents until copy_open_file has made sure it is
        // not the source. A disposition that empties the file on opening would destroy the data
        // when a file is copied onto itself.
        DWORD const disposition = flags & COPY_FILE_FAIL_IF_EXISTS ? CREATE_NEW : OPEN_ALWAYS;
        HANDLE destination = CreateFileW(to, GENERIC_WRITE, 7, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (destination == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            CloseHandle(source);
            return detail::fail(error);
        }
        // With OPEN_ALWAYS a successful open reports an existing file through the last error, so
        // it must be read before any other call can change it. CREATE_NEW succeeds only for a new
        // file.
        bool const created = disposition == CREATE_NEW || GetLastError() != ERROR_ALREADY_EXISTS;
        bool remove_copy = false;
        DWORD const error = copy_open_file(source, in, st, destination, descriptor_of_handle(destination), created,
                                           progress, data, cancel, remove_copy);
        CloseHandle(destination);
        CloseHandle(source);
        // Both handles are closed by now, and the copy is removed by translating its name again.
        // If that translation fails, the copy stays.
        if (remove_copy) {
            std::string target_posix;
            if (translate_path(to, target_posix) == 0) ::unlink(target_posix.c_str());
        }
        // The last error is set at the very end, because closing and unlinking may have changed
        // it.
        return error ? detail::fail(error) : TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Copies between two handles the caller already holds and keeps open. Nothing here rewinds them,
// so both should stand at the start for a full copy.
BOOL copy_file_data(HANDLE source, HANDLE destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                    BOOL* cancel) noexcept {
    if (DWORD e = detail::injected_failure("copy_file_data")) return detail::fail(injected(e));
    detail::file_ref in(source);
    if (!in) return FALSE;
    detail::file_ref out(destination);
    if (!out) return FALSE;
    struct stat st;
    if (::fstat(in->fd->fd, &st) != 0) return detail::fail_errno();
    if (S_ISDIR(st.st_mode)) return detail::fail(ERROR_ACCESS_DENIED);
    if (!S_ISREG(st.st_mode)) return detail::fail(ERROR_NOT_SUPPORTED);
    // Access is checked by the mode each handle was opened with, before copy_open_file can empty
    // the destination, so a refusal changes nothing.
    if (in->data_mode != O_RDONLY && in->data_mode != O_RDWR) return detail::fail(ERROR_ACCESS_DENIED);
    if (out->data_mode != O_WRONLY && out->data_mode != O_RDWR) return detail::fail(ERROR_ACCESS_DENIED);
    // Required by copy_open_file but not acted on: the destination belongs to the caller, so after
    // a failure or abort it stays with whatever was written.
    bool remove_copy = false;
    // Whatever the destination held goes: it counts as not made here.
    if (DWORD e = copy_open_file(source, in->fd->fd, st, destination, out->fd->fd, false, progress, data, cancel,
                                 remove_copy))
        return detail::fail(e);
    return TRUE;
}

namespace {

// The kernel form of one escaped name inside a directory; false for a name
// that is no single component.
bool kernel_name(LPCWSTR name, std::string& out) {
    if (!name) return false;
    std::wstring_view const wide(name);
    if (wide.empty() || wide == L"." || wide == L"..") return false;
    // The slash test comes after unescaping because an escaped character may turn into a slash,
    // which would make the name a path.
    return unescape_kernel_name(wide, out) && out.find('/') == std::string::npos;
}

}  // namespace

// Creates a directory under an open parent and returns a handle to it. The name is resolved from
// the parent's descriptor, so renaming the parent's path meanwhile does not lead elsewhere.
HANDLE create_directory_at(HANDLE directory, LPCWSTR name, HANDLE template_directory) noexcept {
    if (DWORD e = detail::injected_failure("create_directory_at"))
        return (detail::fail(injected(e)), INVALID_HANDLE_VALUE);
    try {
        detail::file_ref parent(directory);
        if (!parent) return INVALID_HANDLE_VALUE;
        if (detail::type_of(*parent) != S_IFDIR) return (detail::fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE);
        std::string leaf;
        if (!kernel_name(name, leaf)) return (detail::fail(ERROR_INVALID_NAME), INVALID_HANDLE_VALUE);
        detail::open_request request;
        request.access = FILE_READ_ATTRIBUTES;
        // An existing name must fail with EEXIST instead of being opened, whatever its type.
        request.disposition = CREATE_NEW;
        request.directory_only = true;
        if (template_directory) {
            detail::file_ref model(template_directory);
            if (!model) return INVALID_HANDLE_VALUE;
            struct stat st;
            if (::fstat(model->fd->fd, &st) != 0) return (detail::fail_errno(), INVALID_HANDLE_VALUE);
            if (!S_ISDIR(st.st_mode)) return (detail::fail(ERROR_DIRECTORY), INVALID_HANDLE_VALUE);
            // Without a template the request keeps its own default mode.
            request.directory_mode = st.st_mode & 07777;
        }
        auto state = std::make_unique<detail::file_state>();
        bool existed = true;
        if (int error = detail::open_file_at(parent->fd->fd, leaf, request, *state, existed)) {
            DWORD const e = error == EEXIST ? ERROR_ALREADY_EXISTS : create_error(error);
            return (detail::fail(e), INVALID_HANDLE_VALUE);
        }
        // SetFileInformationByHandle needs the parent and the name to delete through this handle
        // later. The name is moved only now because the open above still used it.
        state->parent = parent->fd;
        state->leaf = std::move(leaf);
        HANDLE h = detail::insert_file(std::move(state));
        // Callers test for INVALID_HANDLE_VALUE, so a null from insert_file is turned into it.
        return h ? h : INVALID_HANDLE_VALUE;
    } catch (std::bad_alloc const&) {
        return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), INVALID_HANDLE_VALUE);
    }
}

BOOL FlushFileBuffers(HANDLE file) noexcept {
    if (DWORD e = detail::injected_failure("FlushFileBuffers")) return detail::fail(injected(e));
    detail::file_ref ref(file);
    if (!ref) return FALSE;
    // A negative mode marks a handle without data access. O_RDONLY is 0 on Linux, so read-only
    // handles pass.
    if (ref->data_mode < 0) return detail::fail(ERROR_INVALID_HANDLE);
    while (::fsync(ref->fd->fd) != 0) {
        if (errno == EINTR) continue;
        // Pipes and such have nothing to write through.
        if (errno == EINVAL || errno == EROFS) return TRUE;
        return detail::fail_errno();
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULARGE_INTEGER* free_to_caller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* total_free) noexcept {
    if (DWORD e = detail::injected_failure("GetDiskFreeSpaceExW")) return detail::fail(injected(e));
    try {
        // A null directory means the current one.
        std::string posix = ".";
        if (directory && !posix_of(directory, posix)) return FALSE;
        struct statvfs vs;
        int r;
        do r = ::statvfs(posix.c_str(), &vs);
        while (r != 0 && errno == EINTR);
        if (r != 0) return detail::fail(detail::open_error(AT_FDCWD, posix, errno));
        // statvfs counts blocks in units of f_frsize; f_bsize serves where that is 0. With a unit
        // of 4096, 1000 available blocks make 4096000 bytes.
        std::uint64_t const unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
        // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes
        // them, so the caller's figure can be the smaller. Each output pointer may be null.
        if (free_to_caller) free_to_caller->QuadPart = static_cast<ULONGLONG>(vs.f_bavail) * unit;
        if (total) total->QuadPart = static_cast<ULONGLONG>(vs.f_blocks) * unit;
        if (total_free) total_free->QuadPart = static_cast<ULONGLONG>(vs.f_bfree) * unit;
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) noexcept {
    if (DWORD e = detail::injected_failure("GetFinalPathNameByHandleW")) return (detail::fail(injected(e)), 0);
    if (flags & ~DWORD{0xF}) return (detail::fail(ERROR_INVALID_PARAMETER), 0);
    try {
        detail::file_ref ref(file);
        if (!ref) return 0;
        int const fd = ref->fd->fd;
        struct stat st;
        if (::fstat(fd, &st) != 0) return (detail::fail_errno(), 0);
        // An open file with no links left has no name to report.
        if (st.st_nlink == 0) return (detail::fail(ERROR_FILE_NOT_FOUND), 0);
        detail::proc_fd_name link(fd);
        std::string name(PATH_MAX, '\0');
        for (;;) {
            ssize_t n = ::readlink(link.text, name.data(), name.size());
            if (n < 0) return (detail::fail_errno(), 0);
            // readlink cuts a long result without an error, so a full buffer may mean a cut name.
            // It is doubled and read again until there is room left over.
            if (static_cast<std::size_t>(n) < name.size()) {
                name.resize(static_cast<std::size_t>(n));
                break;
            }
            name.resize(name.size() * 2);
        }
        // The kernel adds this ending when the name is gone, but a file may really be called that,
        // so the test below also asks whether the path exists. sizeof counts the terminator, hence
        // the - 1. A pipe or socket gives text without a leading slash and is refused too.
        static constexpr char deleted[] = " (deleted)";
        if (name.empty() || name[0] != '/' ||
            (name.size() > sizeof deleted - 1 &&
             name.compare(name.size() - (sizeof deleted - 1), sizeof deleted - 1, deleted) == 0 &&
             ::access(name.c_str(), F_OK) != 0))
            return (detail::fail(ERROR_FILE_NOT_FOUND), 0);
        std::wstring windows = windows_path_from_posix(name);  // C:\...
        // The device form replaces the two characters of the drive: C:\a becomes
        // \Device\HarddiskVolume1\a, and otherwise \\?\C:\a.
        std::wstring result = (flags & VOLUME_NAME_NT) ? L"\\Device\\HarddiskVolume1" + windows.substr(2)
                                                       : L"\\\\?\\" + windows;
        // The needed size counts the terminator, the length returned on success does not: for the
        // 8 characters of \\?\C:\a, size 8 returns 9 and writes nothing, size 9 writes and returns
        // 8. A null buffer is allowed only with a size too small to write.
        if (size <= result.size()) return static_cast<DWORD>(result.size() + 1);
        std::wmemcpy(buffer, result.c_str(), result.size() + 1);
        return static_cast<DWORD>(result.size());
    } catch (std::bad_alloc const&) {
        return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), 0);
    }
}

}  // namespace quelm::win32
