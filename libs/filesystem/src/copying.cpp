// Copying files, and whatever a path names: files, links and trees.

#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>

#include "error_reporting.hpp"
#include "handle_wrapper.hpp"
#include "status.hpp"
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

// Which file a path names now, links followed: (volume, index).
struct identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known = false;
    bool operator==(identity const& o) const noexcept { return known && o.known && volume == o.volume && index == o.index; }
};

identity identify(path const& p) {
    identity id;
    handle_wrapper h(open_for_times(p));
    win32::BY_HANDLE_FILE_INFORMATION info;
    if (h.holds() && win32::GetFileInformationByHandle(h.get(), &info)) {
        id.volume = info.VolumeSerialNumber;
        id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.known = true;
    }
    return id;
}

// One directory being copied: the listing of the source and where its
// entries go.
struct copy_frame {
    directory_iterator listing;
    path to;
    identity source;
    identity target;
    bool fresh = false;  // `to` was made by this copy: none of its entries can exist yet
};

struct copy_walk {
    std::vector<std::unique_ptr<copy_frame>> stack;
};

// Copies one path as `copy` does; a directory to go into is pushed on the
// walk's stack instead of being entered. False when a failure was reported.
// `known` is the status of `from` (on the road the options pick) when the
// listing already told it; `fresh` says that `to` lies in a directory this
// copy made, so it need not be asked for (what appears there meanwhile
// still makes the creation fail).
bool copy_one(path const& from, path const& to, copy_options options, system::error_code* ec, copy_walk& walk,
              file_status const* known = nullptr, bool fresh = false) {
    constexpr copy_options link_road = copy_options::copy_symlinks | copy_options::skip_symlinks |
                                       copy_options::create_symlinks;
    constexpr copy_options target_link_road = copy_options::skip_symlinks | copy_options::create_symlinks;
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
            auto frame = std::make_unique<copy_frame>();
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
            frame->target = identify(to);
            if (frame->target == frame->source) return true;
            if (walk.stack.size() >= max_tree_depth) return fail(static_cast<int>(win32::ERROR_FILENAME_EXCED_RANGE));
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

}  // namespace

void copy(path const& from, path const& to, copy_options options, system::error_code* ec) {
    copy_walk walk;
    if (!copy_one(from, to, options, ec, walk)) return;
    copy_options const inner = options | copy_options::in_recursive_copy;
    while (!walk.stack.empty()) {
        copy_frame& top = *walk.stack.back();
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
        file_status const known = has(options, copy_options::copy_symlinks | copy_options::skip_symlinks |
                                                   copy_options::create_symlinks)
                                      ? top.listing->symlink_status(listed)
                                      : top.listing->status(listed);
        if (!copy_one(entry, joined(top.to, filename_of(entry)), inner, ec, walk,
                      listed || known.type() == file_type::status_error ? nullptr : &known, top.fresh))
            return;
        if (walk.stack.size() > depth) continue;  // entered: stepped past once copied
        directory_iterator_increment(top.listing, ec);
        if (ec && *ec) return;
    }
    if (ec) ec->clear();
}

}  // namespace quelm::filesystem::detail
