/*
 * Builds Windows file mappings on mmap: a mapping object is made from an open file, and views of
 * it are mapped, flushed and unmapped. One process-wide table, guarded by its lock, holds live
 * views by address and, for each file, the offsets where its views end. MapViewOfFileEx counts the
 * end first, maps without the lock, then records the address, and takes the count back if a later
 * step fails. SetEndOfFile comes through resize_unless_mapped, which consults the same counts.
 */
#include <quelm/win32/file_mapping.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <new>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/sysinfo.hpp>

#include "failure.hpp"
#include "file_object.hpp"

namespace quelm::win32 {

namespace {

using detail::fail;
using detail::fail_errno;
using detail::file_ref;

// A mapping object is a file object with no data access of its own that
// shares the file's descriptor; this name in place of a leaf (which real
// files carry only beside a pinned parent) marks it, and `access` holds the
// page protection.
constexpr char section_mark[] = "\x01section";

bool is_section(detail::file_state const& f) noexcept { return !f.parent && f.leaf == section_mark; }

// Asked of the system once and kept; offsets into the file and requested base addresses must be
// multiples of it.
DWORD allocation_granularity() noexcept {
    static DWORD const granularity = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwAllocationGranularity;
    }();
    return granularity;
}

// The views alive, and per file (by identity) where they end, so that the
// layer's own truncations can refuse to cut a file under a view. A view is
// counted under the lock together with the look at the file's size that
// allows it, and a truncation checks and cuts under the lock: whichever comes
// first, the other sees it. Immortal.
struct file_identity {
    dev_t device;
    ino_t inode;
    // Compares the device first, because inode numbers repeat between file systems.
    bool operator<(file_identity const& other) const noexcept {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};
struct view_record {
    // Kept because UnmapViewOfFile is given just the base address, while munmap needs the length
    // too.
    std::size_t length;
    file_identity file;
    std::uint64_t end;  // offset in the file just past the view
};
struct view_table {
    std::mutex lock;
    // Keyed by start address; FlushViewOfFile relies on the order to find the view around an
    // address.
    std::map<std::uintptr_t, view_record> views;
    // A multiset, because several views of one file may end at the same offset and each must count
    // separately.
    std::map<file_identity, std::multiset<std::uint64_t>> ends;

