/*
 * Creates symbolic and hard links, reads the target of a link, and copies a link by doing both in
 * turn. The creating calls go through entry_points, whose pointers may be null; that is reported
 * as ERROR_NOT_SUPPORTED. Both creating and reading report through emit_error.
 */
#include <string>

#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/links.hpp>

#include "entry_points.hpp"
#include "error_reporting.hpp"
#include "handle_wrapper.hpp"
#include "substitute_name.hpp"

namespace quelm::filesystem::detail {

namespace {

constexpr win32::DWORD share_all = 7;

int last_error() noexcept { return static_cast<int>(win32::GetLastError()); }

void create_link(path const& target, path const& link, win32::DWORD flags, system::error_code* ec,
                 char const* message) {
    if (ec) ec->clear();
    auto create = entry_points.create_symbolic_link_w;
    if (!create) {
        emit_error(win32::ERROR_NOT_SUPPORTED, target, link, ec, message);
        return;
    }
    // The Windows call takes the new link's name first, the reverse of this function's own order.
    // The hard link call below does the same.
    if (!create(link.c_str(), target.c_str(), flags)) emit_error(last_error(), target, link, ec, message);
}

}  // namespace

void create_symlink(path const& target, path const& link, system::error_code* ec) {
    create_link(target, link, win32::SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, ec,
                "quelm::filesystem::create_symlink");
}

void create_directory_symlink(path const& target, path const& link, system::error_code* ec) {
    // Windows keeps file and directory symlinks apart, and the kind is fixed at creation. The
    // target is not looked at here, so the caller must pick the right function.
    create_link(target, link,
                win32::SYMBOLIC_LINK_FLAG_DIRECTORY | win32::SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, ec,
                "quelm::filesystem::create_directory_symlink");
}

void create_hard_link(path const& target, path const& link, system::error_code* ec) {
    if (ec) ec->clear();
    char const* const message = "quelm::filesystem::create_hard_link";
    auto create = entry_points.create_hard_link_w;
    if (!create) {
        emit_error(win32::ERROR_NOT_SUPPORTED, target, link, ec, message);
        return;
    }
    if (!create(link.c_str(), target.c_str(), nullptr)) emit_error(last_error(), target, link, ec, message);
}

path read_symlink(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    char const* const message = "quelm::filesystem::read_symlink";
    // Opening the reparse point itself is essential: without that flag the open would follow the
    // link and reach the target instead. Backup semantics allows for links that are directories.
    handle_wrapper h(win32::CreateFileW(
        p.c_str(), win32::FILE_READ_ATTRIBUTES, share_all, nullptr, win32::OPEN_EXISTING,
        win32::FILE_FLAG_BACKUP_SEMANTICS | win32::FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.holds()) {
        emit_error(last_error(), p, ec, message);
        return path();
    }
    win32::DWORD tag = 0;
    std::wstring substitute;
    if (!win32::get_link_target(h.get(), tag, substitute)) {
        emit_error(last_error(), p, ec, message);
        return path();
    }
    // Other kinds of reparse point exist that are not links, so only symlinks and mount points
    // (junctions) yield a path.
    if (tag != win32::IO_REPARSE_TAG_MOUNT_POINT && tag != win32::IO_REPARSE_TAG_SYMLINK) {
        emit_error(win32::ERROR_NOT_SUPPORTED, p, ec, "Unknown ReparseTag in quelm::filesystem::read_symlink");
        return path();
    }
    return path(substitute_name_to_path(substitute));
}

void copy_symlink(path const& existing, path const& link, system::error_code* ec) {
    path target = read_symlink(existing, ec);
    // With a null ec a failed read has already thrown. With ec set, going on would create a link
    // to an empty path, and create_link would clear the read's error.
    if (ec && *ec) return;
    create_symlink(target, link, ec);
}

}  // namespace quelm::filesystem::detail
