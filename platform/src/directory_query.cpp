/*
 * Lists directories, and opens or deletes single names relative to a directory handle, in the
 * manner of the NT calls. Both listing calls go through fill_records, which holds the file's
 * directory lock while peek reads kernel entries in blocks and the records are packed into the
 * caller's buffer. An entry is passed over only once its record is written or it has vanished, so
 * a listing resumes where the last call stopped. The open and delete calls unescape the name first
 * and turn errno values into NTSTATUS codes.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/path_translation.hpp>

#include "failure.hpp"
#include "file_object.hpp"

namespace quelm::win32 {

namespace detail {

// The kernel's directory entries of one open directory, read in blocks, and
// the position of the next entry not yet handed out.
struct directory_stream {
    static constexpr std::size_t block_size = 32768;
    // Aligned to 8 because the entries, which start with 64-bit fields, are read in place.
    alignas(8) char block[block_size];
    std::size_t filled = 0;
    std::size_t next = 0;
    // Once the end is seen, peek stops asking the kernel until a restart clears this.
    bool exhausted = false;
};

void destroy_directory_stream(directory_stream* stream) noexcept { delete stream; }

namespace {

// The layout getdents64 writes. The name runs on past its one declared byte up to a NUL, and
// d_reclen is the distance to the next entry.
struct kernel_dirent {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// The offset of the name, not sizeof the record, which would also count the declared name array
// and any padding.
constexpr std::size_t record_header = offsetof(DIRECTORY_RECORD, FileName);

std::size_t record_size(std::size_t name_length) noexcept {
    // Rounded up to a multiple of 8 so that the next record starts aligned: 26 bytes become 32,
    // and 32 stay 32.
    return (record_header + name_length * sizeof(WCHAR) + 7) & ~std::size_t{7};
}

// The next kernel entry, refilling the block as needed; null at the end (with
// errno 0) or on failure (errno set).
kernel_dirent const* peek(directory_stream& s, int fd) noexcept {
    // The block is refilled only when all its entries have been passed over. The returned pointer
    // leads into the block, so it is good only until the next refill; calling again without
    // advancing next gives the same entry.
    if (s.next >= s.filled) {
        // errno is cleared explicitly, since a stale value would make the end look like a failure.
        if (s.exhausted) return (errno = 0, nullptr);
        long n;
        do {
            n = ::syscall(SYS_getdents64, fd, s.block, s.block_size);
        } while (n < 0 && errno == EINTR);
        // The stream is unchanged here, so a later call tries the read again.
        if (n < 0) return nullptr;
        s.filled = static_cast<std::size_t>(n);
        s.next = 0;
        if (n == 0) {
            s.exhausted = true;
            return (errno = 0, nullptr);
        }
    }
    return reinterpret_cast<kernel_dirent const*>(s.block + s.next);
}

bool is_dot_or_dot_dot(char const* name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The Windows view of one entry: one lstat, and a stat of the target for a
// link. False when the entry vanished in the meantime.
bool entry_attributes(int fd, char const* name, unsigned char type, attribute_tag& out) noexcept {
    // Both are directories by definition, so no lookup is made, and nothing is read about the
    // parent.
    if (is_dot_or_dot_dot(name)) {
        out = {FILE_ATTRIBUTE_DIRECTORY, 0};
        return true;
    }
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a vanished entry is dropped. After any other error, such as a refused lookup, the
        // entry is still listed, with its kind taken from d_type; a type other than directory or
        // link, including an unknown one, is shown as a regular file.
        if (errno == ENOENT) return false;
        // Keep what the directory itself says about the entry.
        std::memset(&st, 0, sizeof st);
        st.st_mode = type == DT_DIR ? S_IFDIR | 0755 : type == DT_LNK ? S_IFLNK | 0777 : S_IFREG | 0644;
    }
    out = attributes_of(st, [&] {
        struct stat target;
        // A link whose target cannot be examined counts as not leading to a directory.
        return ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    });
    return true;
}

// end means no record was left to give; too_small means one was waiting but did not fit even in
// the empty buffer.
enum class read_result { filled, end, too_small, failed };

// Fills `buffer` with records from the stream of `file`; the errno of a
// failure in `error`.
struct directory_guard {
    // Held for the whole fill, because the block, the position in it and the descriptor's own
    // offset must move together when threads share a handle.
    explicit directory_guard(file_state& f) noexcept : file(f) { pthread_mutex_lock(&file.directory_lock); }
    ~directory_guard() { pthread_mutex_unlock(&file.directory_lock); }
    file_state& file;
};

// Packs as many whole records as fit. With names_only no entry is examined, which saves the stat
// calls and leaves attributes and tag at 0.
read_result fill_records(file_state& file, bool restart, void* buffer, std::size_t size,
                         std::size_t& used, int& error, bool names_only = false) noexcept {
    directory_guard guard(file);
    used = 0;
    if (!file.directory) {
        // Allocated at the first read, so a handle that is never listed does not carry the 32 KB
        // block.
        file.directory = new (std::nothrow) directory_stream;
        if (!file.directory) return (error = ENOMEM, read_result::failed);
        restart = false;  // a fresh stream starts at the first entry
        if (::lseek(file.fd->fd, 0, SEEK_SET) < 0) return (error = errno, read_result::failed);
    }
    directory_stream& s = *file.directory;
    if (restart) {
        if (::lseek(file.fd->fd, 0, SEEK_SET) < 0) return (error = errno, read_result::failed);
        // The buffered entries belong to the old position; if kept, they would be handed out
        // before those from the start.
        s.filled = s.next = 0;
        s.exhausted = false;
    }
    auto* out = static_cast<char*>(buffer);
    DIRECTORY_RECORD* last = nullptr;
    std::wstring name;
    for (;;) {
        kernel_dirent const* d = peek(s, file.fd->fd);
        if (!d) {
            if (errno != 0) {
                if (used != 0) break;  // report the failure on the next call
                return (error = errno, read_result::failed);
            }
            break;
        }
        attribute_tag attributes{0, 0};
        if (!names_only && !entry_attributes(file.fd->fd, d->d_name, d->d_type, attributes)) {
            // Has to be stepped over here, or peek would return the same vanished entry forever.
            s.next += d->d_reclen;
            continue;
        }
        // Most names are plain ASCII, which escapes to itself.
        std::size_t length = 0;
        // Backslash and colon are legal in kernel names but have a meaning in Windows paths, and
        // bytes from 0x80 up are not ASCII, so such names go through the escape. Their length is
        // then taken from the escaped text, replacing the byte count made here.
        bool plain = true;
        for (char const* c = d->d_name; *c; ++c, ++length) {
            unsigned char const u = static_cast<unsigned char>(*c);
            if (u >= 0x80 || u == '\\' || u == ':') plain = false;
        }
        if (!plain) {
            try {
                name = escape_kernel_name(d->d_name);
            } catch (std::bad_alloc const&) {
                // The entry has not been passed over, so the next call starts with it.
                if (used != 0) break;
                return (error = ENOMEM, read_result::failed);
            }
            length = name.size();
        }
        std::size_t const need = record_size(length);
        // With size 64, 40 bytes used and 32 needed, 72 exceeds 64, so the call returns what it
        // has. With nothing used yet it reports too_small, and the caller can retry with a larger
        // buffer without losing the entry.
        if (used + need > size) {
            if (used == 0) return read_result::too_small;
            break;  // kept for the next call
        }
        auto* record = reinterpret_cast<DIRECTORY_RECORD*>(out + used);
        // Zero marks the last record; it is replaced once another record follows.
        record->NextEntryOffset = 0;
        record->FileAttributes = attributes.attributes;
        record->ReparsePointTag = attributes.tag;
        // In bytes, not characters. No NUL is written after the name, so readers must rely on
        // this.
        record->FileNameLength = static_cast<ULONG>(length * sizeof(WCHAR));
        if (plain) {
            for (std::size_t i = 0; i < length; ++i)
                record->FileName[i] = static_cast<WCHAR>(static_cast<unsigned char>(d->d_name[i]));
        } else {
            std::memcpy(record->FileName, name.data(), length * sizeof(WCHAR));
        }
        // The distance from the previous record's start, not from the buffer's: after a 32-byte
        // record it is 32.
        if (last) last->NextEntryOffset = static_cast<ULONG>(reinterpret_cast<char*>(record) - reinterpret_cast<char*>(last));
        last = record;
        used += need;
        // Only now is the entry handed out. Moving this up would lose an entry whenever the loop
        // stops for lack of room or memory.
        s.next += d->d_reclen;
    }
    return used == 0 ? read_result::end : read_result::filled;
}

// Why a handle cannot be read as a directory; 0 when it can.
DWORD unreadable(file_state const& file) noexcept {
    // The type comes first, so a plain file gives ERROR_DIRECTORY whether or not it is listable.
    if (type_of(file) != S_IFDIR) return ERROR_DIRECTORY;
    if (!file.listable) return ERROR_ACCESS_DENIED;
    return 0;
}

}  // namespace

BOOL read_directory_records(file_state& file, bool restart, void* buffer, DWORD size) noexcept {
    if (DWORD e = unreadable(file)) return fail(e);
    std::size_t used;
    int error = 0;
    switch (fill_records(file, restart, buffer, size, used, error)) {
        case read_result::filled: return TRUE;
        case read_result::end: return fail(ERROR_NO_MORE_FILES);
        case read_result::too_small: return fail(ERROR_INSUFFICIENT_BUFFER);
        case read_result::failed: break;
    }
    // A failing read is never "not supported": callers lower process-wide
    // levels on that.
    DWORD e = win32_error_from_errno(error);
    if (e == ERROR_NOT_SUPPORTED) e = ERROR_ACCESS_DENIED;
    return fail(e);
}

}  // namespace detail

namespace {

NTSTATUS ntstatus_from_errno(int error) noexcept {
    switch (error) {
        case ENOENT: return STATUS_OBJECT_NAME_NOT_FOUND;
        case ENOTDIR: return STATUS_NOT_A_DIRECTORY;
        case EISDIR: return STATUS_FILE_IS_A_DIRECTORY;
        case EEXIST: return STATUS_OBJECT_NAME_COLLISION;
        case ENOMEM: return STATUS_NO_MEMORY;
        case EMFILE:
        case ENFILE: return STATUS_TOO_MANY_OPENED_FILES;
        case ENAMETOOLONG: return STATUS_OBJECT_NAME_INVALID;  // one name, longer than any entry's
        case ELOOP: return STATUS_REPARSE_POINT_NOT_RESOLVED;
        case EBADF: return STATUS_INVALID_HANDLE;
        case EACCES:
        case EPERM:
        // Errors without a case of their own also end up as access denied.
        default: return STATUS_ACCESS_DENIED;
    }
}

// Returns 0 for an unknown value, which is free for this because the Win32 dispositions start at
// 1. Superseding and overwriting-or-creating are not told apart afterwards.
DWORD win32_disposition(ULONG disposition) noexcept {
    switch (disposition) {
        case FILE_OPEN: return OPEN_EXISTING;
        case FILE_CREATE: return CREATE_NEW;
        case FILE_OPEN_IF: return OPEN_ALWAYS;
        case FILE_OVERWRITE: return TRUNCATE_EXISTING;
        case FILE_SUPERSEDE:
        case FILE_OVERWRITE_IF: return CREATE_ALWAYS;
        default: return 0;
    }
}

}  // namespace

// Opens one name relative to RootDirectory, which must be a valid directory handle. The unnamed
// parameters are ignored. The handle and the status block are written only on success, so after a
// failure the return value is the sole result.
NTSTATUS NtCreateFile(HANDLE* out, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                      IO_STATUS_BLOCK* status, LARGE_INTEGER*, ULONG file_attributes, ULONG,
                      ULONG disposition, ULONG options, LPVOID, ULONG) noexcept {
    if (DWORD e = detail::injected_failure("NtCreateFile")) return static_cast<NTSTATUS>(e);
    if (!out || !attributes || !status) return STATUS_INVALID_PARAMETER;
    DWORD const win32 = win32_disposition(disposition);
    if (win32 == 0) return STATUS_INVALID_PARAMETER;
    detail::file_ref directory(attributes->RootDirectory);
    if (!directory) return STATUS_INVALID_HANDLE;
    if (detail::type_of(*directory) != S_IFDIR) return STATUS_OBJECT_PATH_NOT_FOUND;
    try {
        std::string name;
        UNICODE_STRING const* object_name = attributes->ObjectName;
        if (object_name && object_name->Length != 0) {
            // Length counts bytes and the text need not end in a NUL, so it is viewed by length.
            std::wstring_view wide(object_name->Buffer, object_name->Length / sizeof(WCHAR));
            // The dot names are refused; the directory itself is asked for with an empty name.
            if (wide == L"." || wide == L".." || !unescape_kernel_name(wide, name))
                return STATUS_OBJECT_NAME_INVALID;
        } else {
            name = ".";  // the directory itself
        }
        auto state = std::make_unique<detail::file_state>();
        detail::open_request request;
        request.access = access;
        request.disposition = win32;
        request.no_follow = (options & FILE_OPEN_REPARSE_POINT) || (attributes->Attributes & OBJ_DONT_REPARSE);
        request.readonly_on_create = (file_attributes & FILE_ATTRIBUTE_READONLY) != 0;
        request.directory_only = (options & FILE_DIRECTORY_FILE) != 0;
        request.non_directory_only = (options & FILE_NON_DIRECTORY_FILE) != 0;
        bool existed = true;
        if (int error = detail::open_file_at(directory->fd->fd, name, request, *state, existed))
            return ntstatus_from_errno(error);
        state->parent = directory->fd;
        // Moved only here, after open_file_at has used the name.
        state->leaf = std::move(name);
        HANDLE h = detail::insert_file(std::move(state));
        // The reason comes from the last error; anything but lack of memory is reported as too
        // many open files.
        if (!h) return GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? STATUS_NO_MEMORY : STATUS_TOO_MANY_OPENED_FILES;
        *out = h;
        status->Status = STATUS_SUCCESS;
        // FILE_OVERWRITE_IF on an existing file gives FILE_OVERWRITTEN; on a missing name it gives
        // FILE_CREATED.
        status->Information = !existed ? FILE_CREATED
                              : (win32 == CREATE_ALWAYS || win32 == TRUNCATE_EXISTING) ? FILE_OVERWRITTEN
                                                                                        : FILE_OPENED;
        return STATUS_SUCCESS;
    } catch (std::bad_alloc const&) {
        return STATUS_NO_MEMORY;
    }
}

// Removes the name itself, so a symbolic link goes and its target stays. Unlike NtCreateFile, an
// empty name is an error here.
NTSTATUS NtDeleteFile(OBJECT_ATTRIBUTES* attributes) noexcept {
    if (DWORD e = detail::injected_failure("NtDeleteFile")) return static_cast<NTSTATUS>(e);
    if (!attributes || !attributes->RootDirectory) return STATUS_INVALID_PARAMETER;
    detail::file_ref directory(attributes->RootDirectory);
    if (!directory) return STATUS_INVALID_HANDLE;
    if (detail::type_of(*directory) != S_IFDIR) return STATUS_OBJECT_PATH_NOT_FOUND;
    UNICODE_STRING const* object_name = attributes->ObjectName;
    if (!object_name || object_name->Length == 0) return STATUS_OBJECT_NAME_INVALID;
    try {
        std::string name;
        std::wstring_view wide(object_name->Buffer, object_name->Length / sizeof(WCHAR));
        if (wide == L"." || wide == L".." || !unescape_kernel_name(wide, name)) return STATUS_OBJECT_NAME_INVALID;
        int const fd = directory->fd->fd;
        if (::unlinkat(fd, name.c_str(), 0) == 0) return STATUS_SUCCESS;
        int error = errno;
        // Linux answers EISDIR when unlink meets a directory. Trying the file case first avoids a
        // stat, and the second call removes a directory only if it is empty.
        if (error == EISDIR) {
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) return STATUS_SUCCESS;
            error = errno;
            // Systems may use either error for a directory that still has entries.
            if (error == EEXIST || error == ENOTEMPTY) return STATUS_DIRECTORY_NOT_EMPTY;
        }
        // Must come before the general mapping, which would turn ENOTDIR into
        // STATUS_NOT_A_DIRECTORY.
        if (error == ENOTDIR) return STATUS_OBJECT_NAME_NOT_FOUND;  // the directory itself went
        return ntstatus_from_errno(error);
    } catch (std::bad_alloc const&) {
        return STATUS_NO_MEMORY;
    }
}

// Both accepted classes produce the same record layout; FileNamesInformation only leaves the
// attributes unfilled. Events, callbacks, name filters and single-entry reads are turned down
// before the handle is looked at.
NTSTATUS NtQueryDirectoryFile(HANDLE directory, HANDLE event, LPVOID apc_routine, LPVOID,
                              IO_STATUS_BLOCK* status, LPVOID buffer, ULONG length,
                              FILE_INFORMATION_CLASS information_class, BOOLEAN return_single_entry,
                              UNICODE_STRING* file_name, BOOLEAN restart_scan) noexcept {
    if (DWORD e = detail::injected_failure("NtQueryDirectoryFile")) return static_cast<NTSTATUS>(e);
    if (!status || !buffer) return STATUS_INVALID_PARAMETER;
    if (event || apc_routine || file_name || return_single_entry) return STATUS_NOT_IMPLEMENTED;
    if (information_class != FileDirectoryInformation && information_class != FileNamesInformation)
        return STATUS_INVALID_PARAMETER;
    detail::file_ref file(directory);
    if (!file) return STATUS_INVALID_HANDLE;
    if (detail::type_of(*file) != S_IFDIR) return STATUS_NOT_A_DIRECTORY;
    if (!file->listable) return STATUS_ACCESS_DENIED;
    std::size_t used;
    int error = 0;
    switch (detail::fill_records(*file, restart_scan != 0, buffer, length, used, error,
                                 information_class == FileNamesInformation)) {
        case detail::read_result::filled:
            status->Status = STATUS_SUCCESS;
            status->Information = used;
            return STATUS_SUCCESS;
        case detail::read_result::end:
            status->Information = 0;
            // Reaching the end right after a restart means the scan found nothing at all, which
            // has its own status; otherwise an earlier call may have returned entries.
            return restart_scan ? STATUS_NO_SUCH_FILE : STATUS_NO_MORE_FILES;
        case detail::read_result::too_small: return STATUS_BUFFER_TOO_SMALL;
        case detail::read_result::failed: break;
    }
    return ntstatus_from_errno(error);
}

}  // namespace quelm::win32
