/*
 * Walks a directory tree depth first with a stack of directory iterators, one for each open level,
 * the deepest on top. An increment first tries to enter the current entry; if no level is pushed,
 * it moves the top level on and drops the levels that are finished. An empty stack means the walk
 * is over, and the iterator is then reset to the end. The options stored beside the stack decide
 * whether links are followed, which failures are passed over and whether an error ends the walk.
 */
#include <cerrno>
#include <climits>
#include <new>

#include <quelm/filesystem/directory.hpp>
#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>

#include "directory_reading.hpp"
#include "error_reporting.hpp"
#include "ntstatus.hpp"
#include "status.hpp"

namespace quelm::filesystem::detail {

namespace {

constexpr char const increment_message[] = "filesystem::recursive_directory_iterator increment error";
constexpr char const pop_message[] = "quelm::filesystem::recursive_directory_iterator::pop";

// SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_READ_EA | FILE_READ_DATA
constexpr win32::ULONG level_access = 0x100089;
constexpr win32::ULONG share_all = 7;
// FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, and the same
// with FILE_OPEN_REPARSE_POINT.
constexpr win32::ULONG follow_options = 0x4020;
constexpr win32::ULONG no_follow_options = 0x204020;

// A status_error here means that the status is still to be looked up; entry_statuses stores it for
// reparse points, whose target a directory listing does not describe.
bool undetermined(file_status s) noexcept { return s.type() == file_type::status_error; }

bool has(directory_options opts, directory_options bit) noexcept { return any(opts & bit); }

system::error_code generic_error_of(int err) { return system::error_code(err, system::generic_category()); }

system::error_code from_ntstatus(win32::NTSTATUS status) {
    return system::error_code(translate_ntstatus(status), system::system_category());
}

// Moves to the next entry: increments the top level and leaves finished
// levels, until a level stands on an entry or none is left. On an error
// `failed` names the directory that could not be read.
system::error_code advance(recursive_dir_itr_imp& imp, path& failed) {
    while (!imp.m_stack.empty()) {
        system::error_code e = increment_level(imp.m_stack.back(), failed);
        if (e) return e;
        if (imp.m_stack.back() != directory_iterator()) return {};
        imp.m_stack.pop_back();
    }
    return {};
}

// Leaves the failing level and moves the parents on, passing over their
// failures too.
void pop_on_error(recursive_dir_itr_imp& imp) {
    imp.m_stack.pop_back();
    while (!imp.m_stack.empty()) {
        // Errors met while unwinding stay in scratch, so the caller still reports the error that
        // started it.
        system::error_code scratch;
        directory_iterator_increment(imp.m_stack.back(), &scratch);
        if (!scratch && imp.m_stack.back() != directory_iterator()) return;
        imp.m_stack.pop_back();
    }
}

// Two handles refer to the same file when both the volume serial number and the index agree. With
// known false the numbers mean nothing and must not be compared.
struct file_identity {
    unsigned long long volume = 0, index = 0;
    bool known = false;
};

file_identity identity_of(win32::HANDLE h) noexcept {
    win32::BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::GetFileInformationByHandle(h, &info)) return {};
    // The two 32-bit halves form one 64-bit index: high 1 and low 2 give 0x100000002.
    return {info.VolumeSerialNumber, (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            true};
}

// Whether the directory `h` is one of the open levels: descending into it
// would walk the same directories again, for ever.
bool is_open_level(recursive_dir_itr_imp const& imp, win32::HANDLE h) noexcept {
    file_identity const target = identity_of(h);
    // Without an identity no cycle can be shown, so the directory counts as not open.
    if (!target.known) return false;
    for (directory_iterator const& level : imp.m_stack) {
        file_identity const id = identity_of(level.imp()->handle);
        if (id.known && id.volume == target.volume && id.index == target.index) return true;
    }
    return false;
}

enum class descent { pushed, not_entered };

// Steps 2 to 5 of an increment: decides whether the current entry is a
// directory to enter and enters it. `depth_limit` tells the error handling
// that the failure was the depth limit. A directory that may not be opened
// is yielded and not entered with skip_permission_denied; every other
// failure is returned (the entry being the path that failed).
system::error_code try_descend_entry(recursive_dir_itr_imp& imp, descent& result, bool& depth_limit) {
    // Set first, so that each early return of an empty error below means: yield the entry, but do
    // not enter it.
    result = descent::not_entered;
    directory_iterator& top = imp.m_stack.back();
    directory_entry const& entry = *top;
    // Both are references, so a status found below is written through them and not into a local
    // copy.
    file_status& st = directory_entry_access::status(entry);
    file_status& symlink_st = directory_entry_access::symlink_status(entry);
    directory_options const opts = imp.m_options;
    bool const skip_denied = has(opts, directory_options::skip_permission_denied);
    auto denied = [&](win32::NTSTATUS status) { return skip_denied && status == win32::STATUS_ACCESS_DENIED; };
    bool const follow = has(opts, directory_options::follow_directory_symlink);
    bool const skip_dangling = has(opts, directory_options::skip_dangling_symlinks);
    win32::HANDLE const parent = top.imp()->handle;
    // Only entries that may be directories get this far below.
    auto name_of = [&] { return entry.path().filename(); };

    // The entry itself is examined only where its link status matters and is unknown: without
    // follow, because a link must not be entered; with follow and skip_dangling, because a missing
    // target is forgiven only for a link.
    bool look_at_entry = false;
    if (!follow) {
        if (undetermined(symlink_st))
            look_at_entry = true;
        else if (symlink_st.type() == file_type::symlink_file)
            return {};
    } else if (skip_dangling && undetermined(symlink_st)) {
        look_at_entry = true;
    }

    handle_wrapper h;
    bool have_status = false;
    system::error_code e;
    if (look_at_entry) {
        // Opened with the reparse point option, so this handle refers to the link and not to its
        // target.
        handle_wrapper itself;
        win32::NTSTATUS status = nt_create_file_at(itself, parent, name_of(), 0, level_access, share_all,
                                                   win32::FILE_OPEN, no_follow_options);
        // A denied open also ends here when skip_permission_denied is set.
        if (!win32::NT_SUCCESS(status) && (not_found_ntstatus(status) || denied(status))) return {};  // vanished
        // nt_create_file_at gives this status when the system call is not available; the path is
        // then used instead of the parent handle.
        if (status == win32::STATUS_NOT_IMPLEMENTED)
            symlink_st = symlink_status_impl(entry.path(), &e);
        else if (!win32::NT_SUCCESS(status))
            return from_ntstatus(status);
        else
            symlink_st = status_by_handle(itself.get(), entry.path(), &e);
        if (e) return e;
        bool const is_link = symlink_st.type() == file_type::symlink_file;
        if (is_link && !follow) return {};
        if (!undetermined(st) && st.type() != file_type::directory_file) return {};
        // For anything but a link, this handle already refers to what would be entered, so h takes
        // it over and the second open below is spared. A link to be followed leaves have_status
        // false and is opened again, this time through to its target.
        if (!is_link) {
            if (itself.holds()) {
                st = status_by_handle(itself.get(), entry.path(), &e);
                h.reset(itself.release());
            } else {
                st = symlink_st;  // by path: not a link, so its own status is the status
            }
            have_status = true;
        }
    } else if (!undetermined(st) && st.type() != file_type::directory_file) {
        return {};
    }

    bool const is_link = symlink_st.type() == file_type::symlink_file;
    if (!have_status) {
        win32::NTSTATUS status = nt_create_file_at(h, parent, name_of(), 0, level_access, share_all,
                                                   win32::FILE_OPEN, follow_options);
        if (status == win32::STATUS_NOT_IMPLEMENTED)
            st = detail::status(entry.path(), &e);
        else if (denied(status))
            return {};
        else if (!win32::NT_SUCCESS(status))
            e = from_ntstatus(status);
        else
            st = status_by_handle(h.get(), entry.path(), &e);
    }
    if (e) {
        // A dangling link: the link exists but opening its target reports a missing file. With
        // both options set, it is yielded like an entry that cannot be entered.
        if (is_link && follow && skip_dangling && e == std::errc::no_such_file_or_directory) return {};
        return e;
    }
    if (st.type() != file_type::directory_file) return {};
    // The depth is the stack size less one, and it must fit in an int. At depth INT_MAX one more
    // level would pass that limit, so the descent is refused before anything is pushed.
    if (imp.m_stack.size() - 1 >= static_cast<std::size_t>(INT_MAX)) {
        depth_limit = true;
        return generic_error_of(EOVERFLOW);
    }

    directory_iterator next;
    // The new level is built without skip_permission_denied, so that a refusal comes back in e and
    // is judged below, together with the other failures.
    directory_options const level_opts = opts & ~directory_options::skip_permission_denied;
    if (h.holds()) {
        if (is_link && is_open_level(imp, h.get())) return {};  // a cycle: yielded, not entered
        // The handle is lent while the level is being built. If that fails, h still owns it, which
        // is why the release waits for success.
        directory_iterator_params params{h.get(), true};
        directory_iterator_construct(next, entry.path(), level_opts, &params, &e);
        if (!e) h.release();  // the new level owns it, or closed it when empty
    } else {
        directory_iterator_construct(next, entry.path(), level_opts, nullptr, &e);
        // With no handle beforehand, the identity can be read only once the level is open. The
        // check must come before the push, since afterwards the new level would match itself.
        if (!e && next != directory_iterator() && is_link && is_open_level(imp, next.imp()->handle)) return {};
    }
    if (e) {
        if (skip_denied && e == std::errc::permission_denied) return {};
        return e;
    }
    // An empty directory is not pushed, so a pushed level stands on an entry.
    if (next == directory_iterator()) return {};
    imp.m_stack.push_back(std::move(next));
    result = descent::pushed;
    return {};
}

// Turns running out of memory into an error code, so that the increment applies its usual error
// options to it. The stack is still as it was before the attempt, so its top names the entry that
// failed.
system::error_code try_descend(recursive_dir_itr_imp& imp, descent& result, bool& depth_limit, path& failed) {
    system::error_code e;
    try {
        e = try_descend_entry(imp, result, depth_limit);
    } catch (std::bad_alloc const&) {
        e = generic_error_of(ENOMEM);
    }
    if (e) failed = imp.m_stack.back()->path();
    return e;
}

}  // namespace

// Leaves `it` untouched when the directory is empty or cannot be opened; it receives the new state
// only in the last step, when the first level is in place.
void recursive_directory_iterator_construct(recursive_directory_iterator& it, path const& p,
                                            directory_options opts, system::error_code* ec) {
    if (ec) ec->clear();
    directory_iterator first;
    directory_iterator_construct(first, p, opts, nullptr, ec);
    if ((ec && *ec) || first == directory_iterator()) return;
    // With ec, a failed allocation gives null and becomes ENOMEM; without ec, it throws.
    recursive_dir_itr_imp* imp = ec ? new (std::nothrow) recursive_dir_itr_imp : new recursive_dir_itr_imp;
    if (!imp) {
        *ec = generic_error_of(ENOMEM);
        return;
    }
    imp->m_options = opts;
    try {
        imp->m_stack.push_back(std::move(first));
    } catch (std::bad_alloc const&) {
        release(imp);
        if (!ec) throw;
        *ec = generic_error_of(ENOMEM);
        return;
    }
    it.reset(imp);
}

// Needs an iterator that is not at the end, since imp() is dereferenced unchecked. The iterator is
// brought to its final position before an error is reported, so a caller that catches the
// exception finds it at the end or, with pop_on_error, possibly on a later entry.
void recursive_directory_iterator_increment(recursive_directory_iterator& it, system::error_code* ec) {
    if (ec) ec->clear();
    recursive_dir_itr_imp& imp = *it.imp();
    system::error_code e;
    path failed;  // what could not be opened or read
    bool depth_limit = false;
    // no_push holds for one increment only: it is cleared as it is used.
    if (has(imp.m_options, directory_options::no_push)) {
        imp.m_options &= ~directory_options::no_push;
    } else {
        descent result = descent::not_entered;
        e = try_descend(imp, result, depth_limit, failed);
        // The pushed level already stands on its first entry; advancing now would skip that entry.
        if (!e && result == descent::pushed) return;
    }
    if (!e) e = advance(imp, failed);
    if (!e) {
        if (imp.m_stack.empty()) it.reset();
        return;
    }
    // The error: the iterator ends, or with pop_on_error moves on.
    if (!has(imp.m_options, directory_options::pop_on_error)) {
        it.reset();
    } else {
        bool stays = false;
        // At the depth limit the current directory itself is still readable, so the walk goes on
        // with the next sibling. Only if there is none, or reading it fails, is the level given
        // up.
        if (depth_limit) {
            system::error_code scratch;
            directory_iterator_increment(imp.m_stack.back(), &scratch);
            stays = !scratch && imp.m_stack.back() != directory_iterator();
        }
        if (!stays) pop_on_error(imp);
        if (imp.m_stack.empty()) it.reset();
    }
    if (ec) {
        *ec = e;
        return;
    }
    throw filesystem_error(increment_message, failed, e);
}

// Leaves the current level and moves the parent on, since the parent still stands on the directory
// just left. At depth 0 the stack becomes empty, the loop does not run and the iterator goes to
// the end.
void recursive_directory_iterator_pop(recursive_directory_iterator& it, system::error_code* ec) {
    if (ec) ec->clear();
    recursive_dir_itr_imp& imp = *it.imp();
    imp.m_stack.pop_back();
    system::error_code e;
    path failed;
    while (!imp.m_stack.empty()) {
        e = increment_level(imp.m_stack.back(), failed);
        if (e) break;
        if (imp.m_stack.back() != directory_iterator()) return;
        imp.m_stack.pop_back();
    }
    if (!e) {
        it.reset();
        return;
    }
    // The error is reported in both cases; the option only decides whether a parent level may
    // survive it.
    if (has(imp.m_options, directory_options::pop_on_error))
        pop_on_error(imp);
    else
        imp.m_stack.clear();
    if (imp.m_stack.empty()) it.reset();
    if (ec) {
        *ec = e;
        return;
    }
    throw filesystem_error(pop_message, failed, e);
}

}  // namespace quelm::filesystem::detail
