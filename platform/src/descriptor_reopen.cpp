#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "file_object.hpp"

namespace quelm::win32::detail {

namespace {

// The process's /proc descriptor directory, held open so that a reopen looks
// up one name instead of walking "/proc/self/fd/N" from the root (a third of
// the reopen's cost). A record belongs to the process that
// opened it: a child made by fork inherits the descriptor, but it names the
// parent's descriptors. The directory's identity lets a use tell that the
// descriptor is still the one opened here, should the program have closed it
// and the number gone to another file. Records are immortal (one per process
// that reopens, plus one per forked child that does), so a reader never sees
// one freed; each keeps the one it replaced.
struct proc_fd_directory {
    int fd;
    pid_t owner;
    dev_t device;
    ino_t inode;
    proc_fd_directory const* replaced;
};

std::atomic<proc_fd_directory const*> cached_directory{nullptr};

bool still_open(proc_fd_directory const& d) noexcept {
    struct stat st;
    return ::fstat(d.fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == d.device && st.st_ino == d.inode;
}

proc_fd_directory* open_directory(pid_t self) noexcept {
    int const fd = retry_openat(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    auto* d = ::fstat(fd, &st) == 0
                  ? new (std::nothrow) proc_fd_directory{fd, self, st.st_dev, st.st_ino, nullptr}
                  : nullptr;
    if (!d) ::close(fd);
    return d;
}

// The directory of this process's descriptors, checked; null when /proc
// cannot give it (the caller then walks the full name).
proc_fd_directory const* current_directory() noexcept {
    pid_t const self = ::getpid();
    proc_fd_directory const* seen = cached_directory.load(std::memory_order_acquire);
    if (seen && seen->owner == self && still_open(*seen)) return seen;
    proc_fd_directory* fresh = open_directory(self);
    if (!fresh) return nullptr;
    fresh->replaced = seen;
    if (cached_directory.compare_exchange_strong(seen, fresh, std::memory_order_acq_rel)) {
        // The parent's record, inherited with its descriptor: only the thread
        // that replaced it closes that, and only while it is still that one.
        if (seen && seen->owner != self && still_open(*seen)) ::close(seen->fd);
        return fresh;
    }
    // Another thread put its own in meanwhile.
    ::close(fresh->fd);
    delete fresh;
    return seen && seen->owner == self && still_open(*seen) ? seen : nullptr;
}

}  // namespace

int reopen_descriptor(int fd, int flags) noexcept {
    if (proc_fd_directory const* d = current_directory())
        return retry_openat(d->fd, proc_fd_name(fd).number(), flags | O_CLOEXEC);
    return retry_openat(AT_FDCWD, proc_fd_name(fd).text, flags | O_CLOEXEC);
}

}  // namespace quelm::win32::detail
