/*
 * Opens files for CreateFileW on top of POSIX descriptors, and reads or changes file attributes by
 * name. CreateFileW translates the name, pins the parent directory when deletion is asked for, and
 * hands an open_request to open_file_at, which fills a file_state; insert_file then gives that
 * state to a kernel object and returns its handle. Later calls get from the handle back to the
 * state through file_ref, which counts a reference under the object lock. The inner helpers report
 * errno values, which the public functions turn into Windows errors, while descriptor_ptr closes
 * descriptors on early returns.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/path_translation.hpp>

#include "failure.hpp"
#include "file_object.hpp"
#include "kernel_object.hpp"

namespace quelm::win32 {

namespace detail {

// The caller must not close `fd` after this call, whatever the result; it only has to test the
// returned pointer.
descriptor_ptr descriptor_ptr::adopt(int fd) noexcept {
    descriptor_ptr p;
    p.d_ = new (std::nothrow) descriptor{fd};
    if (!p.d_) ::close(fd);
    return p;
}

descriptor_ptr::~descriptor_ptr() {
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner. The acquire
    // and release order makes the other owners' last uses visible before the descriptor is closed
    // and deleted.
    if (d_ && d_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ::close(d_->fd);
        delete d_;
    }
}

file_ref::file_ref(HANDLE handle) noexcept {
    // Lookup, type check and increment share one hold of the lock. Otherwise CloseHandle on
    // another thread could delete the object between finding it and counting the reference.
    object_guard guard;
    kernel_object* object = object_of(handle);
    if (!object || object->type != testing::object_type::file || !object->file) {
        fail(ERROR_INVALID_HANDLE);
        return;
    }
    ++object->references;
    object_ = object;
    state_ = object->file;
}

file_ref::~file_ref() {
    // An empty reference counted nothing, so it has nothing to give back. For the others this
    // release may be the last one, and then the file state is destroyed while the lock is held.
    if (!object_) return;
    object_guard guard;
    release_object(object_);
}

HANDLE insert_file(std::unique_ptr<file_state> state) noexcept {
    object_guard guard;
    kernel_object* object = nullptr;
    // If new_object throws, `state` still owns the file state and destroys it.
    try {
        object = new_object(testing::object_type::file);
    } catch (std::bad_alloc const&) {
        return (fail(ERROR_NOT_ENOUGH_MEMORY), nullptr);
    }
    // From here the kernel object owns the state, so the failure path below has to go through
    // release_object, which destroys both.
    object->file = state.release();
    HANDLE h = nullptr;
    // insert_handle returns null for a full table and throws when the table cannot grow. Both
    // leave `h` null and end in the same error below.
    try {
        h = insert_handle(object);
    } catch (std::bad_alloc const&) {
    }
    if (!h) {
        release_object(object);
        return (fail(ERROR_TOO_MANY_OPEN_FILES), nullptr);
    }
    return h;
}

void destroy_file_state(file_state* state) noexcept { delete state; }

int retry_openat(int directory, char const* name, int flags, mode_t mode) noexcept {
    int fd;
    do {
        fd = ::openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// The directory part of a POSIX path ("." for a bare name).
std::string directory_of(std::string const& posix) {
    // `a/b` gives `a`, `/b` gives `/` and `b` gives `.`, so the result can be passed to fstatat in
    // each case.
    auto slash = posix.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return posix.substr(0, slash);
}

// Whether a name of `posix` is longer than a directory entry can be.
bool has_overlong_name(std::string const& posix) noexcept {
    std::size_t start = 0;
    while (start < posix.size()) {
        // Doubled slashes give an empty name of length 0, which passes. For the last name `end`
        // becomes the size, so `start` moves past it and the loop ends.
        std::size_t end = posix.find('/', start);
        if (end == std::string::npos) end = posix.size();
        if (end - start > NAME_MAX) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

DWORD open_error(int directory, std::string const& posix, int error) noexcept {
    // A name that no directory can hold is an invalid name, as on Windows
    // (where it is one of the answers for "no such file"); only a path too
    // long as a whole is out of range.
    if (error == ENAMETOOLONG && has_overlong_name(posix)) return ERROR_INVALID_NAME;
    if (error != ENOENT) return win32_error_from_errno(error);
    try {
        struct stat st;
        // ENOENT does not say which part of the path is missing, so the parent is looked up as
        // well. For `/a/b/c`, an existing directory `/a/b` means that only `c` is missing. The
        // lookup follows links, since a link to a directory serves as a parent too.
        std::string parent = directory_of(posix);
        if (::fstatat(directory, parent.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            return ERROR_FILE_NOT_FOUND;
        return ERROR_PATH_NOT_FOUND;
    } catch (std::bad_alloc const&) {
        // Without memory for the parent's name the two cases cannot be told apart, and this answer
        // stands for both.
        return ERROR_FILE_NOT_FOUND;
    }
}

bool strip_trailing_separators(std::string& posix) noexcept {
    std::size_t end = posix.size();
    while (end > 1 && posix[end - 1] == '/') --end;
    if (end == posix.size()) return false;
    posix.resize(end);
    // A path made of separators alone, such as `//`, is shortened to `/` but reports false: the
    // root is a directory anyway and needs no further check.
    return posix != "/";
}

int trailing_separator_error(int directory, char const* name, struct stat const& st) noexcept {
    if (S_ISDIR(st.st_mode)) return 0;
    if (!S_ISLNK(st.st_mode)) return ENOTDIR;
    struct stat target;
    // Flags of 0 follow the link, unlike the lstat behind `st`, so a dangling link ends here with
    // ENOENT.
    if (::fstatat(directory, name, &target, 0) != 0) return errno;
    return S_ISDIR(target.st_mode) ? 0 : ENOTDIR;
}

int lstat_spelled(std::string const& posix, struct stat& st) noexcept {
    // An lstat of `link/` would follow the link for the separator's sake. The bare name is looked
    // up instead, and the directory rule is then checked separately. Working on a copy leaves the
    // caller's spelling intact.
    if (posix.size() > 1 && posix.back() == '/') {
        try {
            std::string name = posix;
            if (strip_trailing_separators(name)) {
                if (::lstat(name.c_str(), &st) != 0) return errno;
                return trailing_separator_error(AT_FDCWD, name.c_str(), st);
            }
        } catch (std::bad_alloc const&) {
            return ENOMEM;
        }
    }
    return ::lstat(posix.c_str(), &st) == 0 ? 0 : errno;
}

mode_t type_of(file_state const& file) noexcept {
    // Threads may race to fill this cache, but they all store the type of the same open file, so
    // relaxed order is enough. A failed fstat stores nothing, and the next call asks again.
    mode_t type = file.type.load(std::memory_order_relaxed);
    if (type != 0) return type;
    struct stat st;
    if (::fstat(file.fd->fd, &st) != 0) return 0;
    type = st.st_mode & S_IFMT;
    file.type.store(type, std::memory_order_relaxed);
    return type;
}

bool link_target_is_directory(file_state const& file) noexcept {
    struct stat st;
    // With a pinned parent the lookup still works after a directory further up has been renamed. A
    // failed lookup, or a state with neither parent nor path, gives false.
    if (file.parent) return ::fstatat(file.parent->fd, file.leaf.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    return !file.posix_path.empty() && ::stat(file.posix_path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

namespace {

constexpr DWORD read_rights = GENERIC_READ | GENERIC_ALL;
// FILE_APPEND_DATA is kept out of this mask so that appends_only can tell it from full write
// access.
constexpr DWORD write_rights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA;

// The data mode a regular file needs for `access`; -1 for none.
int data_mode_for(DWORD access) noexcept {
    // GENERIC_ALL is in both masks, so it alone gives O_RDWR. FILE_APPEND_DATA alone gives
    // O_WRONLY.
    bool const read = (access & read_rights) != 0;
    bool const write = (access & (write_rights | FILE_APPEND_DATA)) != 0;
    if (read && write) return O_RDWR;
    if (write) return O_WRONLY;
    if (read) return O_RDONLY;
    return -1;
}

bool appends_only(DWORD access) noexcept {
    // GENERIC_READ with FILE_APPEND_DATA still appends only and opens with O_RDWR | O_APPEND.
    // Adding GENERIC_WRITE drops O_APPEND, because such a handle may write at any offset.
    return (access & FILE_APPEND_DATA) && !(access & write_rights);
}

}  // namespace

int open_file_at(int directory, std::string const& name, open_request const& request,
                 file_state& out, bool& existed) noexcept {
    existed = true;
    int const data = data_mode_for(request.access);
    int const append = appends_only(request.access) ? O_APPEND : 0;
    bool const creating = request.disposition == CREATE_NEW ||
                          request.disposition == CREATE_ALWAYS ||
                          request.disposition == OPEN_ALWAYS;
    bool const truncating =
        request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING;
    // Checked before anything is created or opened, so a refused request leaves the file system as
    // it was.
    if (truncating && (data == -1 || data == O_RDONLY)) return EACCES;

    int fd = -1;
    bool created = false;
    bool made_directory = false;
    if (creating && request.directory_only) {
        int r;
        // mkdirat here and O_EXCL below let the kernel decide in one step whether the name is new;
        // a separate existence check could race with another process. On EEXIST the code goes on
        // to open what is there, unless CREATE_NEW forbids it.
        do r = ::mkdirat(directory, name.c_str(), request.directory_mode);
        while (r != 0 && errno == EINTR);
        if (r == 0) {
            made_directory = true;
            existed = false;
        } else if (errno != EEXIST || request.disposition == CREATE_NEW) {
            return errno;
        }
    } else if (creating) {
        // The mode governs later opens, not this one: a file created with 0444 can still be
        // written through the handle that created it.
        mode_t const mode = request.readonly_on_create ? 0444 : 0666;
        // open needs some access mode, so a create without data rights uses O_RDONLY, while
        // `data_mode` still records -1.
        int flags = O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | (data == -1 ? O_RDONLY : data) | append;
        fd = retry_openat(directory, name.c_str(), flags, mode);
        if (fd >= 0) {
            created = true;
            existed = false;
        } else if (errno != EEXIST || request.disposition == CREATE_NEW) {
            return errno;
        }
    }
    if (!created) {
        // O_PATH reaches the file without needing read or write permission on it, and without
        // blocking on a FIFO or touching a device. What the handle really needs is opened further
        // down, once the type is known.
        int flags = O_PATH | O_CLOEXEC | (request.no_follow || made_directory ? O_NOFOLLOW : 0);
        fd = retry_openat(directory, name.c_str(), flags);
        if (fd < 0) return errno;
    }
    // From here each early return closes the descriptor through `owner`.
    descriptor_ptr owner = descriptor_ptr::adopt(fd);
    if (!owner) return ENOMEM;
    out.listable = false;
    out.identified = false;
    out.data_mode = -1;
    // Zero makes type_of ask on first use, which is what a query-only open relies on.
    out.type.store(0, std::memory_order_relaxed);
    // A handle that only asks about the file needs no look at it now.
    bool const query_only = !created && data == -1 && request.backup_semantics &&
                            !request.directory_only && !request.non_directory_only &&
                            !request.trailing_separator &&
                            !(request.access & (FILE_LIST_DIRECTORY | read_rights | write_rights | FILE_APPEND_DATA));
    if (!query_only) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return errno;
        if (request.trailing_separator && !made_directory)
            if (int error = trailing_separator_error(directory, name.c_str(), st)) return error;
        mode_t const type = st.st_mode & S_IFMT;
        out.type.store(type, std::memory_order_relaxed);
        out.device = st.st_dev;
        out.inode = st.st_ino;
        out.identified = true;
        // If a link took the place of a directory just made, O_NOFOLLOW made `fd` the link itself,
        // and this check refuses it.
        if (request.directory_only && type != S_IFDIR) return ENOTDIR;
        if (request.non_directory_only && type == S_IFDIR) return EISDIR;
        if (created) {
            // O_EXCL proved the file new, and its descriptor is already open in the right mode, so
            // it needs neither reopening nor truncating.
            out.data_mode = data;
        } else if (type == S_IFDIR) {
            if (!request.backup_semantics) return EACCES;
            if (request.access & (write_rights | FILE_APPEND_DATA)) return EACCES;
            if (request.access & (FILE_LIST_DIRECTORY | read_rights)) {
                // An O_PATH descriptor cannot be read for entries. Opening `.` relative to it
                // reaches the same directory even if its name has changed since.
                int listable = retry_openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (listable < 0) return errno;
                // The owner takes the new descriptor before the old one is closed, so it never
                // holds a closed number.
                owner->fd = listable;
                ::close(fd);
                fd = listable;
                out.listable = true;
            }
        } else if (data != -1) {
            // Only regular files are opened for data. FIFOs, devices, sockets and links opened as
            // themselves stop here, before a reopen could block or have side effects.
            if (type != S_IFREG) return EACCES;
            // The permission check for reading or writing happens in this reopen, since the O_PATH
            // open skipped it.
            int reopened = reopen_descriptor(fd, data | append);
            if (reopened < 0) return errno;
            owner->fd = reopened;
            ::close(fd);
            fd = reopened;
            out.data_mode = data;
            // Truncation is a separate step instead of O_TRUNC, because it has to be refused while
            // a mapped view still reaches into the file.
            if (truncating)
                if (int e = resize_unless_mapped(fd, out.device, out.inode, 0)) return e;
        }
    }
    // Handed over last, so a failed open leaves `out.fd` unset.
    out.fd = std::move(owner);
    out.access = request.access;
    return 0;
}

}  // namespace detail

namespace {

// Splits a translated path into its directory and final name for opens that
// pin the parent. False when the final name is no name (the root, `.`, `..`).
bool split_leaf(std::string const& posix, std::string& parent, std::string& leaf) {
    // `/a/b/` splits into `/a` and `b`, `/b` into `/` and `b`, and a bare `b` into `.` and `b`.
    // The root leaves an empty leaf.
    std::string trimmed = posix;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) {
        parent = ".";
        leaf = trimmed;
    } else {
        parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        leaf = trimmed.substr(slash + 1);
    }
    return !leaf.empty() && leaf != "." && leaf != "..";
}

// The errno of a failed open as the last error of CreateFileW.
void fail_open(int directory, std::string const& posix, int error, DWORD disposition) noexcept {
    if (error == EEXIST && disposition == CREATE_NEW) {
        detail::fail(ERROR_FILE_EXISTS);
        return;
    }
    detail::fail(detail::open_error(directory, posix, error));
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags_and_attributes, HANDLE) noexcept {
    if (DWORD e = detail::injected_failure("CreateFileW")) return (detail::fail(e), INVALID_HANDLE_VALUE);
    if (!name) return (detail::fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE);
    // The range test relies on the dispositions being consecutive, from CREATE_NEW (1) to
    // TRUNCATE_EXISTING (5).
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return (detail::fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE);
    try {
        std::string posix;
        if (DWORD e = translate_path(name, posix)) return (detail::fail(e), INVALID_HANDLE_VALUE);
        auto state = std::make_unique<detail::file_state>();
        detail::open_request request;
        request.access = access;
        request.disposition = disposition;
        request.backup_semantics = (flags_and_attributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
        request.no_follow = (flags_and_attributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
        request.readonly_on_create = (flags_and_attributes & FILE_ATTRIBUTE_READONLY) != 0;
        // `link\` opened itself, or for deletion, is the link (the kernel
        // would follow it for the separator's sake).
        if ((request.no_follow || (access & DELETE)) &&
            (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
            request.trailing_separator = detail::strip_trailing_separators(posix);
        // By default the whole path is opened from the working directory. With DELETE access these
        // two become the pinned parent and the bare leaf.
        int directory = AT_FDCWD;
        std::string const* target = &posix;
        if (access & DELETE) {
            std::string parent;
            // Deletion needs a name inside a directory, which the root, `.` and `..` do not offer.
            if (!split_leaf(posix, parent, state->leaf))
                return (detail::fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE);
            int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                fail_open(AT_FDCWD, parent, errno, disposition);
                return INVALID_HANDLE_VALUE;
            }
            state->parent = detail::descriptor_ptr::adopt(fd);
            if (!state->parent) return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), INVALID_HANDLE_VALUE);
            // The plain number stays valid because `state->parent` owns it until the state is
            // destroyed, which is after the error translation below.
            directory = fd;
            target = &state->leaf;
        }
        bool existed = true;
        if (int error = detail::open_file_at(directory, *target, request, *state, existed)) {
            fail_open(directory, *target, error, disposition);
            return INVALID_HANDLE_VALUE;
        }
        // Moved only now, because `target` may point at `posix` and fail_open still reads it.
        state->posix_path = std::move(posix);
        HANDLE h = detail::insert_file(std::move(state));
        // insert_file signals failure with null and has already set the last error; only the
        // failure value differs here.
        if (!h) return INVALID_HANDLE_VALUE;
        if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
            SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
    } catch (std::bad_alloc const&) {
        return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), INVALID_HANDLE_VALUE);
    }
}

int descriptor_of_handle(HANDLE file) noexcept {
    // The number is borrowed: the reference ends on return, so the caller has to keep the handle
    // open while using the descriptor.
    detail::file_ref ref(file);
    return ref ? ref->fd->fd : -1;
}

DWORD GetFileAttributesW(LPCWSTR name) noexcept {
    if (DWORD e = detail::injected_failure("GetFileAttributesW"))
        return (detail::fail(e == testing::failure_without_error ? 0 : e), INVALID_FILE_ATTRIBUTES);
    if (!name) return (detail::fail(ERROR_PATH_NOT_FOUND), INVALID_FILE_ATTRIBUTES);
    try {
        std::string posix;
        if (DWORD e = translate_path(name, posix)) return (detail::fail(e), INVALID_FILE_ATTRIBUTES);
        struct stat st;
        if (int error = detail::lstat_spelled(posix, st))
            return (detail::fail(detail::open_error(AT_FDCWD, posix, error)), INVALID_FILE_ATTRIBUTES);
        // The callable follows the link by its original spelling. A dangling link fails this stat
        // and so goes without the directory attribute.
        return detail::attributes_of(st, [&] {
                   struct stat target;
                   return ::stat(posix.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
               }).attributes;
    } catch (std::bad_alloc const&) {
        return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), INVALID_FILE_ATTRIBUTES);
    }
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) noexcept {
    if (DWORD e = detail::injected_failure("SetFileAttributesW"))
        return detail::fail(e == testing::failure_without_error ? 0 : e);
    if (!name) return detail::fail(ERROR_PATH_NOT_FOUND);
    try {
        std::string posix;
        if (DWORD e = translate_path(name, posix)) return detail::fail(e);
        // Change the file that was looked at, not whatever the name leads to
        // by the time of the change.
        std::string const spelled = posix;
        bool const trailing = detail::strip_trailing_separators(posix);
        // O_NOFOLLOW with O_PATH opens a final link itself, so the checks below see the link and
        // not its target.
        int fd = ::open(posix.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return detail::fail(detail::open_error(AT_FDCWD, spelled, errno));
        detail::descriptor_ptr owner = detail::descriptor_ptr::adopt(fd);
        if (!owner) return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
        struct stat st;
        if (::fstat(fd, &st) != 0) return detail::fail_errno();
        if (trailing)
            if (int error = detail::trailing_separator_error(AT_FDCWD, posix.c_str(), st))
                return detail::fail(detail::open_error(AT_FDCWD, spelled, error));
        bool const want_readonly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        bool const is_readonly = (st.st_mode & 0222) == 0;
        // This has to come before the link check: a link that is not asked to become read-only
        // succeeds without a change.
        if (want_readonly == is_readonly) return TRUE;
        if (S_ISLNK(st.st_mode)) return detail::fail(ERROR_NOT_SUPPORTED);
        mode_t mode = st.st_mode & 07777;
        // Setting read-only turns 0664 into 0444. Clearing it adds write permission for the owner
        // alone, so 0444 becomes 0644.
        mode = want_readonly ? (mode & ~mode_t{0222}) : (mode | 0200);
        if (::chmod(detail::proc_fd_name(fd).text, mode) != 0) return detail::fail_errno();
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace quelm::win32