    // For callers that do not hold the lock. The mutex is not recursive, so code already under it
    // must use uncount_locked.
    void uncount(file_identity file, std::uint64_t end) noexcept {
        std::lock_guard<std::mutex> guard(lock);
        uncount_locked(file, end);
    }
    void uncount_locked(file_identity file, std::uint64_t end) noexcept {
        auto found = ends.find(file);
        if (found == ends.end()) return;
        auto at = found->second.find(end);
        // Erasing by iterator removes one entry. Erasing by value would drop every view that ends
        // there, so unmapping one of two views ending at 8192 would leave the other unguarded.
        if (at != found->second.end()) found->second.erase(at);
        // resize_unless_mapped reads the largest end of a set it finds, so the set goes with its
        // last entry.
        if (found->second.empty()) ends.erase(found);
    }
};
view_table& views() {
    static auto* table = new view_table;
    return *table;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name) noexcept {
    if (DWORD e = detail::injected_failure("CreateFileMappingA")) return (fail(e), nullptr);
    if (name) return (fail(ERROR_NOT_SUPPORTED), nullptr);
    file_ref f(file);
    if (!f) return nullptr;
    // A mapping object is itself a file_state, so it has to be turned away here explicitly.
    if (is_section(*f) || f->type != S_IFREG) return (fail(ERROR_INVALID_HANDLE), nullptr);
    bool const reads = f->data_mode == O_RDONLY || f->data_mode == O_RDWR;
    // Write-only access is not enough: mmap needs a descriptor open for reading as well to make a
    // shared writable view.
    bool const writes = f->data_mode == O_RDWR;
    switch (protect) {
    case PAGE_READONLY:
    case PAGE_WRITECOPY:
        if (!reads) return (fail(ERROR_ACCESS_DENIED), nullptr);
        break;
    case PAGE_READWRITE:
        if (!writes) return (fail(ERROR_ACCESS_DENIED), nullptr);
        break;
    default:
        return (fail(ERROR_INVALID_PARAMETER), nullptr);
    }
    struct stat st;
    if (::fstat(f->fd->fd, &st) != 0) return (fail_errno(), nullptr);
    std::uint64_t const maximum = (std::uint64_t{maximum_size_high} << 32) | maximum_size_low;
    // A maximum of zero stands for the file's present size, and an empty file would leave nothing
    // to map.
    if (maximum == 0 && st.st_size == 0) return (fail(ERROR_FILE_INVALID), nullptr);
    // A larger maximum extends the file at once, which needs write protection: 8192 for a file of
    // 4096 bytes makes it 8192 long. The INT64_MAX test keeps the cast to off_t from turning
    // negative.
    if (maximum > static_cast<std::uint64_t>(st.st_size)) {
        if (protect != PAGE_READWRITE) return (fail(ERROR_ACCESS_DENIED), nullptr);
        if (maximum > static_cast<std::uint64_t>(INT64_MAX)) return (fail(ERROR_INVALID_PARAMETER), nullptr);
        if (::ftruncate(f->fd->fd, static_cast<off_t>(maximum)) != 0) return (fail_errno(), nullptr);
    }
    try {
        auto section = std::make_unique<detail::file_state>();
        // Holding the descriptor here keeps the mapping usable after the caller closes the file
        // handle.
        section->fd = f->fd;
        section->leaf = section_mark;
        section->type.store(f->type.load(std::memory_order_relaxed), std::memory_order_relaxed);
        // The identity under which views are counted; it must match what resize_unless_mapped
        // looks up for the same file.
        section->device = st.st_dev;
        section->inode = st.st_ino;
        section->identified = true;
        section->access = protect;
        // Makes ReadFile, WriteFile and SetEndOfFile refuse this handle with ERROR_ACCESS_DENIED.
        section->data_mode = -1;
        return detail::insert_file(std::move(section));
    } catch (std::bad_alloc const&) {
        return (fail(ERROR_NOT_ENOUGH_MEMORY), nullptr);
    }
}

LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes,
                       LPVOID base) noexcept {
    if (DWORD e = detail::injected_failure("MapViewOfFileEx")) return (fail(e), nullptr);
    file_ref f(mapping);
    if (!f) return nullptr;
    if (!is_section(*f)) return (fail(ERROR_INVALID_HANDLE), nullptr);
    DWORD const protect = f->access;
    int prot = PROT_READ, share = MAP_SHARED;
    switch (access) {
    case FILE_MAP_READ: break;
    case FILE_MAP_WRITE:
    case FILE_MAP_WRITE | FILE_MAP_READ:
        if (protect != PAGE_READWRITE) return (fail(ERROR_ACCESS_DENIED), nullptr);
        prot |= PROT_WRITE;
        break;
    // Writes to a private mapping stay in this process and do not reach the file, so no page
    // protection has to be checked.
    case FILE_MAP_COPY:
        prot |= PROT_WRITE;
        share = MAP_PRIVATE;
        break;
    default:
        return (fail(ERROR_INVALID_PARAMETER), nullptr);
    }
    std::uint64_t const offset = (std::uint64_t{offset_high} << 32) | offset_low;
    DWORD const granularity = allocation_granularity();
    if (offset % granularity != 0) return (fail(ERROR_MAPPED_ALIGNMENT), nullptr);
    if (base && reinterpret_cast<std::uintptr_t>(base) % granularity != 0)
        return (fail(ERROR_INVALID_ADDRESS), nullptr);
    // The size is looked at and the view counted under the table's lock: a
    // truncation either comes first and is seen here, or sees this view.
    auto& table = views();
    file_identity const file{f->device, f->inode};
    std::uint64_t end;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        struct stat st;
        if (::fstat(f->fd->fd, &st) != 0) return (fail_errno(), nullptr);
        std::uint64_t const size = static_cast<std::uint64_t>(st.st_size);
        // Also keeps size - offset below from wrapping around.
        if (offset >= size) return (fail(ERROR_ACCESS_DENIED), nullptr);
        if (bytes == 0) bytes = static_cast<SIZE_T>(size - offset);
        // Compared by subtraction, since offset + bytes could overflow. With a size of 100000 and
        // an offset of 65536, up to 34464 bytes fit; a request for zero bytes takes them all, and
        // end becomes 100000.
        if (bytes > size - offset) return (fail(ERROR_ACCESS_DENIED), nullptr);
        end = offset + bytes;
        try {
            // Counted before mmap runs, because the lock is released in between and a truncation
            // could otherwise slip in.
            table.ends[file].insert(end);
        } catch (std::bad_alloc const&) {
            return (fail(ERROR_NOT_ENOUGH_MEMORY), nullptr);
        }
    }
    // With this flag an occupied address gives EEXIST; plain MAP_FIXED would silently replace
    // whatever is mapped there.
    int const flags = share | (base ? MAP_FIXED_NOREPLACE : 0);
    void* view = ::mmap(base, bytes, prot, flags, f->fd->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        // Saved first, as the work in uncount may change errno.
        int const error = errno;
        table.uncount(file, end);
        return (error == EEXIST ? fail(ERROR_INVALID_ADDRESS) : fail_errno(error), nullptr);
    }
    if (base && view != base) {
        // A kernel that ignores the no-replace flag places the view elsewhere.
        ::munmap(view, bytes);
        table.uncount(file, end);
        return (fail(ERROR_INVALID_ADDRESS), nullptr);
    }
    // If the record cannot be stored, the view is unmapped before its count is taken back, so the
    // file stays guarded as long as the view exists.
    try {
        std::lock_guard<std::mutex> guard(table.lock);
        table.views[reinterpret_cast<std::uintptr_t>(view)] = view_record{bytes, file, end};
    } catch (std::bad_alloc const&) {
        ::munmap(view, bytes);
        table.uncount(file, end);
        return (fail(ERROR_NOT_ENOUGH_MEMORY), nullptr);
    }
    return view;
}

