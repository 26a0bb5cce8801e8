/*
 * Answers queries about files (size, hard link count, emptiness, times, whether two names lead to
 * one file) and sets the last write time. The work goes through a handle from open_existing, which
 * a handle_wrapper closes on every way out; file_size first tries a lookup by name and opens the
 * file only when that cannot settle the answer. Public operations clear a given ec at the start,
 * so a code left in it comes from the current call. After a failure that emit_error stored instead
 * of throwing, value-returning operations give false, failed_size or failed_time.
 */
#include <cstdint>
#include <ctime>

#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>

#include "directory_reading.hpp"
#include "entry_points.hpp"
#include "error_reporting.hpp"
#include "handle_wrapper.hpp"

namespace quelm::filesystem::detail {

namespace {

constexpr win32::DWORD share_all = 7;
// Also returned by hard_link_count, whose 32-bit count can never reach this value.
constexpr std::uintmax_t failed_size = ~std::uintmax_t{0};
// Zero and -1 are real times (1970 and the second before it), so neither could mark a failure.
// read_time accepts no negative ticks, so its lowest real result is -11644473600, far above this.
constexpr std::time_t failed_time = static_cast<std::time_t>(INT64_MIN);
constexpr std::int64_t epoch_difference = 11644473600;  // seconds from 1601 to 1970
constexpr std::int64_t ticks_per_second = 10000000;

int last_error() noexcept { return static_cast<int>(win32::GetLastError()); }

// Backup semantics is what lets CreateFileW open a directory. Reparse points are not opened as
// such, so a symlink leads to its target. Failure gives INVALID_HANDLE_VALUE, which handle_wrapper
// counts as holding nothing.
win32::HANDLE open_existing(path const& p, win32::DWORD access) noexcept {
    return win32::CreateFileW(p.c_str(), access, share_all, nullptr, win32::OPEN_EXISTING,
                              win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::int64_t ticks_of(win32::FILETIME const& t) noexcept {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301. A set top bit comes out as a negative result, which
    // read_time rejects.
    return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

// A file index identifies a file only within its volume, so the serial number must match too. Size
// and last write time are compared as well, so two records of one file taken around a write can
// differ.
bool same_file(win32::BY_HANDLE_FILE_INFORMATION const& a, win32::BY_HANDLE_FILE_INFORMATION const& b) noexcept {
    return a.VolumeSerialNumber == b.VolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
           a.nFileSizeLow == b.nFileSizeLow &&
           a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
}

constexpr char const equivalent_message[] = "quelm::filesystem::equivalent";

}  // namespace

bool equivalent_v4(path const& p1, path const& p2, system::error_code* ec) {
    if (ec) ec->clear();
    // Both handles stay open until both records are read, because a file system may reuse the
    // index of a file once it is closed and deleted.
    handle_wrapper h1(open_existing(p1, win32::FILE_READ_ATTRIBUTES));
    if (!h1.holds()) {
        emit_error(last_error(), p1, p2, ec, equivalent_message);
        return false;
    }
    handle_wrapper h2(open_existing(p2, win32::FILE_READ_ATTRIBUTES));
    if (!h2.holds()) {
        emit_error(last_error(), p1, p2, ec, equivalent_message);
        return false;
    }
    win32::BY_HANDLE_FILE_INFORMATION i1, i2;
    if (!win32::GetFileInformationByHandle(h1.get(), &i1) || !win32::GetFileInformationByHandle(h2.get(), &i2)) {
        // The code is saved before h2 is closed, as CloseHandle may replace the thread's last
        // error.
        int const err = last_error();
        h2.reset();
        emit_error(err, p1, p2, ec, equivalent_message);
        return false;
    }
    return same_file(i1, i2);
}

bool equivalent_v3(path const& p1, path const& p2, system::error_code* ec) {
    if (ec) ec->clear();
    // p2 is opened first, so when both opens fail the error read below is the one for p1.
    handle_wrapper h2(open_existing(p2, win32::FILE_READ_ATTRIBUTES));
    handle_wrapper h1(open_existing(p1, win32::FILE_READ_ATTRIBUTES));
    int const err = last_error();
    if (!h1.holds() || !h2.holds()) {
        // One name that opens and one that does not are simply not equivalent: the result is false
        // and no error is reported. Only two failures with a nonzero code reach emit_error.
        if (!h1.holds() && !h2.holds() && err != 0) emit_error(err, p1, p2, ec, equivalent_message);
        return false;
    }
    win32::BY_HANDLE_FILE_INFORMATION i1, i2;
    if (!win32::GetFileInformationByHandle(h1.get(), &i1) || !win32::GetFileInformationByHandle(h2.get(), &i2)) {
        if (int const e = last_error()) emit_error(e, p1, p2, ec, equivalent_message);
        return false;
    }
    return same_file(i1, i2);
}

namespace {

// Opens `p` in the query mode and reads its information record; false after
// reporting a failure with `message`.
bool query(path const& p, win32::DWORD access, win32::BY_HANDLE_FILE_INFORMATION& info,
           handle_wrapper& h, system::error_code* ec, char const* message) {
    // The handle belongs to the caller, so it is still open after the return; is_empty goes on to
    // list a directory through it.
    h.reset(open_existing(p, access));
    if (!h.holds() || !win32::GetFileInformationByHandle(h.get(), &info)) {
        emit_error(last_error(), p, ec, message);
        return false;
    }
    return true;
}

}  // namespace

std::uintmax_t file_size(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    char const* const message = "quelm::filesystem::file_size";
    // A name that leads to no link needs no handle: one look answers.
    if (auto by_name = entry_points.get_file_information_by_name) {
        win32::FILE_STAT_INFORMATION stat;
        if (by_name(p.c_str(), win32::FileStatByNameInfo, &stat, sizeof stat)) {
            // For a reparse point the record describes the link itself, so control drops to the
            // handle path below, which follows the link and reports the target's size.
            if (!(stat.FileAttributes & win32::FILE_ATTRIBUTE_REPARSE_POINT)) {
                if (stat.FileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) {
                    emit_error(win32::ERROR_NOT_SUPPORTED, p, ec, message);
                    return failed_size;
                }
                return static_cast<std::uintmax_t>(stat.EndOfFile.QuadPart);
            }
        } else {
            win32::DWORD const err = win32::GetLastError();
            // These three errors may mean only that the lookup by name is refused or unsupported
            // here, so the handle is tried before giving up. Any other error, such as a missing
            // file, is final.
            if (err != win32::ERROR_ACCESS_DENIED && err != win32::ERROR_INVALID_PARAMETER &&
                err != win32::ERROR_NOT_SUPPORTED) {
                emit_error(static_cast<int>(err), p, ec, message);
                return failed_size;
            }
        }
    }
    win32::BY_HANDLE_FILE_INFORMATION info;
    handle_wrapper h;
    if (!query(p, win32::FILE_READ_ATTRIBUTES, info, h, ec, message)) return failed_size;
    // A directory has no size to report and counts as a failure, just as in the lookup by name.
    if (info.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) {
        emit_error(win32::ERROR_NOT_SUPPORTED, p, ec, message);
        return failed_size;
    }
    return (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

std::uintmax_t hard_link_count(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    win32::BY_HANDLE_FILE_INFORMATION info;
    handle_wrapper h;
    if (!query(p, win32::FILE_READ_ATTRIBUTES, info, h, ec, "quelm::filesystem::hard_link_count"))
        return failed_size;
    return info.nNumberOfLinks;
}

bool is_empty(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    win32::BY_HANDLE_FILE_INFORMATION info;
    handle_wrapper h;
    // Reading data is requested besides attributes because on a directory the same access bit
    // grants listing its entries, which is_empty_directory needs from this handle.
    if (!query(p, win32::FILE_READ_ATTRIBUTES | win32::FILE_READ_DATA, info, h, ec,
               "quelm::filesystem::is_empty"))
        return false;
    if (info.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) return is_empty_directory(h.get(), p, ec);
    return info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
}

namespace {

// Fetches one of the two times; the null arguments tell GetFileTime which ones to skip.
std::time_t read_time(path const& p, bool creation, system::error_code* ec, char const* message) {
    if (ec) ec->clear();
    handle_wrapper h(open_existing(p, win32::FILE_READ_ATTRIBUTES | win32::FILE_READ_EA));
    win32::FILETIME t{};
    if (!h.holds() || !win32::GetFileTime(h.get(), creation ? &t : nullptr, nullptr, creation ? nullptr : &t)) {
        emit_error(last_error(), p, ec, message);
        return failed_time;
    }
    std::int64_t const ticks = ticks_of(t);
    if (ticks < 0) {
        emit_error(win32::ERROR_INVALID_DATA, p, ec, message);
        return failed_time;
    }
    // Ticks are 100 ns units since 1601. For example 116444736010000000 / 10000000 is 11644473601,
    // and less 11644473600 that is 1, one second after the start of 1970. Fractions of a second
    // are cut off.
    return static_cast<std::time_t>(ticks / ticks_per_second - epoch_difference);
}

}  // namespace

std::time_t creation_time(path const& p, system::error_code* ec) {
    return read_time(p, true, ec, "quelm::filesystem::creation_time");
}

std::time_t last_write_time(path const& p, system::error_code* ec) {
    return read_time(p, false, ec, "quelm::filesystem::last_write_time");
}

void last_write_time(path const& p, std::time_t new_time, system::error_code* ec) {
    if (ec) ec->clear();
    char const* const message = "quelm::filesystem::last_write_time";
    // The file is opened before the range check, so a missing file is reported as such even when
    // new_time is out of range too.
    handle_wrapper h(open_existing(p, win32::FILE_WRITE_ATTRIBUTES));
    if (!h.holds()) {
        emit_error(last_error(), p, ec, message);
        return;
    }
    // The bounds keep the multiplication below within 64 signed bits: 910692730085 + 11644473600
    // is 922337203685, and times 10000000 that is 9223372036850000000, just under the maximum of
    // 9223372036854775807. The lower bound mirrors it.
    if (new_time < -933981677285 || new_time > 910692730085) {
        emit_error(win32::ERROR_INVALID_DATA, p, ec, message);
        return;
    }
    std::uint64_t const ticks = static_cast<std::uint64_t>((new_time + epoch_difference) * ticks_per_second);
    win32::FILETIME const t{static_cast<win32::DWORD>(ticks), static_cast<win32::DWORD>(ticks >> 32)};
    // The null arguments leave the creation and last access times as they are.
    if (!win32::SetFileTime(h.get(), nullptr, nullptr, &t)) emit_error(last_error(), p, ec, message);
}

}  // namespace quelm::filesystem::detail
