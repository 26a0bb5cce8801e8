/*
 * Answers Windows queries about a file's attributes, times, size, links and identity from Linux
 * stat and statx records, and sets access and write times. The handle calls turn the handle into a
 * file state and ask the kernel through its descriptor, while the by-name call translates a path
 * and needs no handle. Both kinds leave attributes and reparse tag to detail::attributes_of, which
 * gets a callback for the question whether a link leads to a directory. Directory listing classes
 * are handed on to read_directory_records.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/path_translation.hpp>

#include "failure.hpp"
#include "file_object.hpp"

namespace quelm::win32 {

namespace detail {
// The directory classes (directory_query.cpp).
BOOL read_directory_records(file_state& file, bool restart, void* buffer, DWORD size) noexcept;
}  // namespace detail

namespace {

// The cast to unsigned keeps the bit pattern, so a negative count survives the round trip through
// joined(). 0x100000002 ticks give a low half of 2 and a high half of 1.
FILETIME split(std::int64_t ticks) noexcept {
    auto const u = static_cast<std::uint64_t>(ticks);
    return {static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
// set top bit makes the result negative, which timespec_from allows for.
std::int64_t joined(FILETIME const& t) noexcept {
    return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

FILETIME file_time(statx_timestamp const& t) noexcept {
    return split(detail::file_time_from_timespec(t.tv_sec, t.tv_nsec));
}

// Returns 0 or the errno value. The mask is a request, not a promise: a file system without birth
// times leaves STATX_BTIME out of stx_mask, so callers test that bit before they use stx_btime.
int statx_of(detail::file_state const& file, struct statx& st, unsigned mask) noexcept {
    int r;
    do {
        r = ::statx(file.fd->fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, mask, &st);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// The Windows view of the file from a statx record.
detail::attribute_tag attributes_from(detail::file_state const& file, struct statx const& sx) {
    // Only the mode is carried over; the other fields reach attributes_of as zero.
    struct stat st {};
    st.st_mode = sx.stx_mode;
    return detail::attributes_of(st, [&] { return detail::link_target_is_directory(file); });
}

}  // namespace

BOOL GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION information) noexcept {
    if (DWORD e = detail::injected_failure("GetFileInformationByHandle")) return detail::fail(e);
    detail::file_ref file(h);
    if (!file) return FALSE;
    if (!information) return detail::fail(ERROR_NOACCESS);
    struct statx sx;
    if (int e = statx_of(*file, sx, STATX_BASIC_STATS | STATX_BTIME)) return detail::fail_errno(e);
    BY_HANDLE_FILE_INFORMATION& info = *information;
    // The creation time stays zero when the file system records no birth time; GetFileTime fails
    // in that case instead.
    std::memset(&info, 0, sizeof info);
    info.dwFileAttributes = attributes_from(*file, sx).attributes;
    if (sx.stx_mask & STATX_BTIME) info.ftCreationTime = file_time(sx.stx_btime);
    info.ftLastAccessTime = file_time(sx.stx_atime);
    info.ftLastWriteTime = file_time(sx.stx_mtime);
    info.VolumeSerialNumber = (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    // A size of 5 GiB, 0x140000000, gives a high half of 1 and a low half of 0x40000000.
    info.nFileSizeHigh = static_cast<DWORD>(sx.stx_size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(sx.stx_size);
    info.nNumberOfLinks = sx.stx_nlink;
    info.nFileIndexHigh = static_cast<DWORD>(sx.stx_ino >> 32);
    info.nFileIndexLow = static_cast<DWORD>(sx.stx_ino);
    return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE h, FILE_INFO_BY_HANDLE_CLASS information_class,
                                  LPVOID buffer, DWORD size) noexcept {
    if (DWORD e = detail::injected_failure("GetFileInformationByHandleEx")) return detail::fail(e);
    detail::file_ref file(h);
    if (!file) return FALSE;
    if (!buffer) return detail::fail(ERROR_NOACCESS);
    switch (information_class) {
        case FileAttributeTagInfo: {
            if (size < sizeof(FILE_ATTRIBUTE_TAG_INFO)) return detail::fail(ERROR_BAD_LENGTH);
            struct stat st;
            if (::fstat(file->fd->fd, &st) != 0) return detail::fail_errno();
            auto a = detail::attributes_of(st, [&] { return detail::link_target_is_directory(*file); });
            // Built locally and copied bytewise, so the caller's buffer needs no particular
            // alignment.
            FILE_ATTRIBUTE_TAG_INFO info{a.attributes, a.tag};
            std::memcpy(buffer, &info, sizeof info);
            return TRUE;
        }
        case FileIdBothDirectoryRestartInfo:
        case FileFullDirectoryRestartInfo:
        case FileIdExtdDirectoryRestartInfo:
            return detail::read_directory_records(*file, true, buffer, size);
        case FileIdBothDirectoryInfo:
        case FileFullDirectoryInfo:
        case FileIdExtdDirectoryInfo:
            return detail::read_directory_records(*file, false, buffer, size);
    }
    // Reached by each class that the switch does not list.
    return detail::fail(ERROR_INVALID_PARAMETER);
}

BOOL GetFileInformationByName(LPCWSTR name, FILE_INFO_BY_NAME_CLASS information_class, LPVOID buffer,
                              DWORD size) noexcept {
    if (DWORD e = detail::injected_failure("GetFileInformationByName")) return detail::fail(e);
    if (information_class != FileStatByNameInfo) return detail::fail(ERROR_INVALID_PARAMETER);
    if (!buffer) return detail::fail(ERROR_NOACCESS);
    if (size < sizeof(FILE_STAT_INFORMATION)) return detail::fail(ERROR_BAD_LENGTH);
    if (!name) return detail::fail(ERROR_PATH_NOT_FOUND);
    // The strings here can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        std::string posix;
        if (DWORD e = translate_path(name, posix)) return detail::fail(e);
        struct stat st;
        if (int error = detail::lstat_spelled(posix, st))
            return detail::fail(detail::open_error(AT_FDCWD, posix, error));
        // There is no handle to ask, so the target is looked up by name with stat, which follows
        // links. A dangling link makes stat fail and counts as no directory.
        auto const a = detail::attributes_of(st, [&] {
            std::string target = posix;
            detail::strip_trailing_separators(target);
            struct stat followed;
            return ::stat(target.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode);
        });
        // Fields not set below stay zero.
        FILE_STAT_INFORMATION info{};
        info.FileId.QuadPart = static_cast<LONGLONG>(st.st_ino);
        info.LastAccessTime.QuadPart = detail::file_time_from_timespec(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        info.LastWriteTime.QuadPart = detail::file_time_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        info.ChangeTime.QuadPart = detail::file_time_from_timespec(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
        // 4096 bytes. A sparse file can have less allocated than its EndOfFile.
        info.AllocationSize.QuadPart = static_cast<LONGLONG>(st.st_blocks) * 512;
        info.EndOfFile.QuadPart = static_cast<LONGLONG>(st.st_size);
        info.FileAttributes = a.attributes;
        info.ReparseTag = a.tag;
        info.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
        std::memcpy(buffer, &info, sizeof info);
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* last_access, FILETIME* last_write) noexcept {
    if (DWORD e = detail::injected_failure("GetFileTime")) return detail::fail(e);
    detail::file_ref file(h);
    if (!file) return FALSE;
    struct statx sx;
    if (int e = statx_of(*file, sx, STATX_ATIME | STATX_MTIME | (creation ? STATX_BTIME : 0)))
        return detail::fail_errno(e);
    if (creation) {
        // Tested before the first output is written, so a failure leaves all three of the caller's
        // times untouched.
        if (!(sx.stx_mask & STATX_BTIME)) return detail::fail(ERROR_NOT_SUPPORTED);
        *creation = file_time(sx.stx_btime);
    }
    if (last_access) *last_access = file_time(sx.stx_atime);
    if (last_write) *last_write = file_time(sx.stx_mtime);
    return TRUE;
}

namespace {

// A null time becomes UTIME_OMIT, which makes utimensat leave that time as it is.
timespec timespec_from(FILETIME const* t) noexcept {
    timespec ts{0, UTIME_OMIT};
    if (!t) return ts;
    std::int64_t ticks = joined(*t);
    constexpr std::int64_t per_second = 10000000;
    std::int64_t seconds = ticks / per_second;
    std::int64_t rest = ticks % per_second;
    // Division truncates toward zero, but tv_nsec must not be negative, so a second is borrowed.
    // For -1 tick, seconds 0 and rest -1 become seconds -1 and rest 9999999, which is 999999900
    // ns.
    if (rest < 0) {
        rest += per_second;
        --seconds;
    }
    // Moves from the FILETIME epoch of 1601 to the Unix epoch of 1970: 116444736000000000 ticks
    // come out as second 0.
    ts.tv_sec = seconds - 11644473600;
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

}  // namespace

BOOL SetFileTime(HANDLE h, FILETIME const* creation, FILETIME const* last_access,
                 FILETIME const* last_write) noexcept {
    if (DWORD e = detail::injected_failure("SetFileTime")) return detail::fail(e);
    detail::file_ref file(h);
    if (!file) return FALSE;
    // Linux has no call to set a birth time; the request is refused before the other times change.
    if (creation) return detail::fail(ERROR_NOT_SUPPORTED);
    if (!last_access && !last_write) return TRUE;
    // utimensat expects the access time first, then the modification time.
    timespec const times[2] = {timespec_from(last_access), timespec_from(last_write)};
    // Flags of 0 let the call follow the descriptor's name to the open file. The temporary that
    // holds the name lives until the call returns.
    if (::utimensat(AT_FDCWD, detail::proc_fd_name(file->fd->fd).text, times, 0) != 0)
        return detail::fail_errno();
    return TRUE;
}

}  // namespace quelm::win32
