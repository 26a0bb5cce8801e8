// Creating directories, removing files and trees, renaming and resizing.

#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/file_io.hpp>
#include <quelm/win32/files.hpp>

#include "directory_reading.hpp"
#include "entry_points.hpp"
#include "error_reporting.hpp"
#include "handle_wrapper.hpp"
#include "ntstatus.hpp"
#include "status.hpp"
#include "tree_walk.hpp"

namespace quelm::filesystem::detail {

namespace {

// Text held in vectors: a vector of a type of the library's own (or of the
// standard library's) would be exported with the library's symbols.
struct local_text {
    std::wstring text;
};

constexpr std::uintmax_t failed_count = static_cast<std::uintmax_t>(-1);
constexpr win32::DWORD share_all = 7;
constexpr win32::DWORD delete_access = 0x10198;
constexpr win32::DWORD delete_tree_access = 0x110199;
constexpr win32::DWORD open_link_itself = win32::FILE_FLAG_BACKUP_SEMANTICS | win32::FILE_FLAG_OPEN_REPARSE_POINT;
constexpr win32::ULONG delete_tree_options = 0x204020;  // reparse point itself, backup intent, synchronous

bool class_not_supported(win32::DWORD e) noexcept {
    return e == win32::ERROR_INVALID_FUNCTION || e == win32::ERROR_NOT_SUPPORTED ||
           e == win32::ERROR_INVALID_PARAMETER || e == win32::ERROR_CALL_NOT_IMPLEMENTED;
}

// The basic information record of the read-only retry.
struct file_basic_info {
    std::int64_t creation_time;
    std::int64_t last_access_time;
    std::int64_t last_write_time;
    std::int64_t change_time;
    win32::DWORD file_attributes;
};
constexpr auto FileBasicInfo = static_cast<win32::FILE_INFO_BY_HANDLE_CLASS>(0);

template <class Request>
win32::DWORD retry_without_readonly(win32::HANDLE h, Request request) noexcept {
    file_basic_info info{};
    if (!entry_points.get_file_information_by_handle_ex(h, FileBasicInfo, &info, 40) ||
        !(info.file_attributes & win32::FILE_ATTRIBUTE_READONLY))
        return win32::ERROR_ACCESS_DENIED;
    info.file_attributes &= ~win32::FILE_ATTRIBUTE_READONLY;
    if (!entry_points.set_file_information_by_handle(h, FileBasicInfo, &info, 40))
        return static_cast<win32::DWORD>(last_error_of_failure());
    if (request()) return 0;
    win32::DWORD const e = static_cast<win32::DWORD>(last_error_of_failure());
    info.file_attributes |= win32::FILE_ATTRIBUTE_READONLY;
    entry_points.set_file_information_by_handle(h, FileBasicInfo, &info, 40);
    return e;
}

}  // namespace

win32::DWORD remove_by_handle(win32::HANDLE h, int level) noexcept {
    auto const set = entry_points.set_file_information_by_handle;
    auto ex_request = [&](win32::DWORD flags) {
        win32::FILE_DISPOSITION_INFO_EX info{flags};
        return set(h, win32::FileDispositionInfoEx, &info, sizeof info) != 0;
    };
    if (level == 3) {
        if (ex_request(0x13)) return 0;
        win32::DWORD const e = static_cast<win32::DWORD>(last_error_of_failure());
        if (!class_not_supported(e)) return e;
        remove_strategy_level.store(2, std::memory_order_relaxed);
        level = 2;
    }
    if (level == 2) {
        if (ex_request(0x3)) return 0;
        win32::DWORD const e = static_cast<win32::DWORD>(last_error_of_failure());
        if (e == win32::ERROR_ACCESS_DENIED) return retry_without_readonly(h, [&] { return ex_request(0x3); });
        if (!class_not_supported(e)) return e;
        remove_strategy_level.store(1, std::memory_order_relaxed);
    }
    auto request = [&] {
        win32::FILE_DISPOSITION_INFO info{1};
        return set(h, win32::FileDispositionInfo, &info, sizeof info) != 0;
    };
    if (request()) return 0;
    win32::DWORD const e = static_cast<win32::DWORD>(last_error_of_failure());
    if (e == win32::ERROR_ACCESS_DENIED) return retry_without_readonly(h, request);
    return e;
}

bool remove_by_path(path const& p, win32::DWORD attributes, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::remove";
    bool const readonly = (attributes & win32::FILE_ATTRIBUTE_READONLY) != 0;
    if (readonly && !win32::SetFileAttributesW(p.c_str(), attributes & ~win32::FILE_ATTRIBUTE_READONLY)) {
        int const e = last_error_of_failure();
        if (!not_found_error(e)) emit_error(e, p, ec, what);
        return false;
    }
    bool const done = (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) ? win32::RemoveDirectoryW(p.c_str())
                                                                     : win32::DeleteFileW(p.c_str());
    if (done) return true;
    int const e = last_error_of_failure();
    if (not_found_error(e)) return false;
    if (readonly) win32::SetFileAttributesW(p.c_str(), attributes);
    emit_error(e, p, ec, what);
    return false;
}

bool create_directory(path const& p, path const* existing, system::error_code* ec) {
    if (ec) ec->clear();
    bool const made = existing ? win32::CreateDirectoryExW(existing->c_str(), p.c_str(), nullptr)
                               : win32::CreateDirectoryW(p.c_str(), nullptr);
    if (made) return true;
    int const e = last_error_of_failure();
    system::error_code local;
    if (status_impl(p, &local).type() == file_type::directory_file) return false;
    emit_error(e, p, ec, "quelm::filesystem::create_directory");
    return false;
}

bool create_directories(path const& p, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::create_directories";
    if (p.empty()) {
        system::error_code const code(static_cast<int>(std::errc::invalid_argument), system::generic_category());
        if (ec) {
            *ec = code;
            return false;
        }
        throw filesystem_error(what, p, code);
    }
    if (ec) ec->clear();
    // Walk up to the longest head that is a directory, remembering the heads
    // that must be made on the way down.
    std::vector<local_text> missing;
    path head = p;
    for (;;) {
        if (path_algorithms::find_relative_path(head).size == 0) break;
        std::size_t const name_size = path_algorithms::find_filename_v4_size(head);
        path const name(head.native().substr(head.native().size() - name_size));
        if (name_size != 0 && path_algorithms::compare_v4(name, dot_path()) != 0 &&
            path_algorithms::compare_v4(name, dot_dot_path()) != 0) {
            system::error_code local;
            file_status const s = status_impl(head, &local);
            if (s.type() == file_type::directory_file) break;
            if (s.type() == file_type::status_error) {
                emit_error(local, p, head, ec, what);
                return false;
            }
            missing.push_back({head.native()});
        }
        path const before = head;
        head.remove_filename_and_trailing_separators();
        if (head.native() == before.native()) break;
    }
    bool created = false;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        system::error_code local;
        path const next(it->text);
        created = create_directory(next, nullptr, &local);
        if (local) {
            emit_error(local, p, next, ec, what);
            return false;
        }
    }
    return created;
}

