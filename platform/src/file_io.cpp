/*
 * Does reads, writes, pointer moves, size queries and truncation on file handles through POSIX
 * calls, and makes handles from narrow file names and runtime descriptors. The calls on a handle
 * test for an injected failure, hold the file through a file_ref while they work on its
 * descriptor, and report through the last error. The file pointer is the kernel's own offset, so
 * ReadFile, WriteFile, the pointer calls and SetEndOfFile all act on one position. _get_osfhandle
 * works from a process-wide table under a lock and reports through errno instead.
 */
#include <quelm/win32/file_io.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <quelm/win32/errors.hpp>

#include "escaped_utf8.hpp"
#include "failure.hpp"
#include "file_object.hpp"

namespace quelm::win32 {

namespace {

using detail::fail;
using detail::fail_errno;
using detail::file_ref;

// O_RDONLY is 0 on Linux, so the mode is compared as a whole and not tested as a bit. A data_mode
// of -1, meaning no data access, matches neither this nor writable().
bool readable(detail::file_state const& f) noexcept {
    return f.data_mode == O_RDONLY || f.data_mode == O_RDWR;
}
bool writable(detail::file_state const& f) noexcept {
    return f.data_mode == O_WRONLY || f.data_mode == O_RDWR;
}
// Pipes and sockets differ in two ways here: a read of nothing means that the other end is gone,
// and a write can raise SIGPIPE.
bool is_stream(detail::file_state const& f) noexcept {
    return f.type == S_IFIFO || f.type == S_IFSOCK;
}

// Writes to a pipe or socket without the process signal for a gone reader:
// the signal is held for this thread and a pending one taken back.
ssize_t write_without_sigpipe(int fd, char const* data, std::size_t size) noexcept {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    ssize_t n = ::write(fd, data, size);
    // The signal calls below may change errno, so the write's own error is kept and put back at
    // the end.
    int const error = errno;
    // The pending signal must be taken before the old mask returns, or it would be delivered at
    // that moment. The zero timeout keeps this from blocking when no signal is pending, as when
    // the process ignores SIGPIPE; the loop repeats only on EINTR.
    if (n < 0 && error == EPIPE) {
        timespec const zero{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

// Moves the descriptor's offset; false with the last error set.
bool seek(int fd, std::int64_t distance, DWORD method, std::int64_t& position) noexcept {
    int whence;
    switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return fail(ERROR_INVALID_PARAMETER);
    }
    if (whence != SEEK_SET || distance < 0) {
        // Find the target first, so that a position before the start fails
        // with Windows' error and leaves the pointer where it was.
        off_t base = whence == SEEK_CUR ? ::lseek(fd, 0, SEEK_CUR) : 0;
        // The end is read with fstat, because lseek with SEEK_END would already move the pointer.
        if (whence == SEEK_END) {
            struct stat st;
            if (::fstat(fd, &st) != 0) return fail_errno();
            base = st.st_size;
        }
        // A pipe or socket ends up here for FILE_CURRENT, as lseek refuses it.
        if (base < 0) return fail_errno();
        // From a base of 100, a distance of -100 lands on 0 and -101 fails. For FILE_BEGIN the
        // base is 0, so each negative distance fails.
        if (distance < 0 && -distance > base) return fail(ERROR_NEGATIVE_SEEK);
    }
    off_t const r = ::lseek(fd, static_cast<off_t>(distance), whence);
    if (r < 0) return fail_errno();
    position = r;
    return true;
}

}  // namespace

// Widens the name from UTF-8 and leaves the opening to CreateFileW. Bytes that are not valid UTF-8
// are turned into escapes one by one instead of failing the call. The comma expressions are there
// because fail() yields a BOOL, while the caller expects INVALID_HANDLE_VALUE.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE template_file) noexcept {
    if (DWORD e = detail::injected_failure("CreateFileA")) return (fail(e), INVALID_HANDLE_VALUE);
    if (!name) return (fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE);
    std::wstring wide;
    try {
        auto const* at = reinterpret_cast<unsigned char const*>(name);
        auto const* end = at + std::strlen(name);
        // Never more characters than bytes.
        wide.reserve(static_cast<std::size_t>(end - at));
        while (at != end) {
            if (*at < 0x80) {
                wide += static_cast<wchar_t>(*at++);
                continue;
            }
            char32_t value;
            std::size_t const n = detail::decode_utf8_sequence(at, end, value);
            // No valid sequence starts here, so a single byte is consumed and decoding resumes at
            // the next one.
            if (n == 0) {
                wide += static_cast<wchar_t>(detail::byte_escape(*at++));
            } else {
                // wchar_t has 32 bits on Linux, so a code point fits in one element. The bytes C3
                // A9 become the single element U+00E9 and the cursor moves on by 2.
                wide += static_cast<wchar_t>(value);
                at += n;
            }
        }
    } catch (std::bad_alloc const&) {
        return (fail(ERROR_NOT_ENOUGH_MEMORY), INVALID_HANDLE_VALUE);
    }
    return CreateFileW(wide.c_str(), access, share, attributes, disposition, flags, template_file);
}

// Makes one successful read at most, so a count below to_read is still a success. The count is
// zeroed first, so that it is 0 on each failure.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, DWORD* read, LPOVERLAPPED overlapped) noexcept {
    if (read) *read = 0;
    if (DWORD e = detail::injected_failure("ReadFile")) return fail(e);
    // A null buffer is accepted only together with a length of zero.
    if (overlapped || (!buffer && to_read)) return fail(ERROR_INVALID_PARAMETER);
    file_ref f(file);
    if (!f) return FALSE;
    if (!readable(*f)) return fail(ERROR_ACCESS_DENIED);
    ssize_t n;
    do n = ::read(f->fd->fd, buffer, to_read);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail_errno();
    // On a regular file, zero bytes mean the end of the file and count as success. On a stream
    // they mean that no writer is left. A request for zero bytes proves neither, hence the test of
    // to_read.
    if (n == 0 && to_read != 0 && is_stream(*f)) return fail(ERROR_BROKEN_PIPE);
    if (read) *read = static_cast<DWORD>(n);
    return TRUE;
}

// Unlike ReadFile, repeats until the whole buffer is written. If 6 of 10 bytes are taken, the next
// round offers the 4 bytes from offset 6.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, DWORD* written,
               LPOVERLAPPED overlapped) noexcept {
    if (written) *written = 0;
    if (DWORD e = detail::injected_failure("WriteFile")) return fail(e);
    if (overlapped || (!buffer && to_write)) return fail(ERROR_INVALID_PARAMETER);
    file_ref f(file);
    if (!f) return FALSE;
    if (!writable(*f)) return fail(ERROR_ACCESS_DENIED);
    auto const* data = static_cast<char const*>(buffer);
    DWORD done = 0;
    bool const stream = is_stream(*f);
    while (done < to_write) {
        ssize_t const n = stream ? write_without_sigpipe(f->fd->fd, data + done, to_write - done)
                                 : ::write(f->fd->fd, data + done, to_write - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes written before the error stay written, so the caller is told how many there
            // were.
            if (written) *written = done;
            return fail_errno();
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

// Without distance_high the result has 32 bits, so the target is worked out before the pointer
// moves; with it, the full 64-bit position is returned in two halves.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) noexcept {
    if (DWORD e = detail::injected_failure("SetFilePointer")) return (fail(e), INVALID_SET_FILE_POINTER);
    file_ref f(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // The halves are joined as unsigned values, so that the sign of the low half does not spread
    // over the high one. High -1 and low -10 give -10. Without a high half, the distance itself is
    // sign-extended.
    std::int64_t const move =
        distance_high ? static_cast<std::int64_t>(
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
                            static_cast<std::uint32_t>(distance))
                      : distance;
    std::int64_t position = 0;
    if (!distance_high) {
        // Only a position that the 32-bit result can show is reached.
        std::int64_t target = 0;
        if (!seek(f->fd->fd, 0, FILE_CURRENT, target)) return INVALID_SET_FILE_POINTER;
        if (method != FILE_CURRENT) {
            std::int64_t end = 0;
            if (method == FILE_END) {
                struct stat st;
                if (::fstat(f->fd->fd, &st) != 0) return (fail_errno(), INVALID_SET_FILE_POINTER);
                end = st.st_size;
            }
            // An unknown method also takes the second branch, with an end of 0; seek() then
            // rejects it.
            target = method == FILE_BEGIN ? move : end + move;
        } else {
            target += move;
        }
        // 0xFFFFFFFF is the failure value, so 0xFFFFFFFE is the last position that can be
        // returned. A negative target passes this test and is refused by seek().
        if (target > 0xFFFFFFFELL) return (fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER);
    }
    if (!seek(f->fd->fd, move, method, position)) return INVALID_SET_FILE_POINTER;
    if (distance_high) *distance_high = static_cast<LONG>(position >> 32);
    DWORD const low = static_cast<DWORD>(position & 0xFFFFFFFF);
    // Position 0x1FFFFFFFF has the failure value as its low half. Clearing the last error lets the
    // caller tell this success from a failure.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position,
                      DWORD method) noexcept {
    if (DWORD e = detail::injected_failure("SetFilePointerEx")) return fail(e);
    file_ref f(file);
    if (!f) return FALSE;
    std::int64_t position = 0;
    if (!seek(f->fd->fd, distance.QuadPart, method, position)) return FALSE;
    if (new_position) new_position->QuadPart = position;
    return TRUE;
}

// Cuts or extends the file to the current pointer; a pointer past the end makes the file grow.
BOOL SetEndOfFile(HANDLE file) noexcept {
    if (DWORD e = detail::injected_failure("SetEndOfFile")) return fail(e);
    file_ref f(file);
    if (!f) return FALSE;
    if (!writable(*f)) return fail(ERROR_ACCESS_DENIED);
    off_t const at = ::lseek(f->fd->fd, 0, SEEK_CUR);
    if (at < 0) return fail_errno();
    // A live view of the file keeps it from ending before the view does.
    int const r = f->identified ? detail::resize_unless_mapped(f->fd->fd, f->device, f->inode, at)
                                : detail::resize_unless_mapped(f->fd->fd, at);
    return r == 0 ? TRUE : fail_errno(r);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) noexcept {
    if (DWORD e = detail::injected_failure("GetFileSizeEx")) return fail(e);
    if (!size) return fail(ERROR_INVALID_PARAMETER);
    file_ref f(file);
    if (!f) return FALSE;
    struct stat st;
    if (::fstat(f->fd->fd, &st) != 0) return fail_errno();
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high) noexcept {
    if (DWORD e = detail::injected_failure("GetFileSize")) return (fail(e), INVALID_FILE_SIZE);
    LARGE_INTEGER size;
    {
        // The block ends the reference before the last error is set below, so its release cannot
        // disturb that value.
        file_ref f(file);
        if (!f) return INVALID_FILE_SIZE;
        struct stat st;
        if (::fstat(f->fd->fd, &st) != 0) return (fail_errno(), INVALID_FILE_SIZE);
        size.QuadPart = st.st_size;
    }
    if (high) *high = static_cast<DWORD>(size.u.HighPart);
    DWORD const low = size.u.LowPart;
    // As in SetFilePointer, a low half of 0xFFFFFFFF can belong to a real size, and a cleared last
    // error marks it as one.
    if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return low;
}

namespace {

// Runtime descriptor -> its handle, and the descriptor's identity when the
// handle was made, so that a reused descriptor number gets a handle of its
// own. Immortal: other threads may still call in while exit() runs.
struct descriptor_handles {
    std::mutex lock;
    std::map<int, HANDLE> handles;
};
descriptor_handles& runtime_handles() {
    static auto* table = new descriptor_handles;
    return *table;
}

// False also when the handle has been closed. While it is open, its own descriptor keeps the inode
// in use, so the inode number cannot pass to another file.
bool still_names(HANDLE h, struct stat const& st) noexcept {
    file_ref f(h);
    struct stat held;
    return f && ::fstat(f->fd->fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino;
}

}  // namespace

std::intptr_t _get_osfhandle(int fd) noexcept {
    auto const invalid = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        errno = EBADF;
        return invalid;
    }
    auto& table = runtime_handles();
    // Held from lookup to insertion, so two threads that ask for the same descriptor get the same
    // handle.
    std::lock_guard<std::mutex> guard(table.lock);
    try {
        auto found = table.handles.find(fd);
        if (found != table.handles.end() && still_names(found->second, st))
            return reinterpret_cast<std::intptr_t>(found->second);
        // The handle owns a duplicate, so closing it leaves the runtime's descriptor open. Both
        // share one open file description and therefore one file offset.
        int const copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return invalid;
        auto state = std::make_unique<detail::file_state>();
        state->fd = detail::descriptor_ptr::adopt(copy);
        if (!state->fd) {
            errno = ENOMEM;
            return invalid;
        }
        int const mode = ::fcntl(copy, F_GETFL);
        state->type = st.st_mode & S_IFMT;
        // Status flags are masked off: O_RDWR with O_APPEND is stored as O_RDWR. A descriptor
        // opened with O_PATH can do no I/O and gets -1, which leaves access at 0 below.
        state->data_mode = mode < 0 || (mode & O_PATH) ? -1 : (mode & O_ACCMODE);
        state->access = (readable(*state) ? GENERIC_READ : 0) | (writable(*state) ? GENERIC_WRITE : 0);
        HANDLE h = detail::insert_file(std::move(state));
        if (!h) {
            errno = EMFILE;
            return invalid;
        }
        // Replaces the entry of a descriptor number that has since been reused for another file.
        table.handles[fd] = h;
        return reinterpret_cast<std::intptr_t>(h);
    } catch (std::bad_alloc const&) {
        errno = ENOMEM;
        return invalid;
    }
}

}  // namespace quelm::win32
