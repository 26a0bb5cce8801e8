#pragma once

// File objects behind file handles. Internal to the layer: the file, link,
// directory and stream stand-ins reach a handle's descriptor through here.
//
// A file object owns its descriptor through a shared `descriptor`, so that a
// handle opened relative to a directory handle (or with DELETE access) can
// keep that directory pinned after the directory's own handle is closed.

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <string>

#include <quelm/win32/types.hpp>

namespace quelm::win32::detail {

struct kernel_object;

// One open descriptor, closed with its last owner. (Counted by hand: a
// std::shared_ptr would export its control block's type information.)
struct descriptor {
    int fd;
    std::atomic<int> owners{1};
};

class descriptor_ptr {
public:
    descriptor_ptr() noexcept = default;
    // Takes ownership of `fd`; null (and `fd` closed) when memory runs out.
    static descriptor_ptr adopt(int fd) noexcept;
    descriptor_ptr(descriptor_ptr const& other) noexcept : d_(other.d_) {
        if (d_) d_->owners.fetch_add(1, std::memory_order_relaxed);
    }
    descriptor_ptr(descriptor_ptr&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
    descriptor_ptr& operator=(descriptor_ptr other) noexcept {
        std::swap(d_, other.d_);
        return *this;
    }
    ~descriptor_ptr();
    explicit operator bool() const noexcept { return d_ != nullptr; }
    descriptor* operator->() const noexcept { return d_; }

private:
    descriptor* d_ = nullptr;
};

// Reading a directory in records: the kernel's buffer and the entry that did
// not fit into the caller's last buffer. Defined by the directory stand-ins.
struct directory_stream;
void destroy_directory_stream(directory_stream* stream) noexcept;

struct file_state {
    descriptor_ptr fd;
    // Set for opens relative to a directory handle and for DELETE access: the
    // directory the file was found in and its name there.
    descriptor_ptr parent;
    std::string leaf;
    // The POSIX path given to a by-name open (empty for relative opens).
    std::string posix_path;
    // st_mode & S_IFMT, or 0 until asked for: a handle that only queries
    // attributes is opened without looking at the file. Use type_of().
    mutable std::atomic<mode_t> type{0};
    // The file's identity, when the open looked at it (`identified`); an
    // open descriptor's file never changes, so it never goes stale.
    dev_t device = 0;
    ino_t inode = 0;
    bool identified = false;
    DWORD access = 0;
    int data_mode = -1;  // O_RDONLY, O_WRONLY or O_RDWR when open for data; -1 for O_PATH
    bool listable = false;
    // Reads of the directory through this handle, one at a time.
    pthread_mutex_t directory_lock = PTHREAD_MUTEX_INITIALIZER;
    directory_stream* directory = nullptr;

    file_state() = default;
    file_state(file_state const&) = delete;
    file_state& operator=(file_state const&) = delete;
    ~file_state() {
        if (directory) destroy_directory_stream(directory);
    }
};

// A counted reference to the file object of a handle: the object (and its
// descriptor) stays alive while the reference does, even if another thread
// closes the handle meanwhile. Empty, with ERROR_INVALID_HANDLE as the last
// error, for a handle that is no open file.
class file_ref {
public:
    explicit file_ref(HANDLE handle) noexcept;
    ~file_ref();
    file_ref(file_ref const&) = delete;
    file_ref& operator=(file_ref const&) = delete;

