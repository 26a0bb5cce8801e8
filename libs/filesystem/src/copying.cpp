// Copying files, and whatever a path names: files, links and trees.

#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/links.hpp>

#include "directory_reading.hpp"
#include "entry_points.hpp"
#include "error_reporting.hpp"
#include "handle_wrapper.hpp"
#include "ntstatus.hpp"
#include "status.hpp"
#include "substitute_name.hpp"
#include "tree_walk.hpp"

namespace quelm::filesystem::detail {

namespace {

constexpr char const* copy_file_what = "quelm::filesystem::copy_file";
constexpr char const* copy_what = "quelm::filesystem::copy";
constexpr win32::DWORD share_all = 7;

bool has(copy_options set, copy_options bits) noexcept { return (set & bits) != copy_options::none; }

bool is_absolute(path const& p) {
    return path_algorithms::find_root_name_size(p) > 0 && path_algorithms::find_root_directory(p).size == 1;
}

path parent_of(path const& p) { return path(p.native().substr(0, path_algorithms::find_parent_path_size(p))); }
path filename_of(path const& p) {
    return path(p.native().substr(p.native().size() - path_algorithms::find_filename_v4_size(p)));
}
path joined(path const& directory, path const& name) {
    path r = directory;
    path_algorithms::append_v4(r, name.c_str(), name.c_str() + name.native().size());
    return r;
}

win32::HANDLE open_for_times(path const& p) {
    return win32::CreateFileW(p.c_str(), win32::FILE_READ_ATTRIBUTES | win32::FILE_READ_EA, share_all, nullptr,
                              win32::OPEN_EXISTING, win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::int64_t ticks(win32::FILETIME const& t) noexcept {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

win32::DWORD copy_file_progress(win32::LARGE_INTEGER, win32::LARGE_INTEGER, win32::LARGE_INTEGER stream_size,
                                win32::LARGE_INTEGER stream_transferred, win32::DWORD, win32::DWORD, win32::HANDLE,
                                win32::HANDLE destination, win32::LPVOID data) {
    if (stream_transferred.QuadPart == stream_size.QuadPart) {
        auto* flush_error = static_cast<win32::DWORD*>(data);
        if (!win32::FlushFileBuffers(destination) && *flush_error == 0)
            *flush_error = static_cast<win32::DWORD>(last_error_of_failure());
    }
    return win32::PROGRESS_CONTINUE;
}

bool copy_file(path const& from, path const& to, copy_options options, system::error_code* ec) {
    if (ec) ec->clear();
    bool fail_if_exists = true;
    if (has(options, copy_options::update_existing)) {
        handle_wrapper source(open_for_times(from));
        win32::FILETIME source_time{}, target_time{};
        if (!source.holds() || !win32::GetFileTime(source.get(), nullptr, nullptr, &source_time)) {
            emit_error(last_error_of_failure(), from, to, ec, copy_file_what);
            return false;
        }
        handle_wrapper target(open_for_times(to));
        if (target.holds()) {
            if (!win32::GetFileTime(target.get(), nullptr, nullptr, &target_time)) {
                emit_error(last_error_of_failure(), from, to, ec, copy_file_what);
                return false;
            }
            if (ticks(target_time) >= ticks(source_time)) return false;  // up to date
        }
        fail_if_exists = false;
    } else {
        fail_if_exists = !(has(options, copy_options::overwrite_existing) && !has(options, copy_options::skip_existing));
    }
    bool const flush = has(options, copy_options::synchronize_data | copy_options::synchronize);
    win32::DWORD flush_error = 0;
    if (win32::CopyFileExW(from.c_str(), to.c_str(), flush ? &copy_file_progress : nullptr,
                           flush ? &flush_error : nullptr, nullptr,
                           fail_if_exists ? win32::COPY_FILE_FAIL_IF_EXISTS : 0)) {
        if (flush_error) {
            emit_error(static_cast<int>(flush_error), from, to, ec, copy_file_what);
            return false;
        }
        return true;
    }
    int const e = last_error_of_failure();
    if ((e == static_cast<int>(win32::ERROR_FILE_EXISTS) || e == static_cast<int>(win32::ERROR_ALREADY_EXISTS)) &&
        has(options, copy_options::skip_existing))
        return false;
    emit_error(e, from, to, ec, copy_file_what);
    return false;
}

namespace {

constexpr copy_options link_road = copy_options::copy_symlinks | copy_options::skip_symlinks |
                                   copy_options::create_symlinks;
constexpr copy_options target_link_road = copy_options::skip_symlinks | copy_options::create_symlinks;

// Which file a handle or a path holds: (volume, index).
struct identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known = false;
    bool operator==(identity const& o) const noexcept { return known && o.known && volume == o.volume && index == o.index; }
};

identity identify(win32::HANDLE h) {
    identity id;
    win32::BY_HANDLE_FILE_INFORMATION info;
    if (h && h != win32::INVALID_HANDLE_VALUE && win32::GetFileInformationByHandle(h, &info)) {
        id.volume = info.VolumeSerialNumber;
        id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.known = true;
    }
    return id;
}

identity identify(path const& p) {
    handle_wrapper h(open_for_times(p));
    return identify(h.get());
}

// An entry of a level read out of its listing before the level let its
// handles go.
struct pending_entry {
    std::wstring name;
    file_type listed;
};

// One directory being copied: the source directory held open and listed,
// the target directory held open, every entry opened or made relative to
// them. The listing goes before the handle it reads. A level keeps only
// the names of its two directories in the level below (the first level:
// the paths given), and its listing names entries by those alone; full
// paths are made as needed. A level lets its handles go when descriptors
// run short (`released`): the rest of its listing is read out first
// (`pending`), and both directories are found again by their names in the
// level below, as the directories they were, when the walk comes back to it.
struct tree_frame {
    handle_wrapper source;
    handle_wrapper target;
    directory_iterator listing;
    path from;  // the source directory's name in the level below
    path to;    // the target directory's name there
    identity source_id;
    identity target_id;
    bool fresh = false;  // `target` was made by this copy: none of its entries can exist yet
    bool released = false;
    bool read_out = false;  // the entries come from `pending` from here on
    std::vector<pending_entry> pending;
    std::size_t next = 0;  // in `pending`
    // Already past the entry copied by the level above (a released level
    // always is).
    bool past_child = false;
};

struct tree_walk {
    copy_options options;  // with in_recursive_copy
    system::error_code* ec;
    std::vector<std::unique_ptr<tree_frame>> stack;
};

// The full path of level `k`'s source (or, with `target`, target)
// directory, with `name` appended when given.
path level_path(tree_walk const& walk, std::size_t k, bool target, path const* name = nullptr) {
    path full = target ? walk.stack[0]->to : walk.stack[0]->from;
    auto add = [&](path const& part) {
        path_algorithms::append_v4(full, part.c_str(), part.c_str() + part.native().size());
    };
    for (std::size_t i = 1; i <= k; ++i) add(target ? walk.stack[i]->to : walk.stack[i]->from);
    if (name) add(*name);
    return full;
}

enum class seen { no, own_output, cycle };

// Whether the directory `id` is one this copy is inside of already (a link
// cycle) or one it made (its own output): both are known before anything is
// made.
seen seen_before(tree_walk const& walk, identity const& id) noexcept {
    for (auto const& f : walk.stack) {
        if (f->target_id == id) return seen::own_output;
        if (f->source_id == id) return seen::cycle;
    }
    return seen::no;
}

// Pushes the directory `source` (open, listable) with its target `target`
// (open); false after a report.
bool push_frame(tree_walk& walk, handle_wrapper& source, identity const& source_id, path const& from,
                handle_wrapper& target, path const& to, bool fresh) {
    auto frame = std::make_unique<tree_frame>();
    frame->source_id = source_id;
    frame->target_id = identify(target.get());
    if (frame->target_id == frame->source_id) return true;  // onto itself: nothing to do
    frame->source.reset(source.release());
    frame->target.reset(target.release());
    bool const first = walk.stack.empty();
    frame->from = first ? from : filename_of(from);
    frame->to = first ? to : filename_of(to);
    frame->fresh = fresh;
    directory_iterator_params params{frame->source.get(), false};
    system::error_code e;
    directory_iterator_construct(frame->listing, frame->from, directory_options::none, &params, &e);
    if (e) {
        emit_error(e, from, walk.ec, "quelm::filesystem::directory_iterator::construct");
        return false;
    }
    walk.stack.push_back(std::move(frame));
    return true;
}

constexpr win32::ULONG open_options = win32::FILE_OPEN_FOR_BACKUP_INTENT | win32::FILE_SYNCHRONOUS_IO_NONALERT;
constexpr win32::DWORD data_read = win32::GENERIC_READ | win32::FILE_READ_ATTRIBUTES;

// Opens `name` in the open directory `dir`, the link itself with `no_follow`.
win32::NTSTATUS open_at(handle_wrapper& out, win32::HANDLE dir, path const& name, win32::DWORD access,
                        bool no_follow) {
    return nt_create_file_at(out, dir, name, 0, access, share_all, win32::FILE_OPEN,
                             open_options | (no_follow ? win32::FILE_OPEN_REPARSE_POINT : 0));
}

// The Windows error of a failed relative open or creation.
int open_error_of(win32::NTSTATUS status, bool creating) noexcept {
    if (creating && status == win32::STATUS_OBJECT_PATH_NOT_FOUND) return win32::ERROR_PATH_NOT_FOUND;
    if (status == win32::STATUS_OBJECT_NAME_COLLISION) return creating ? win32::ERROR_FILE_EXISTS
                                                                       : win32::ERROR_ALREADY_EXISTS;
    return translate_ntstatus(status);
}

// copy_file of the open source `source` to `name` in the open directory
// `dir` (`to` names it in reports). `fresh`: `dir` was made by this copy.
bool copy_file_at(tree_walk& walk, win32::HANDLE source, path const& from, win32::HANDLE dir, path const& name,
                  path to, bool fresh) {
    copy_options const options = walk.options;
    system::error_code* const ec = walk.ec;
    auto fail = [&](int e) {
        emit_error(e, from, to, ec, copy_file_what);
        return false;
    };
    handle_wrapper existing;
    handle_wrapper into;
    if (!fresh) {
        // The target as copy asks for it; a directory takes the file under
        // its own name.
        win32::NTSTATUS status = open_at(existing, dir, name, win32::FILE_READ_ATTRIBUTES,
                                         has(options, target_link_road));
        if (win32::NT_SUCCESS(status)) {
            system::error_code local;
            file_status const t = status_by_handle(existing.get(), to, &local);
            if (t.type() == file_type::status_error) {
                emit_error(local, from, to, ec, copy_what);
                return false;
            }
            if (t.type() == file_type::directory_file) {
                into.reset(existing.release());
                dir = into.get();
                to = joined(to, name);
                status = open_at(existing, dir, name, win32::FILE_READ_ATTRIBUTES, false);
                if (!win32::NT_SUCCESS(status) && !not_found_ntstatus(status))
                    return fail(open_error_of(status, false));
            }
        } else if (!not_found_ntstatus(status)) {
            emit_error(open_error_of(status, false), from, to, ec, copy_what);
            return false;
        }
    }
    bool fail_if_exists;
    if (has(options, copy_options::update_existing)) {
        win32::FILETIME source_time{}, target_time{};
        if (!win32::GetFileTime(source, nullptr, nullptr, &source_time)) return fail(last_error_of_failure());
        if (existing.holds()) {
            if (!win32::GetFileTime(existing.get(), nullptr, nullptr, &target_time))
                return fail(last_error_of_failure());
            if (ticks(target_time) >= ticks(source_time)) return true;  // up to date
        }
        fail_if_exists = false;
    } else {
        fail_if_exists = !(has(options, copy_options::overwrite_existing) && !has(options, copy_options::skip_existing));
    }
    existing.reset();
    handle_wrapper target;
    win32::ULONG_PTR done = 0;
    win32::NTSTATUS const status =
        nt_create_file_at(target, dir, name, win32::FILE_ATTRIBUTE_NORMAL, win32::GENERIC_WRITE, share_all,
                          fail_if_exists ? win32::FILE_CREATE : win32::FILE_OPEN_IF, open_options, &done);
    if (!win32::NT_SUCCESS(status)) {
        if (status == win32::STATUS_OBJECT_NAME_COLLISION && has(options, copy_options::skip_existing)) return true;
        return fail(open_error_of(status, true));
    }
    bool const flush = has(options, copy_options::synchronize_data | copy_options::synchronize);
    win32::DWORD flush_error = 0;
    if (!win32::copy_file_data(source, target.get(), flush ? &copy_file_progress : nullptr,
                               flush ? &flush_error : nullptr, nullptr)) {
        int const e = last_error_of_failure();
        // A partial copy this call made goes; the name is taken only while
        // it still leads to that copy.
        if (done == win32::FILE_CREATED) remove_by_handle(target.get(), remove_strategy_level.load(std::memory_order_relaxed));
        return fail(e);
    }
    if (flush_error) return fail(static_cast<int>(flush_error));
    return true;
}

// The link `link` (opened itself) made again as `name` in `dir`.
bool copy_link_at(tree_walk& walk, win32::HANDLE link, path const& from, win32::HANDLE dir, path const& name,
                  path const& to) {
    system::error_code* const ec = walk.ec;
    win32::DWORD tag = 0;
    std::wstring substitute;
    if (!win32::get_link_target(link, tag, substitute)) {
        emit_error(last_error_of_failure(), from, ec, "quelm::filesystem::read_symlink");
        return false;
    }
    if (tag != win32::IO_REPARSE_TAG_MOUNT_POINT && tag != win32::IO_REPARSE_TAG_SYMLINK) {
        emit_error(win32::ERROR_NOT_SUPPORTED, from, ec, "Unknown ReparseTag in quelm::filesystem::read_symlink");
        return false;
    }
    path const target(substitute_name_to_path(substitute));
    constexpr char const* what = "quelm::filesystem::create_symlink";
    if (!entry_points.create_symbolic_link_w) {
        emit_error(win32::ERROR_NOT_SUPPORTED, target, to, ec, what);
        return false;
    }
    if (!win32::create_symbolic_link_at(dir, name.c_str(), target.c_str(),
                                        win32::SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        emit_error(last_error_of_failure(), target, to, ec, what);
        return false;
    }
    return true;
}

// Copies the entry `from` of the top frame (`listed` what its listing saw),
// as copy does, everything relative to the frame's two directories; a
// directory to go into is pushed. False after a report.
bool copy_entry(tree_walk& walk, path const& from, file_type const listed) {
    tree_frame& top = *walk.stack.back();
    copy_options const options = walk.options;
    system::error_code* const ec = walk.ec;
    path const name = filename_of(from);
    path const to = level_path(walk, walk.stack.size() - 1, true, &name);
    auto fail = [&](int e) {
        emit_error(e, from, to, ec, copy_what);
        return false;
    };
    bool const links = has(options, link_road);
    // The listing tells what the entry was; the handle opened below tells
    // what it is, and only the handle is used.
    if (listed == file_type::reparse_file) return fail(win32::ERROR_NOT_SUPPORTED);
    // What would be skipped as listed needs no open (skipping it is harmless
    // whatever it became).
    if (listed == file_type::regular_file && has(options, copy_options::directories_only)) return true;
    if (links && listed == file_type::symlink_file && has(options, copy_options::skip_symlinks)) return true;
    handle_wrapper source;
    bool readable = !(links && listed == file_type::symlink_file);
    win32::NTSTATUS status = win32::STATUS_ACCESS_DENIED;
    file_status s;
    bool known = false;
    if (readable) {
        // Opened for data as what the listing saw, a file is known to be a
        // regular file (nothing else opens for data) and a directory to be
        // one without asking again.
        win32::ULONG const kind = listed == file_type::regular_file     ? win32::FILE_NON_DIRECTORY_FILE
                                  : listed == file_type::directory_file ? win32::FILE_DIRECTORY_FILE
                                                                        : 0;
        status = nt_create_file_at(source, top.source.get(), name, 0, data_read, share_all, win32::FILE_OPEN,
                                   open_options | kind | (links ? win32::FILE_OPEN_REPARSE_POINT : 0));
        if (kind != 0 && (status == win32::STATUS_FILE_IS_A_DIRECTORY || status == win32::STATUS_NOT_A_DIRECTORY))
            status = open_at(source, top.source.get(), name, data_read, links);  // changed meanwhile
        else if (win32::NT_SUCCESS(status) && kind != 0)
            s = file_status(listed), known = true;
        readable = win32::NT_SUCCESS(status);
    }
    if (status == win32::STATUS_ACCESS_DENIED)  // not for data: a link itself, a device, or unreadable
        status = open_at(source, top.source.get(), name, win32::FILE_READ_ATTRIBUTES, links);
    if (!win32::NT_SUCCESS(status)) return fail(open_error_of(status, false));
    system::error_code local;
    if (!known) s = status_by_handle(source.get(), from, &local);
    switch (s.type()) {
        case file_type::status_error:
            emit_error(local, from, to, ec, copy_what);
            return false;
        case file_type::symlink_file:
            if (has(options, copy_options::skip_symlinks)) return true;
            if (has(options, copy_options::copy_symlinks))
                return copy_link_at(walk, source.get(), from, top.target.get(), name, to);
            return fail(win32::ERROR_NOT_SUPPORTED);
        case file_type::regular_file:
            if (has(options, copy_options::directories_only)) return true;
            if (has(options, copy_options::create_symlinks | copy_options::create_hard_links)) {
                if (has(options, copy_options::create_symlinks)) {
                    // Never reached from a tree (a directory refuses
                    // create_symlinks before it is entered): the link's
                    // text is made of the paths.
                    create_symlink(from, to, ec);
                    return !(ec && *ec);
                }
                if (!entry_points.create_hard_link_w) {
                    emit_error(win32::ERROR_NOT_SUPPORTED, from, to, ec, "quelm::filesystem::create_hard_link");
                    return false;
                }
                if (!win32::create_hard_link_at(top.target.get(), name.c_str(), top.source.get(), name.c_str())) {
                    emit_error(last_error_of_failure(), from, to, ec, "quelm::filesystem::create_hard_link");
                    return false;
                }
                return true;
            }
            if (!readable) return fail(win32::ERROR_ACCESS_DENIED);
            return copy_file_at(walk, source.get(), from, top.target.get(), name, to, top.fresh);
        case file_type::directory_file: {
            if (has(options, copy_options::create_symlinks)) {
                emit_error(system::error_code(static_cast<int>(std::errc::is_a_directory), system::generic_category()),
                           from, to, ec, copy_what);
                return false;
            }
            identity const source_id = identify(source.get());
            switch (seen_before(walk, source_id)) {
                case seen::own_output: return true;
                case seen::cycle: return fail(win32::ERROR_CANT_RESOLVE_FILENAME);
                case seen::no: break;
            }
            if (!readable) return fail(win32::ERROR_ACCESS_DENIED);
            handle_wrapper target;
            bool made = false;
            if (!top.fresh) {
                status = open_at(target, top.target.get(), name, win32::FILE_READ_ATTRIBUTES,
                                 has(options, target_link_road));
                if (!win32::NT_SUCCESS(status) && !not_found_ntstatus(status)) return fail(open_error_of(status, false));
            }
            if (!target.holds()) {
                target.reset(win32::create_directory_at(top.target.get(), name.c_str(), source.get()));
                if (!target.holds()) {
                    emit_error(last_error_of_failure(), to, ec, "quelm::filesystem::create_directory");
                    return false;
                }
                made = true;
            }
            // Inside a tree the options are never empty: only `recursive`
            // goes further down.
            if (!has(options, copy_options::recursive)) return true;
            return push_frame(walk, source, source_id, from, target, to, made);
        }
        default: return fail(win32::ERROR_NOT_SUPPORTED);
    }
}

// The walk by full paths, for systems without relative opens: a directory
// swapped for a link meanwhile is followed.
struct path_frame {
    directory_iterator listing;
    path to;
    identity source;
    identity target;
    bool fresh = false;
};

struct path_walk {
    std::vector<std::unique_ptr<path_frame>> stack;
};

// Copies one path as `copy` does, by its full path; a directory to go into
// is pushed on `walk`'s stack (by path) or, with `tree` given, opened and
// pushed on the tree's. `known` is the status of `from` (on the road the
// options pick) when the listing already told it; `fresh` says that `to`
// lies in a directory this copy made, so it need not be asked for.
bool copy_one(path const& from, path const& to, copy_options options, system::error_code* ec, path_walk& walk,
              tree_walk* tree, file_status const* known = nullptr, bool fresh = false) {
    if (ec) ec->clear();
    file_status const s = known                     ? *known
                          : has(options, link_road) ? symlink_status_impl(from, ec)
                                                    : status_impl(from, ec);
    if (ec && *ec) return false;
    auto fail = [&](int e) {
        emit_error(e, from, to, ec, copy_what);
        return false;
    };
    auto ok = [&] { return !(ec && *ec); };
    switch (s.type()) {
        case file_type::status_error:
        case file_type::file_not_found: return fail(static_cast<int>(win32::ERROR_FILE_NOT_FOUND));
        case file_type::symlink_file:
            if (has(options, copy_options::skip_symlinks)) return true;
            if (has(options, copy_options::copy_symlinks)) {
                copy_symlink(from, to, ec);
                return ok();
            }
            return fail(static_cast<int>(win32::ERROR_NOT_SUPPORTED));
        case file_type::regular_file: {
            if (has(options, copy_options::directories_only)) return true;
            if (has(options, copy_options::create_symlinks)) {
                path target = from;
                if (!is_absolute(from)) {
                    path const cur = current_path(ec);
                    if (!ok()) return false;
                    path const from_dir = absolute_v4(parent_of(from), cur, ec);
                    if (!ok()) return false;
                    path to_dir = parent_of(to);
                    if (!is_absolute(to_dir)) {
                        to_dir = absolute_v4(to_dir, cur, ec);
                        if (!ok()) return false;
                    }
                    path const rel = relative(from_dir, to_dir, ec);
                    if (!ok()) return false;
                    target = path_algorithms::compare_v4(rel, dot_path()) == 0 ? filename_of(from)
                                                                               : joined(rel, filename_of(from));
                }
                create_symlink(target, to, ec);
                return ok();
            }
            if (has(options, copy_options::create_hard_links)) {
                create_hard_link(from, to, ec);
                return ok();
            }
            system::error_code local;
            file_status const t = fresh                             ? file_status(file_type::file_not_found)
                                  : has(options, target_link_road) ? symlink_status_impl(to, &local)
                                                                   : status_impl(to, &local);
            if (t.type() == file_type::status_error) {
                emit_error(local, from, to, ec, copy_what);
                return false;
            }
            copy_file(from, t.type() == file_type::directory_file ? joined(to, filename_of(from)) : to, options, ec);
            return ok();
        }
        case file_type::directory_file: {
            if (has(options, copy_options::create_symlinks)) {
                emit_error(system::error_code(static_cast<int>(std::errc::is_a_directory), system::generic_category()),
                           from, to, ec, copy_what);
                return false;
            }
            // A directory met again on its own branch (through a link) would
            // be copied forever; one that is an output of this copy would be
            // copied into itself. Both are known before anything is made.
            auto frame = std::make_unique<path_frame>();
            frame->source = identify(from);
            for (auto const& f : walk.stack) {
                if (f->target == frame->source) return true;
                if (f->source == frame->source)
                    return fail(static_cast<int>(win32::ERROR_CANT_RESOLVE_FILENAME));
            }
            system::error_code local;
            bool const link_road_target = has(options, target_link_road);
            file_status const t = fresh              ? file_status(file_type::file_not_found)
                                  : link_road_target ? symlink_status_impl(to, &local)
                                                     : status_impl(to, &local);
            if (t.type() == file_type::status_error) {
                emit_error(local, from, to, ec, copy_what);
                return false;
            }
            bool enter;
            bool made = false;
            if (t.type() == file_type::file_not_found) {
                made = create_directory(to, &from, ec);
                if (!ok()) return false;
                enter = has(options, copy_options::recursive) || options == copy_options::none;
            } else if (link_road_target) {
                enter = has(options, copy_options::recursive);
            } else {
                enter = has(options, copy_options::recursive) || options == copy_options::none;
            }
            if (!enter) return true;
            if (tree) {
                // The top of a tree walked by handles: both directories are
                // opened here once, by their paths, and never looked up again.
                win32::DWORD const no_follow = has(options, link_road) ? win32::FILE_FLAG_OPEN_REPARSE_POINT : 0;
                handle_wrapper source(win32::CreateFileW(from.c_str(), data_read, share_all, nullptr,
                                                         win32::OPEN_EXISTING,
                                                         win32::FILE_FLAG_BACKUP_SEMANTICS | no_follow, nullptr));
                if (!source.holds()) return fail(last_error_of_failure());
                // A directory this copy just made is taken only as made, never
                // through a link that replaced it.
                handle_wrapper target(win32::CreateFileW(
                    to.c_str(), win32::FILE_READ_ATTRIBUTES, share_all, nullptr, win32::OPEN_EXISTING,
                    win32::FILE_FLAG_BACKUP_SEMANTICS | (made ? win32::FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
                if (!target.holds()) return fail(last_error_of_failure());
                return push_frame(*tree, source, identify(source.get()), from, target, to, made);
            }
            frame->target = identify(to);
            if (frame->target == frame->source) return true;
            frame->to = to;
            frame->fresh = made;
            directory_iterator_construct(frame->listing, from, directory_options::none, nullptr, ec);
            if (!ok()) return false;
            walk.stack.push_back(std::move(frame));
            return true;
        }
        default: return fail(static_cast<int>(win32::ERROR_NOT_SUPPORTED));
    }
}

void copy_by_path(path_walk& walk, copy_options options, system::error_code* ec) {
    copy_options const inner = options | copy_options::in_recursive_copy;
    while (!walk.stack.empty()) {
        path_frame& top = *walk.stack.back();
        if (top.listing == directory_iterator()) {
            walk.stack.pop_back();
            if (walk.stack.empty()) break;
            directory_iterator_increment(walk.stack.back()->listing, ec);
            if (ec && *ec) return;
            continue;
        }
        path const entry = top.listing->path();
        std::size_t const depth = walk.stack.size();
        system::error_code listed;
        file_status const known = has(options, link_road) ? top.listing->symlink_status(listed)
                                                          : top.listing->status(listed);
        if (!copy_one(entry, joined(top.to, filename_of(entry)), inner, ec, walk, nullptr,
                      listed || known.type() == file_type::status_error ? nullptr : &known, top.fresh))
            return;
        if (walk.stack.size() > depth) continue;  // entered: stepped past once copied
        directory_iterator_increment(top.listing, ec);
        if (ec && *ec) return;
    }
    if (ec) ec->clear();
}

}  // namespace

namespace {

// Reads the rest of the frame's listing out and lets its handles go; false
// when the listing fails (nothing is released then).
bool release_frame(tree_frame& f) {
    if (f.read_out) {
        if (!f.past_child) ++f.next;
        f.past_child = true;
        f.source.reset();
        f.target.reset();
        f.released = true;
        return true;
    }
    system::error_code e;
    std::vector<pending_entry> rest;
    directory_iterator listing = f.listing;
    directory_iterator_increment(listing, &e);  // past the entry being copied
    while (!e && listing != directory_iterator()) {
        rest.push_back({listing->path().filename().native(), directory_entry_access::symlink_status(*listing).type()});
        directory_iterator_increment(listing, &e);
    }
    if (e) return false;
    f.listing = directory_iterator();
    f.source.reset();
    f.target.reset();
    f.pending = std::move(rest);
    f.next = 0;
    f.read_out = true;
    f.past_child = true;
    f.released = true;
    return true;
}

// When descriptors run short the levels from the second up to `below` (not
// included) let their handles go, but for anchors every `spacing` levels
// (which thin out when that frees nothing); false when nothing could be
// freed.
bool release_levels(tree_walk& walk, std::size_t& spacing, std::size_t below) {
    for (;;) {
        bool any = false;
        for (std::size_t i = 1; i < below; ++i) {
            tree_frame& f = *walk.stack[i];
            if (!f.released && i % spacing != 0 && release_frame(f)) any = true;
        }
        if (any) return true;
        if (spacing >= below) return false;
        spacing *= 2;
    }
}

bool too_many_open_files(system::error_code const& e) noexcept {
    return e.value() == static_cast<int>(win32::ERROR_TOO_MANY_OPEN_FILES) && e.category() == system::system_category();
}

// Finds the released top level again, with the released levels below it, by
// their names from the nearest level still held: each directory is opened
// relative to the one below it and must be the directory it was. False after
// a report (a directory that left the tree meanwhile is an error: what was
// copied stays).
bool reacquire_top(tree_walk& walk, copy_options options, std::size_t& spacing) {
    std::size_t const top = walk.stack.size() - 1;
    std::size_t held = top;
    while (walk.stack[held]->released) --held;  // the first level is never released
    std::size_t const first_found = held + 1;
    bool const links = has(options, link_road);
    for (std::size_t k = first_found; k <= top; ++k) {
        tree_frame& below = *walk.stack[k - 1];
        tree_frame& f = *walk.stack[k];
        path const& source_name = f.from;
        path const& target_name = f.to;
        handle_wrapper source, target;
        auto open_both = [&] {
            win32::NTSTATUS status = open_at(source, below.source.get(), source_name, data_read, links);
            if (win32::NT_SUCCESS(status))
                status = open_at(target, below.target.get(), target_name, win32::FILE_READ_ATTRIBUTES, true);
            return status;
        };
        win32::NTSTATUS status = open_both();
        if (status == win32::STATUS_TOO_MANY_OPENED_FILES) {
            // Let go of the levels found so far but the last, then of levels
            // further down.
            for (std::size_t j = first_found; j + 1 < k; ++j) release_frame(*walk.stack[j]);
            source.reset();
            status = open_both();
            while (status == win32::STATUS_TOO_MANY_OPENED_FILES && release_levels(walk, spacing, first_found - 1)) {
                source.reset();
                status = open_both();
            }
        }
        int error = 0;
        if (!win32::NT_SUCCESS(status))
            error = not_found_ntstatus(status) ? static_cast<int>(win32::ERROR_PATH_NOT_FOUND) : open_error_of(status, false);
        else if (!(identify(source.get()) == f.source_id) || !(identify(target.get()) == f.target_id))
            error = static_cast<int>(win32::ERROR_PATH_NOT_FOUND);  // another directory by that name now
        if (error) {
            emit_error(error, level_path(walk, k, false), level_path(walk, k, true), walk.ec, copy_what);
            return false;
        }
        f.source.reset(source.release());
        f.target.reset(target.release());
        f.released = false;
    }
    return true;
}

// Moves level `k` past its current entry; false after a report.
bool step(tree_walk& walk, std::size_t k) {
    tree_frame& f = *walk.stack[k];
    if (f.read_out) {
        ++f.next;
        return true;
    }
    path directory;
    system::error_code const e = increment_level(f.listing, directory);
    if (!e) return true;
    emit_error(e, level_path(walk, k, false), walk.ec, "quelm::filesystem::directory_iterator::operator++");
    return false;
}

}  // namespace

// A tree is walked with an explicit stack of directory pairs, each entry
// opened or made relative to its pair's handles: no name is looked up through
// a path that another process could redirect meanwhile, and the depth costs
// no call stack. Where descriptors run short, levels let their handles go
// and are found again by their names as the directories they were.
void copy(path const& from, path const& to, copy_options options, system::error_code* ec) {
    path_walk by_path;
    bool const relative_opens = entry_points.nt_create_file != nullptr;
    tree_walk tree{options | copy_options::in_recursive_copy, ec, {}};
    if (!copy_one(from, to, options, ec, by_path, relative_opens ? &tree : nullptr)) return;
    if (!relative_opens) return copy_by_path(by_path, options, ec);
    std::size_t spacing = 64;  // of the levels held when descriptors run short
    while (!tree.stack.empty()) {
        if (tree.stack.back()->released) {
            if (!reacquire_top(tree, options, spacing)) return;
            continue;
        }
        tree_frame& top = *tree.stack.back();
        bool const at_end = top.read_out ? top.next == top.pending.size() : top.listing == directory_iterator();
        if (at_end) {
            tree.stack.pop_back();
            if (tree.stack.empty()) break;
            tree_frame& parent = *tree.stack.back();
            if (parent.past_child) {
                parent.past_child = false;
                continue;
            }
            if (!step(tree, tree.stack.size() - 1)) return;
            continue;
        }
        path const name = top.read_out ? path(top.pending[top.next].name) : top.listing->path().filename();
        path const entry = level_path(tree, tree.stack.size() - 1, false, &name);
        file_type const listed = top.read_out ? top.pending[top.next].listed
                                              : directory_entry_access::symlink_status(*top.listing).type();
        std::size_t const depth = tree.stack.size();
        for (;;) {
            if (ec) {
                if (copy_entry(tree, entry, listed)) break;
                if (!too_many_open_files(*ec) || !release_levels(tree, spacing, tree.stack.size() - 1)) return;
                ec->clear();
            } else {
                try {
                    if (copy_entry(tree, entry, listed)) break;
                    return;
                } catch (filesystem_error const& e) {
                    if (!too_many_open_files(e.code()) || !release_levels(tree, spacing, tree.stack.size() - 1))
                        throw;
                }
            }
        }
        if (tree.stack.size() > depth) continue;  // entered: stepped past once copied
        if (!step(tree, tree.stack.size() - 1)) return;
    }
    if (ec) ec->clear();
}

}  // namespace quelm::filesystem::detail
