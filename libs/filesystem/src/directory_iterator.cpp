/*
 * Walks a directory on Windows by filling a buffer with records and handing them out one at a
 * time. Construction opens and checks the directory, or takes the caller's handle, then makes a
 * first read and skips `.` and `..`; an increment moves within the buffer and asks the system
 * again when the records run out. The first read settles a query level, from 3 down to the native
 * call at 0, and later refills of that directory keep to it. A null handle in the state marks the
 * end, which is how the end is told from an error.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <quelm/filesystem/directory.hpp>
#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>

#include "directory_reading.hpp"
#include "entry_points.hpp"
#include "error_reporting.hpp"
#include "ntstatus.hpp"
#include "status.hpp"

namespace quelm::filesystem::detail {

// Object and buffer share one zeroed block. With a buffer, the object's size is rounded up to 16
// to align what follows: 72 becomes (72 + 15) & ~15 = 80. Because this is noexcept, a failed
// calloc makes the new expression yield null without running the constructor, so the caller has to
// test for it.
void* dir_itr_imp::operator new(std::size_t size, std::size_t extra) noexcept {
    std::size_t const object = extra == 0 ? size : (size + 15) & ~std::size_t{15};
    return std::calloc(1, object + extra);
}

void dir_itr_imp::operator delete(void* p) noexcept { std::free(p); }

void dir_itr_imp::operator delete(void* p, std::size_t) noexcept { std::free(p); }

dir_itr_imp::~dir_itr_imp() {
    level = 0;
    buffer_offset = 0;
    // The handle is null once refill has closed the directory, which prevents a second close; with
    // `close_handle` false it stays open for its owner.
    if (handle) {
        if (close_handle) win32::CloseHandle(handle);
        handle = nullptr;
    }
}

namespace {

constexpr char const construct_message[] = "quelm::filesystem::directory_iterator::construct";
constexpr char const increment_message[] = "quelm::filesystem::directory_iterator::operator++";

system::error_code system_error_of(win32::DWORD err) {
    return system::error_code(static_cast<int>(err), system::system_category());
}

system::error_code generic_error_of(int err) {
    return system::error_code(err, system::generic_category());
}

bool is_dot_or_dot_dot(std::wstring_view name) noexcept {
    return name == L"." || name == L"..";
}

// The state's directory is finished: the handle goes (when owned).
void close_directory(dir_itr_imp& imp) noexcept {
    imp.level = 0;
    imp.buffer_offset = 0;
    if (imp.handle) {
        if (imp.close_handle) win32::CloseHandle(imp.handle);
        imp.handle = nullptr;
    }
}

win32::DIRECTORY_RECORD const& record_at(dir_itr_imp& imp) noexcept {
    return *reinterpret_cast<win32::DIRECTORY_RECORD const*>(imp.buffer() + imp.buffer_offset);
}

// Name and statuses of the current record.
void read_record(dir_itr_imp& imp, std::wstring_view& name, file_status& st, file_status& symlink_st) {
    win32::DIRECTORY_RECORD const& r = record_at(imp);
    // FileNameLength counts bytes, so 10 bytes give 5 wide characters. The view is not
    // null-terminated and lasts only until the next refill.
    name = std::wstring_view(r.FileName, r.FileNameLength / sizeof(wchar_t));
    entry_statuses(name, r.FileAttributes, r.ReparsePointTag, imp.level == 3, st, symlink_st);
}

// One filling of the buffer at the state's level (not restarting). The end
// of the directory closes it and is no error.
system::error_code refill(dir_itr_imp& imp) {
    imp.buffer_offset = 0;
    if (imp.level > 0) {
        // Indexed by level; slot 0 is a filler, since level 0 takes the native call below. The
        // order has to match `restart_classes` in first_read, or a refill would ask for another
        // record layout than the first read did.
        static constexpr win32::FILE_INFO_BY_HANDLE_CLASS classes[] = {
            win32::FileIdExtdDirectoryInfo, win32::FileIdBothDirectoryInfo,
            win32::FileFullDirectoryInfo, win32::FileIdExtdDirectoryInfo};
        auto query = entry_points.get_file_information_by_handle_ex;
        if (query && query(imp.handle, classes[imp.level], imp.buffer(), dir_itr_imp::buffer_size))
            return {};
        // Read before close_directory, because CloseHandle may overwrite the thread's last error.
        win32::DWORD const err = query ? win32::GetLastError() : win32::ERROR_NOT_SUPPORTED;
        close_directory(imp);
        if (err == win32::ERROR_NO_MORE_FILES) return {};
        return system_error_of(err);
    }
    auto query = entry_points.nt_query_directory_file;
    win32::NTSTATUS status = win32::STATUS_NOT_IMPLEMENTED;
    win32::IO_STATUS_BLOCK io{};
    // The last argument continues the scan where the previous call stopped; first_read passes TRUE
    // there to restart it.
    if (query)
        status = query(imp.handle, nullptr, nullptr, nullptr, &io, imp.buffer(),
                       dir_itr_imp::buffer_size, win32::FileDirectoryInformation, win32::FALSE, nullptr, win32::FALSE);
    if (win32::NT_SUCCESS(status)) return {};
    close_directory(imp);
    if (status == win32::STATUS_NO_MORE_FILES) return {};
    return system_error_of(static_cast<win32::DWORD>(translate_ntstatus(status)));
}

}  // namespace

// Must not be called once the handle is null. NextEntryOffset counts from the current record, and
// 0 marks the last one in the buffer: an offset of 96 in the record at 0 leads to the record at
// 96, and a 0 there leads to refill. At the end or on an error the outputs keep their old values.
system::error_code dir_itr_read_next(dir_itr_imp& imp, std::wstring_view& name, file_status& st,
                                     file_status& symlink_st) {
    win32::DIRECTORY_RECORD const& current = record_at(imp);
    if (current.NextEntryOffset != 0) {
        imp.buffer_offset += current.NextEntryOffset;
    } else {
        system::error_code e = refill(imp);
        if (e || !imp.handle) return e;
    }
    read_record(imp, name, st, symlink_st);
    return {};
}

namespace {

// Whether a failing first read at a level lowers the process-wide level
// (true), only this directory's (false), or is no level question at all.
enum class level_answer { lower_everywhere, lower_here, empty, failure };

level_answer classify_first_read_failure(win32::DWORD err) noexcept {
    switch (err) {
        case 50:   // ERROR_NOT_SUPPORTED
        case 120:  // ERROR_CALL_NOT_IMPLEMENTED
            return level_answer::lower_everywhere;
        case 1:     // ERROR_INVALID_FUNCTION
        case 31:    // ERROR_GEN_FAILURE
        case 87:    // ERROR_INVALID_PARAMETER
        case 124:   // ERROR_INVALID_LEVEL
        case 1359:  // ERROR_INTERNAL_ERROR
        case 0x80090006u:
            return level_answer::lower_here;
        // A drive's root has no `.` or `..` records, so when empty it can fail its very first
        // read.
        case 2:   // ERROR_FILE_NOT_FOUND
        case 18:  // ERROR_NO_MORE_FILES
            return level_answer::empty;
        default: return level_answer::failure;
    }
}

// Never raises the level. A failed exchange reloads `current`, so a thread that wants 2 stops
// without writing if another has already stored 1. Relaxed order is enough because the level
// guards no other data.
void lower_process_level(int to) noexcept {
    int current = directory_read_level.load(std::memory_order_relaxed);
    while (current > to &&
           !directory_read_level.compare_exchange_weak(current, to, std::memory_order_relaxed)) {
    }
}

// Fills the buffer from the start of the directory. `empty` is set for a
// directory without records.
system::error_code first_read(dir_itr_imp& imp, win32::HANDLE h, bool& empty) {
    empty = false;
    int level = directory_read_level.load(std::memory_order_relaxed);
    auto query = entry_points.get_file_information_by_handle_ex;
    static constexpr win32::FILE_INFO_BY_HANDLE_CLASS restart_classes[] = {
        win32::FileIdExtdDirectoryRestartInfo, win32::FileIdBothDirectoryRestartInfo,
        win32::FileFullDirectoryRestartInfo, win32::FileIdExtdDirectoryRestartInfo};
    // Tries levels downwards from the process-wide one. If 3 fails with code 50, the shared level
    // drops to 2 and the loop goes on with 2; with code 87 it also goes on with 2, but the shared
    // level stays. `imp.level` is set only on success, so that refill repeats the class that
    // worked.
    for (; level > 0 && query; --level) {
        if (query(h, restart_classes[level], imp.buffer(), dir_itr_imp::buffer_size)) {
            imp.level = static_cast<std::uint8_t>(level);
            return {};
        }
        win32::DWORD const err = win32::GetLastError();
        switch (classify_first_read_failure(err)) {
            case level_answer::lower_everywhere: lower_process_level(level - 1); break;
            case level_answer::lower_here: break;
            case level_answer::empty: empty = true; return {};
            case level_answer::failure: return system_error_of(err);
        }
    }
    auto nt_query = entry_points.nt_query_directory_file;
    if (!nt_query) return system_error_of(win32::ERROR_NOT_SUPPORTED);
    win32::IO_STATUS_BLOCK io{};
    win32::NTSTATUS status = nt_query(h, nullptr, nullptr, nullptr, &io, imp.buffer(),
                                      dir_itr_imp::buffer_size, win32::FileDirectoryInformation,
                                      win32::FALSE, nullptr, win32::TRUE);
    if (status == win32::STATUS_NO_MORE_FILES || status == win32::STATUS_NO_SUCH_FILE) {
        empty = true;
        return {};
    }
    if (!win32::NT_SUCCESS(status))
        return system_error_of(static_cast<win32::DWORD>(translate_ntstatus(status)));
    imp.level = 0;
    return {};
}

// What the path opened for listing is: an error unless a directory we may
// list. The handle is the caller's.
system::error_code check_opened_directory(win32::HANDLE h, path const& p, bool no_follow) {
    win32::DWORD attributes = 0;
    win32::DWORD tag = 0;
    bool have_tag = false;
    bool asked = false;
    if (auto query = entry_points.get_file_information_by_handle_ex) {
        win32::FILE_ATTRIBUTE_TAG_INFO info{};
        if (query(h, win32::FileAttributeTagInfo, &info, sizeof info)) {
            attributes = info.FileAttributes;
            tag = info.ReparseTag;
            have_tag = asked = true;
        } else {
            // These two codes mean the query is not available here, so the older call below is
            // tried; other errors are final.
            win32::DWORD const err = win32::GetLastError();
            if (err != win32::ERROR_INVALID_PARAMETER && err != win32::ERROR_NOT_SUPPORTED)
                return system_error_of(err);
        }
    }
    if (!asked) {
        win32::BY_HANDLE_FILE_INFORMATION info{};
        if (!win32::GetFileInformationByHandle(h, &info)) return system_error_of(win32::GetLastError());
        attributes = info.dwFileAttributes;
    }
    // A plain file can also be opened with these flags, so CreateFileW succeeding does not prove
    // that this is a directory.
    if (!(attributes & win32::FILE_ATTRIBUTE_DIRECTORY)) return generic_error_of(ENOTDIR);
    // With `no_follow` the handle is the link itself. Symbolic links and mount points give ELOOP,
    // while other reparse points are listed like ordinary directories. The older call reports no
    // tag, so it is fetched separately.
    if (no_follow && (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!have_tag) {
            system::error_code e;
            tag = get_reparse_point_tag(h, p, &e);
            if (e) return e;
        }
        if (tag == win32::IO_REPARSE_TAG_SYMLINK || tag == win32::IO_REPARSE_TAG_MOUNT_POINT)
            return generic_error_of(ELOOP);
    }
    return {};
}

// Holds the state while construction can still fail, so that early returns and exceptions release
// it. `imp` has to be nulled after a release or hand-over, or it would be released twice.
struct imp_holder {
    dir_itr_imp* imp;
    ~imp_holder() {
        if (imp) release(imp);
    }
};

// Construction up to the result: the error, or `imp` on its first entry, or
// `imp` null for an empty directory.
system::error_code construct(imp_holder& holder, path const& p, directory_options opts,
                             directory_iterator_params* params) {
    holder.imp = new (dir_itr_imp::buffer_size) dir_itr_imp;
    if (!holder.imp) return generic_error_of(ENOMEM);
    dir_itr_imp& imp = *holder.imp;

    handle_wrapper opened;
    win32::HANDLE h = nullptr;
    bool close = false;
    bool const given = params && params->dir_handle && params->dir_handle != win32::INVALID_HANDLE_VALUE;
    if (given) {
        h = params->dir_handle;
        close = params->close_handle;
    } else {
        bool const no_follow = any(opts & directory_options::no_follow);
        opened.reset(win32::CreateFileW(
            p.c_str(), win32::FILE_LIST_DIRECTORY,
            win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE | win32::FILE_SHARE_DELETE, nullptr,
            win32::OPEN_EXISTING,
            win32::FILE_FLAG_BACKUP_SEMANTICS | (no_follow ? win32::FILE_FLAG_OPEN_REPARSE_POINT : 0),
            nullptr));
        if (!opened.holds()) return system_error_of(win32::GetLastError());
        if (system::error_code e = check_opened_directory(opened.get(), p, no_follow)) return e;
        h = opened.get();
        close = true;
    }

    bool empty = false;
    if (system::error_code e = first_read(imp, h, empty)) return e;
    // The state has not taken the handle yet, so a given one that is to be closed is closed here;
    // an opened one is still held by `opened`.
    if (empty) {
        if (given && close) win32::CloseHandle(h);
        release(holder.imp);
        holder.imp = nullptr;
        return {};
    }
    // The state holds the handle from here on.
    imp.handle = given ? h : opened.release();
    imp.close_handle = close;
    std::wstring_view name;
    file_status st, symlink_st;
    read_record(imp, name, st, symlink_st);
    // With just `.` and `..` in the buffer, the first step moves to `..`, the second finds no next
    // record and refills, and the null handle at the end makes the directory count as empty.
    while (is_dot_or_dot_dot(name)) {
        system::error_code e = dir_itr_read_next(imp, name, st, symlink_st);
        if (e) {
            // A given handle is never closed by a failing construction.
            if (given) imp.handle = nullptr;
            return e;
        }
        if (!imp.handle) {
            release(holder.imp);
            holder.imp = nullptr;
            return {};
        }
    }
    // The full path is built once, and increments then replace only its filename. The name is
    // copied here, before a refill can overwrite it.
    path entry_path = p;
    path_algorithms::append_v4(entry_path, name.data(), name.data() + name.size());
    imp.dir_entry.assign(entry_path, st, symlink_st);
    return {};
}

}  // namespace

void directory_iterator_construct(directory_iterator& it, path const& p, directory_options opts,
                                  directory_iterator_params* params, system::error_code* ec) {
    if (p.empty()) {
        emit_error(win32::ERROR_PATH_NOT_FOUND, p, ec, construct_message);
        return;
    }
    if (ec) ec->clear();
    system::error_code e;
    imp_holder holder{nullptr};
    try {
        e = construct(holder, p, opts, params);
    } catch (std::bad_alloc const&) {
        if (!ec) throw;
        *ec = generic_error_of(ENOMEM);
        it.reset();
        return;
    }
    if (e) {
        if (any(opts & directory_options::skip_permission_denied) &&
            e == std::errc::permission_denied)
            return;
        if (ec) {
            *ec = e;
            return;
        }
        throw filesystem_error(construct_message, p, e);
    }
    // A null `imp` (empty directory) makes `it` the end iterator.
    it.reset(holder.imp);
    holder.imp = nullptr;
}

namespace {

// One increment: `it` on the next entry or the end; or an error, `it` the
// end and `directory` the directory that could not be read.
system::error_code step_to_next(directory_iterator& it, path& directory) {
    dir_itr_imp& imp = *it.imp();
    std::wstring_view name;
    file_status st, symlink_st;
    system::error_code e;
    do {
        e = dir_itr_read_next(imp, name, st, symlink_st);
    } while (!e && imp.handle && is_dot_or_dot_dot(name));
    if (e) {
        // The entry still names the last one returned, so its parent is the directory being read:
        // `C:\a\b.txt` gives `C:\a`. The path is copied before `it.reset()`, which may destroy the
        // state.
        directory = imp.dir_entry.path();
        directory = path(directory.native().substr(0, path_algorithms::find_parent_path_size(directory)));
        it.reset();
        return e;
    }
    if (!imp.handle) {
        it.reset();
        return {};
    }
    imp.dir_entry.replace_filename(path(name), st, symlink_st);
    return {};
}

}  // namespace

// Unlike directory_iterator_increment, this returns ENOMEM instead of throwing when memory runs
// out; `directory` may then not name the directory.
system::error_code increment_level(directory_iterator& it, path& directory) {
    try {
        return step_to_next(it, directory);
    } catch (std::bad_alloc const&) {
        it.reset();
        return generic_error_of(ENOMEM);
    }
}

void directory_iterator_increment(directory_iterator& it, system::error_code* ec) {
    if (ec) ec->clear();
    path directory;
    system::error_code e;
    try {
        e = step_to_next(it, directory);
    } catch (std::bad_alloc const&) {
        if (!ec) throw;
        *ec = generic_error_of(ENOMEM);
        it.reset();
        return;
    }
    if (!e) return;
    if (ec) {
        *ec = e;
        return;
    }
    throw filesystem_error(increment_message, directory, e);
}

// Lists through the caller's handle, which stays open because `close_handle` is false. Permission
// errors are not skipped, as the untouched end iterator would then pass for an empty directory.
// Without `ec` a failure throws, so `local` stays clear and `*ec` is not reached.
bool is_empty_directory(win32::HANDLE h, path const& p, system::error_code* ec) {
    directory_iterator it;
    directory_iterator_params params{h, false};
    system::error_code local;
    directory_iterator_construct(it, p, directory_options::none, &params, ec ? &local : nullptr);
    if (local) {
        // A directory that could not be listed is not known to be empty.
        *ec = local;
        return false;
    }
    return it == directory_iterator();
}

}  // namespace quelm::filesystem::detail

namespace quelm::filesystem {

// Both statuses are cleared first, so an exception from a query leaves no stale value behind. Only
// a symbolic link needs the second query, which follows it; otherwise the entry's own status
// serves for both.
void directory_entry::refresh_impl(system::error_code* ec) const {
    m_status = file_status();
    m_symlink_status = file_status();
    m_symlink_status = detail::symlink_status(m_path, ec);
    if (m_symlink_status.type() == file_type::symlink_file)
        m_status = detail::status(m_path, ec);
    else
        m_status = m_symlink_status;
}

}  // namespace quelm::filesystem