    explicit operator bool() const noexcept { return state_ != nullptr; }
    file_state* operator->() const noexcept { return state_; }
    file_state& operator*() const noexcept { return *state_; }

private:
    kernel_object* object_ = nullptr;
    file_state* state_ = nullptr;
};

// A new handle owning `state`; null with the last error set (and `state`
// destroyed) when the handle table is full or memory runs out.
HANDLE insert_file(std::unique_ptr<file_state> state) noexcept;

// Called by the handle table when the last reference to a file object goes.
void destroy_file_state(file_state* state) noexcept;

// The Windows error for a failed open or lookup of `posix` (relative to
// `directory`, AT_FDCWD for by-name lookups) that ended with errno `error`:
// ERROR_FILE_NOT_FOUND for a missing name in an existing directory and
// ERROR_PATH_NOT_FOUND when a directory on the way is missing, otherwise the
// errno table.
DWORD open_error(int directory, std::string const& posix, int error) noexcept;

// A name spelled with trailing separators (`link/`) names what it names
// without them when that is a directory or a link to one, and so the link
// itself for the calls that do not follow a final link, as on Windows. Drops
// the separators of `posix` (keeping "/") and tells whether there were any.
bool strip_trailing_separators(std::string& posix) noexcept;

// Whether the file `st` holds (lstat'ed as `name` in `directory`) may be
// spelled with trailing separators: a directory, or a link to one. 0, or the
// errno the kernel gives for the spelling otherwise (ENOTDIR, ENOENT).
int trailing_separator_error(int directory, char const* name, struct stat const& st) noexcept;

// lstat of the file the spelling `posix` names itself, under the rule above;
// 0 or an errno.
int lstat_spelled(std::string const& posix, struct stat& st) noexcept;

// Attributes and reparse tag of a file from its lstat record. `target_is_directory`
// is asked only for a symbolic link.
struct attribute_tag {
    DWORD attributes;
    DWORD tag;
};
template <class TargetIsDirectory>
attribute_tag attributes_of(struct stat const& st, TargetIsDirectory target_is_directory) {
    constexpr DWORD readonly = 0x1, directory = 0x10, normal = 0x80, reparse = 0x400;
    DWORD const readonly_bit = (st.st_mode & 0222) == 0 ? readonly : 0;
    switch (st.st_mode & S_IFMT) {
        case S_IFDIR: return {directory | readonly_bit, 0};
        case S_IFREG: return {readonly_bit ? readonly_bit : normal, 0};
        case S_IFLNK:
            return {reparse | (target_is_directory() ? directory : 0), 0xA000000Cu};
        case S_IFIFO: return {reparse | readonly_bit, 0x80000024u};
        case S_IFCHR: return {reparse | readonly_bit, 0x80000025u};
        case S_IFBLK: return {reparse | readonly_bit, 0x80000026u};
        case S_IFSOCK: return {reparse | readonly_bit, 0x80000023u};
        default: return {normal, 0};
    }
}

// The kind of file a handle holds (S_IFDIR, S_IFREG, ...); 0 when even fstat
// fails.
mode_t type_of(file_state const& file) noexcept;

// Whether the symbolic link that `file` holds leads to a directory.
bool link_target_is_directory(file_state const& file) noexcept;

// Sets the size of the regular file open as `fd` (its identity `device`,
// `inode`) to `size`, unless a live view of the file that this process mapped
// reaches past `size`: a file never ends before one of its views here
// (touching the lost pages would end the process), as Windows refuses with
// ERROR_USER_MAPPED_FILE. Returns 0, an errno, or user_mapped_file. The second
// form looks the identity up.
int resize_unless_mapped(int fd, dev_t device, ino_t inode, off_t size) noexcept;
int resize_unless_mapped(int fd, off_t size) noexcept;

// The /proc name of a descriptor, through which calls that refuse O_PATH
// descriptors (opening for data, chmod, utimensat) reach the same file;
// `number()` is its last name, the one in the descriptor directory.
struct proc_fd_name {
    static constexpr char directory[] = "/proc/self/fd/";
    static constexpr std::size_t directory_size = sizeof directory - 1;

    explicit proc_fd_name(int fd) noexcept {
        std::memcpy(text, directory, directory_size);
        *std::to_chars(text + directory_size, text + sizeof text - 1, fd).ptr = '\0';
    }
    char const* number() const noexcept { return text + directory_size; }
    char text[32];
};

// openat, tried again while a signal interrupts it.
int retry_openat(int directory, char const* name, int flags, mode_t mode = 0) noexcept;

// Opens the file that the descriptor `fd` holds (an O_PATH one, say) anew
// with `flags` (O_CLOEXEC added), through this process's /proc descriptor
// directory: the same file, whatever its name leads to by now. -1 with errno
// on failure, as openat.
int reopen_descriptor(int fd, int flags) noexcept;

// 100 ns ticks since 1601 for a POSIX time, truncated toward the past.
inline std::int64_t file_time_from_timespec(std::int64_t seconds, long nanoseconds) noexcept {
    return (seconds + 11644473600) * 10000000 + nanoseconds / 100;
}

}  // namespace quelm::win32::detail

namespace quelm::win32::detail {

// What an open asks for, in Windows terms.
struct open_request {
    DWORD access = 0;
    DWORD disposition = 3;  // OPEN_EXISTING
    bool backup_semantics = true;  // directories may be opened
    bool no_follow = false;        // open a final symbolic link itself
    bool readonly_on_create = false;
    bool directory_only = false;     // FILE_DIRECTORY_FILE
    bool non_directory_only = false; // FILE_NON_DIRECTORY_FILE
    // The permissions of a directory the open creates (directory_only with a
    // creating disposition), before the process mask.
    mode_t directory_mode = 0777;
    // The name was spelled with trailing separators (dropped from it): only a
    // directory or a link to one answers to it.
    bool trailing_separator = false;
};

// Opens `name` relative to `directory` (AT_FDCWD for by-name opens) under the
// rules of files.hpp into `out` (its fd, type, identity, access and data
// mode; its type when the open had to look). With `directory_only` the
// creating dispositions make a directory, which is then opened without
// following a link that took its name meanwhile. Returns 0 or an errno:
// EEXIST for CREATE_NEW on an existing name,
// EACCES for the refused upgrades, ENOTDIR/EISDIR for the directory-only and
// non-directory-only options. `existed` tells the creating dispositions
// whether the name was there.
int open_file_at(int directory, std::string const& name, open_request const& request,
                 file_state& out, bool& existed) noexcept;

}  // namespace quelm::win32::detail