bool remove(path const& p, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::remove";
    if (ec) ec->clear();
    int const level = remove_strategy_level.load(std::memory_order_relaxed);
    if (level == 0) {
        win32::DWORD const attributes = win32::GetFileAttributesW(p.c_str());
        if (attributes == win32::INVALID_FILE_ATTRIBUTES) {
            int const e = last_error_of_failure();
            if (!not_found_error(e)) emit_error(e, p, ec, what);
            return false;
        }
        return remove_by_path(p, attributes, ec);
    }
    handle_wrapper h(win32::CreateFileW(p.c_str(), delete_access, share_all, nullptr, win32::OPEN_EXISTING,
                                        open_link_itself, nullptr));
    if (!h.holds()) {
        int const e = last_error_of_failure();
        if (!not_found_error(e)) emit_error(e, p, ec, what);
        return false;
    }
    win32::DWORD const e = remove_by_handle(h.get(), level);
    if (e == 0) return true;
    if (!not_found_error(static_cast<int>(e))) emit_error(static_cast<int>(e), p, ec, what);
    return false;
}

namespace {

constexpr char const* remove_all_what = "quelm::filesystem::remove_all";

// The names of an open directory, read alone (nothing is asked of the
// entries), a buffer at a time.
class name_reader {
public:
    // Reads the first names into a buffer of `buffer_size` bytes (room for
    // the longest name); STATUS_NOT_IMPLEMENTED when the system cannot read
    // names alone (the caller lists otherwise).
    win32::NTSTATUS start(win32::HANDLE h, win32::ULONG buffer_size) {
        auto query = entry_points.nt_query_directory_file;
        if (!query) return win32::STATUS_NOT_IMPLEMENTED;
        m_size = buffer_size;
        m_buffer = std::make_unique<std::uint64_t[]>(buffer_size / sizeof(std::uint64_t));
        m_used = m_offset = 0;
        m_end = false;
        win32::NTSTATUS const status = fill(h, win32::TRUE);
        if (status == win32::STATUS_INVALID_PARAMETER || status == win32::STATUS_NOT_IMPLEMENTED)
            return win32::STATUS_NOT_IMPLEMENTED;
        return status == win32::STATUS_NO_MORE_FILES ? win32::STATUS_SUCCESS : status;
    }
    // The next name but `.` and `..`, valid until the next call;
    // STATUS_NO_MORE_FILES at the end.
    win32::NTSTATUS next(win32::HANDLE h, std::wstring_view& name) {
        for (;;) {
            if (m_offset < m_used) {
                auto const* record = reinterpret_cast<win32::DIRECTORY_RECORD const*>(
                    reinterpret_cast<char const*>(m_buffer.get()) + m_offset);
                name = std::wstring_view(record->FileName, record->FileNameLength / sizeof(wchar_t));
                m_offset = record->NextEntryOffset ? m_offset + record->NextEntryOffset : m_used;
                if (name == L"." || name == L"..") continue;
                return win32::STATUS_SUCCESS;
            }
            if (m_end) return win32::STATUS_NO_MORE_FILES;
            win32::NTSTATUS const status = fill(h, win32::FALSE);
            if (!win32::NT_SUCCESS(status)) return status;
        }
    }
    // Gives the buffer back (a reader of a level that lets its handle go).
    void release() noexcept {
        m_buffer.reset();
        m_used = m_offset = 0;
    }

private:
    win32::NTSTATUS fill(win32::HANDLE h, win32::BOOLEAN restart) {
        win32::IO_STATUS_BLOCK io{};
        m_offset = m_used = 0;
        win32::NTSTATUS const status =
            entry_points.nt_query_directory_file(h, nullptr, nullptr, nullptr, &io, m_buffer.get(), m_size,
                                                 win32::FileNamesInformation, win32::FALSE, nullptr, restart);
        if (status == win32::STATUS_NO_MORE_FILES || status == win32::STATUS_NO_SUCH_FILE ||
            (win32::NT_SUCCESS(status) && io.Information == 0)) {
            m_end = true;
            return win32::STATUS_NO_MORE_FILES;
        }
        if (win32::NT_SUCCESS(status)) m_used = io.Information;
        return status;
    }
    std::unique_ptr<std::uint64_t[]> m_buffer;
    win32::ULONG m_size = 0;
    std::size_t m_used = 0;
    std::size_t m_offset = 0;
    bool m_end = false;
};

// Buffers for the names of a level: large near the top, where wide
// directories are, small below, so that a deep tree costs little memory per
// level (still room for the longest name).
win32::ULONG names_buffer_size(std::size_t depth) noexcept { return depth < 64 ? 16384 : 2048; }

// Which directory a handle holds.
struct directory_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

bool identify(win32::HANDLE h, directory_identity& id) noexcept {
    win32::BY_HANDLE_FILE_INFORMATION info;
    if (!win32::GetFileInformationByHandle(h, &info)) return false;
    id.volume = info.VolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// One directory being emptied: its handle, its names (or, where they cannot
// be read alone, a listing through it), and the entries removed below it so
// far. The iterator goes before the handle it lists. A level whose reader
// has its handle may let it go when descriptors run short (`released`): it
// is found again by its name in its parent, as the directory it was, and its
// names read again from the start (what was deleted is gone from them).
struct removal_frame {
    handle_wrapper handle;
    path leaf;  // its name in the level below; for the first level, the path given
    name_reader names;
    bool by_names = false;
    directory_iterator listing;
    std::uintmax_t count = 0;
    bool released = false;
    directory_identity identity;  // known while released
};

using removal_stack = std::vector<std::unique_ptr<removal_frame>>;

// The full path of level `k`, with `name` appended when given: made only
// for reports, so that no level holds more than its own name.
path full_path(removal_stack const& stack, std::size_t k, path const* name = nullptr) {
    path full = stack[0]->leaf;
    auto add = [&](path const& part) {
        path_algorithms::append_v4(full, part.c_str(), part.c_str() + part.native().size());
    };
    for (std::size_t i = 1; i <= k; ++i) add(stack[i]->leaf);
    if (name) add(*name);
    return full;
}

// When descriptors run short the levels from the second up to `below` (not
// included) let their handles go, but for anchors every `spacing` levels, so that finding
// a released level again takes fewer than `spacing` opens; when that frees
// nothing, the anchors thin out (the spacing doubles). False when nothing
// could be freed. (A held level pins its parent's descriptor, so a released
// level's descriptor closes once the level above it is released too.)
bool release_levels(removal_stack& stack, std::size_t& spacing, std::size_t below) noexcept {
    for (;;) {
        bool any = false;
        for (std::size_t i = 1; i < below; ++i) {
            removal_frame& f = *stack[i];
            if (f.released || !f.by_names || i % spacing == 0 || !identify(f.handle.get(), f.identity)) continue;
            f.handle.reset();
            f.names.release();
            f.released = true;
            any = true;
        }
        if (any) return true;
        if (spacing >= below) return false;
        spacing *= 2;
    }
}

// Opens the entry `name` of the directory `parent` for deletion, the link
// itself where it is one.
win32::NTSTATUS open_for_deletion(handle_wrapper& out, win32::HANDLE parent, path const& name) {
    return nt_create_file_at(out, parent, name, 0, delete_tree_access, share_all, win32::FILE_OPEN,
                             delete_tree_options);
}

// Opens the entry `name` of the directory `parent` for deletion, the link
// itself where it is one. False with nothing open when it vanished; a
// failure is reported. Descriptors running short release the levels that
// can be found again.
enum class opened { yes, vanished, failed };
opened open_entry(handle_wrapper& out, removal_stack& stack, std::size_t& spacing, path const& name,
                  path const& full, system::error_code* ec) {
    win32::HANDLE const parent = stack.back()->handle.get();
    win32::NTSTATUS status = open_for_deletion(out, parent, name);
    while (status == win32::STATUS_TOO_MANY_OPENED_FILES && release_levels(stack, spacing, stack.size() - 1))
        status = open_for_deletion(out, parent, name);
    if (status == win32::STATUS_NOT_IMPLEMENTED) {
        out.reset(win32::CreateFileW(full.c_str(), delete_tree_access, share_all, nullptr, win32::OPEN_EXISTING,
                                     open_link_itself, nullptr));
        if (out.holds()) return opened::yes;
        int const e = last_error_of_failure();
        if (not_found_error(e)) return opened::vanished;
        emit_error(e, full, ec, remove_all_what);
        return opened::failed;
    }
    if (win32::NT_SUCCESS(status)) return opened::yes;
    if (not_found_ntstatus(status)) return opened::vanished;
    emit_error(translate_ntstatus(status), full, ec, remove_all_what);
    return opened::failed;
}

// Finds the released top level again, with the released levels below it
// (fewer than the spacing of the anchors), by their names from the nearest
// level still held: each is opened relative to the one below and must be
// the directory it was. The levels found are held again, as the walk is
// about to come back to them; when descriptors run short meanwhile, those
// found before the last one are let go again. A level that is no longer
// there as the directory it was has left the tree: it and the levels above
// it are dropped, their counts kept. False after a report.
bool reacquire_top(removal_stack& stack, std::size_t& spacing, system::error_code* ec) {
    std::size_t const top = stack.size() - 1;
    std::size_t held = top;
    while (stack[held]->released) --held;  // the first level is never released
    std::size_t const first_found = held + 1;
    for (std::size_t k = first_found; k <= top; ++k) {
        removal_frame& f = *stack[k];
        handle_wrapper h;
        win32::NTSTATUS status = open_for_deletion(h, stack[k - 1]->handle.get(), f.leaf);
        if (status == win32::STATUS_TOO_MANY_OPENED_FILES) {
            // Let go of the levels found so far but the last, then of levels
            // further down.
            for (std::size_t j = first_found; j + 1 < k; ++j) {
                if (stack[j]->released) continue;
                stack[j]->handle.reset();
                stack[j]->names.release();
                stack[j]->released = true;
            }
            status = open_for_deletion(h, stack[k - 1]->handle.get(), f.leaf);
            while (status == win32::STATUS_TOO_MANY_OPENED_FILES && release_levels(stack, spacing, first_found - 1))
                status = open_for_deletion(h, stack[k - 1]->handle.get(), f.leaf);
        }
        directory_identity now;
        bool const same = win32::NT_SUCCESS(status) && identify(h.get(), now) && now.volume == f.identity.volume &&
                          now.index == f.identity.index;
        if (!same && (win32::NT_SUCCESS(status) || not_found_ntstatus(status))) {
            std::uintmax_t moved_away = 0;
            while (stack.size() > k) {
                moved_away += stack.back()->count;
                stack.pop_back();
            }
            stack.back()->count += moved_away;
            return true;
        }
        if (win32::NT_SUCCESS(status)) status = f.names.start(h.get(), names_buffer_size(k));
        if (!win32::NT_SUCCESS(status)) {
            emit_error(translate_ntstatus(status), full_path(stack, k), ec, remove_all_what);
            return false;
        }
        f.handle.reset(h.release());
        f.released = false;
    }
    return true;
}

// Deletes the entry `name` of the open directory `parent` by its name there,
// the entry itself, without opening it.
win32::NTSTATUS delete_entry_at(win32::HANDLE parent, path const& name) noexcept {
    std::wstring const& text = name.native();
    auto const bytes = static_cast<win32::USHORT>(text.size() * sizeof(wchar_t));
    win32::UNICODE_STRING object_name{bytes, bytes, const_cast<wchar_t*>(text.data())};
    win32::OBJECT_ATTRIBUTES attributes{sizeof(win32::OBJECT_ATTRIBUTES), parent, &object_name,
                                        win32::OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    return win32::NtDeleteFile(&attributes);
}

// Deletes what `h` holds; the count it adds (0 when it had vanished), or
// failed_count after a report.
std::uintmax_t delete_held(win32::HANDLE h, path const& p, system::error_code* ec) {
    win32::DWORD const e = remove_by_handle(h, remove_strategy_level.load(std::memory_order_relaxed));
    if (e == 0) return 1;
    if (not_found_error(static_cast<int>(e))) return 0;
    emit_error(static_cast<int>(e), p, ec, remove_all_what);
    return failed_count;
}

}  // namespace

// The tree is walked with an explicit stack of open directories, each entry
// deleted by its name in its directory or opened relative to the
// directory's handle: no name is looked up through a path that another
// process could redirect, and the depth costs no call stack. Each level
// keeps only its own name; full paths are made for reports alone.
std::uintmax_t remove_all_by_handle(handle_wrapper& root, path const& p, system::error_code* ec) {
    removal_stack stack;
    std::size_t spacing = 64;  // of the levels held when descriptors run short
    // Starts on an open entry (`leaf` its name in the top level, or the path
    // given): a directory goes on the stack, anything else (links and
    // junctions included) is deleted at once. The count added, or
    // failed_count.
    auto visit = [&](handle_wrapper& h, path const& leaf) -> std::uintmax_t {
        auto full = [&] { return stack.empty() ? leaf : full_path(stack, stack.size() - 1, &leaf); };
        system::error_code local;
        file_status const s = status_by_handle(h.get(), leaf, &local);
        if (s.type() == file_type::status_error) {
            emit_error(local, full(), ec, remove_all_what);
            return failed_count;
        }
        if (s.type() != file_type::directory_file) return delete_held(h.get(), full(), ec);
        auto frame = std::make_unique<removal_frame>();
        frame->leaf = leaf;
        win32::NTSTATUS const status = frame->names.start(h.get(), names_buffer_size(stack.size()));
        if (win32::NT_SUCCESS(status)) {
            frame->by_names = true;
        } else if (status != win32::STATUS_NOT_IMPLEMENTED) {
            emit_error(translate_ntstatus(status), full(), ec, remove_all_what);
            return failed_count;
        } else {
            directory_iterator_params params{h.get(), false};
            system::error_code e;
            directory_iterator_construct(frame->listing, full(), directory_options::no_follow, &params, &e);
            if (e) {
                emit_error(e, full(), ec, remove_all_what);
                return failed_count;
            }
        }
        frame->handle.reset(h.release());
        stack.push_back(std::move(frame));
        return 0;
    };
    std::uintmax_t total = visit(root, p);
    if (total == failed_count) return failed_count;
    while (!stack.empty()) {
        if (stack.back()->released) {
            if (!reacquire_top(stack, spacing, ec)) return failed_count;
            continue;
        }
        removal_frame& top = *stack.back();
        std::size_t const level = stack.size() - 1;
        path name;
        path entry;  // the full name, for reports: made only when needed
        bool have = false;
        bool by_name = top.by_names;  // whether to try deleting by name first
        if (top.by_names) {
            std::wstring_view next;
            win32::NTSTATUS const status = top.names.next(top.handle.get(), next);
            if (win32::NT_SUCCESS(status)) {
                name = path(next);
                have = true;
            } else if (status != win32::STATUS_NO_MORE_FILES) {
                emit_error(translate_ntstatus(status), full_path(stack, level), ec, remove_all_what);
                return failed_count;
            }
        } else if (top.listing != directory_iterator()) {
            entry = top.listing->path();
            name = entry.filename();
            have = true;
            // What the listing knows to be no directory is deleted by name.
            file_type const listed = directory_entry_access::symlink_status(*top.listing).type();
            by_name = listed == file_type::regular_file || listed == file_type::symlink_file;
            directory_iterator_increment(top.listing, ec);
            if (ec && *ec) return failed_count;
        }
        if (!have) {
            std::uintmax_t const n = delete_held(top.handle.get(), full_path(stack, level), ec);
            if (n == failed_count) return failed_count;
            std::uintmax_t const removed = top.count + n;
            stack.pop_back();
            if (stack.empty()) return removed;
            stack.back()->count += removed;
            continue;
        }
        auto full_name = [&] {
            if (entry.empty()) entry = full_path(stack, level, &name);
        };
        // The entry itself goes by its name in the pinned directory, never
        // through a link; a directory goes so only when empty. A directory
        // with entries, or an entry refused by name (read-only, where the
        // system keeps that bit), takes the road by handle.
        if (by_name) {
            win32::NTSTATUS const status = delete_entry_at(top.handle.get(), name);
            if (win32::NT_SUCCESS(status)) {
                ++top.count;
                continue;
            }
            if (not_found_ntstatus(status)) continue;
            if (status != win32::STATUS_DIRECTORY_NOT_EMPTY && status != win32::STATUS_ACCESS_DENIED) {
                full_name();
                emit_error(translate_ntstatus(status), entry, ec, remove_all_what);
                return failed_count;
            }
        }
        handle_wrapper child;
        // The full name only where the system has no relative opens.
        if (!entry_points.nt_create_file) full_name();
        switch (open_entry(child, stack, spacing, name, entry, ec)) {
            case opened::failed: return failed_count;
            case opened::vanished: break;
            case opened::yes: {
                std::size_t const depth = stack.size();
                std::uintmax_t const n = visit(child, name);
                if (n == failed_count) return failed_count;
                if (stack.size() == depth) stack.back()->count += n;  // else counted once emptied
                break;
            }
        }
    }
    return total;
}

std::uintmax_t remove_all_by_path(path const& p, system::error_code* ec) {
    win32::DWORD attributes = 0;
    std::uintmax_t count = 0;
    for (int attempt = 1;; ++attempt) {
        attributes = win32::GetFileAttributesW(p.c_str());
        if (attributes == win32::INVALID_FILE_ATTRIBUTES) {
            int const e = last_error_of_failure();
            if (not_found_error(e)) return 0;
            emit_error(e, p, ec, remove_all_what);
            return failed_count;
        }
        if ((attributes & (win32::FILE_ATTRIBUTE_DIRECTORY | win32::FILE_ATTRIBUTE_REPARSE_POINT)) !=
            win32::FILE_ATTRIBUTE_DIRECTORY)
            break;
        system::error_code local;
        directory_iterator it;
        directory_iterator_construct(it, p, directory_options::no_follow, nullptr, &local);
        if (local) {
            if (local == std::errc::not_a_directory || local == std::errc::too_many_symbolic_link_levels) {
                if (attempt < 5) continue;
                emit_error(local, p, ec, "quelm::filesystem::remove_all: path cannot be opened as a directory");
                return failed_count;
            }
            emit_error(local, p, ec, remove_all_what);
            return failed_count;
        }
        for (; it != directory_iterator();) {
            std::uintmax_t const n = remove_all_by_path(it->path(), ec);
            if (n == failed_count) return failed_count;
            count += n;
            directory_iterator_increment(it, ec);
            if (ec && *ec) return failed_count;
        }
        break;
    }
    system::error_code local;
    bool const removed = remove_by_path(p, attributes, ec ? &local : nullptr);
    if (local) {
        *ec = local;
        return failed_count;
    }
    return count + (removed ? 1 : 0);
}

std::uintmax_t remove_all(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    if (remove_strategy_level.load(std::memory_order_relaxed) == 0) return remove_all_by_path(p, ec);
    handle_wrapper h(win32::CreateFileW(p.c_str(), delete_tree_access, share_all, nullptr, win32::OPEN_EXISTING,
                                        open_link_itself, nullptr));
    if (!h.holds()) {
        int const e = last_error_of_failure();
        if (not_found_error(e)) return 0;
        emit_error(e, p, ec, remove_all_what);
        return failed_count;
    }
    return remove_all_by_handle(h, p, ec);
}

void rename(path const& from, path const& to, system::error_code* ec) {
    if (!win32::MoveFileExW(from.c_str(), to.c_str(), win32::MOVEFILE_REPLACE_EXISTING | win32::MOVEFILE_COPY_ALLOWED)) {
        emit_error(last_error_of_failure(), from, to, ec, "quelm::filesystem::rename");
        return;
    }
    if (ec) ec->clear();
}

void resize_file(path const& p, std::uintmax_t size, system::error_code* ec) {
    bool done = false;
    {
        handle_wrapper h(win32::CreateFileW(p.c_str(), win32::GENERIC_WRITE, share_all, nullptr, win32::OPEN_EXISTING,
                                            win32::FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.holds()) {
            win32::LARGE_INTEGER distance;
            distance.QuadPart = static_cast<std::int64_t>(size);
            done = win32::SetFilePointerEx(h.get(), distance, nullptr, win32::FILE_BEGIN) &&
                   win32::SetEndOfFile(h.get());
        }
    }
    if (!done) {
        emit_error(last_error_of_failure(), p, ec, "quelm::filesystem::resize_file");
        return;
    }
    if (ec) ec->clear();
}

}  // namespace quelm::filesystem::detail