// Accepts the exact start of a view, not an address inside it. The record goes before munmap: once
// the range is free, another thread may map a view at the same address, and a later erase would
// hit that thread's record.
BOOL UnmapViewOfFile(LPCVOID base) noexcept {
    if (DWORD e = detail::injected_failure("UnmapViewOfFile")) return fail(e);
    auto& table = views();
    std::size_t length;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.views.find(reinterpret_cast<std::uintptr_t>(base));
        if (found == table.views.end()) return fail(ERROR_INVALID_ADDRESS);
        length = found->second.length;
        table.uncount_locked(found->second.file, found->second.end);
        table.views.erase(found);
    }
    if (::munmap(const_cast<void*>(base), length) != 0) return fail_errno();
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes) noexcept {
    if (DWORD e = detail::injected_failure("FlushViewOfFile")) return fail(e);
    auto const at = reinterpret_cast<std::uintptr_t>(base);
    std::uintptr_t start;
    std::size_t length;
    {
        auto& table = views();
        std::lock_guard<std::mutex> guard(table.lock);
        // upper_bound gives the first view that starts after the address, so the one before it is
        // the only candidate. If there is none before it, the address lies below all views.
        auto found = table.views.upper_bound(at);
        if (found == table.views.begin()) return fail(ERROR_INVALID_ADDRESS);
        --found;
        std::uintptr_t const view_end = found->first + found->second.length;
        if (at >= view_end) return fail(ERROR_INVALID_ADDRESS);
        // Zero bytes mean everything up to the end of the view.
        if (bytes == 0) bytes = view_end - at;
        if (bytes > view_end - at) return fail(ERROR_INVALID_ADDRESS);
        // msync wants a page-aligned start.
        start = at - (at - found->first) % 4096;
        // The length grows by what the start moved back. For an address 5000 bytes into a view and
        // 100 bytes, the start is 4096 bytes in and the length 1004.
        length = bytes + (at - start);
    }
    // Runs without the lock, so that waiting for the disk does not hold up other mappings and
    // truncations.
    if (::msync(reinterpret_cast<void*>(start), length, MS_SYNC) != 0) return fail_errno();
    return TRUE;
}

namespace detail {

// Returns 0, an errno value, or user_mapped_file when a view is in the way. The lock is held
// across both the check and the cut.
int resize_unless_mapped(int fd, dev_t device, ino_t inode, off_t size) noexcept {
    auto& table = views();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.ends.find(file_identity{device, inode});
    // The largest end decides. With views ending at 4096 and 10000, a size of 8192 is refused and
    // 10000 is allowed.
    if (found != table.ends.end() && *found->second.rbegin() > static_cast<std::uint64_t>(size))
        return user_mapped_file;
    int r;
    do r = ::ftruncate(fd, size);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// For callers without a recorded identity; it is read from the descriptor before the lock is
// taken.
int resize_unless_mapped(int fd, off_t size) noexcept {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    return resize_unless_mapped(fd, st.st_dev, st.st_ino, size);
}

}  // namespace detail

}  // namespace quelm::win32
