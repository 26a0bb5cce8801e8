#pragma once

// The status plumbing every operation shares. Internal to the library.

#include <quelm/filesystem/file_status.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/win32/bcrypt.hpp>
#include <quelm/win32/types.hpp>

#include "handle_wrapper.hpp"

namespace quelm::filesystem::detail {

file_status status_impl(path const& p, system::error_code* ec);
file_status symlink_status_impl(path const& p, system::error_code* ec);
// The status of an open file; `p` names it in messages and gives the
// extension for the permissions.
file_status status_by_handle(win32::HANDLE h, path const& p, system::error_code* ec);
// 0 after a reported failure.
win32::DWORD get_reparse_point_tag(win32::HANDLE h, path const& p, system::error_code* ec);
perms make_permissions(path const& p, win32::DWORD attributes);
// The type that attributes and a reparse tag give.
file_type type_from_attributes(win32::DWORD attributes, win32::DWORD tag) noexcept;
file_status process_status_failure(int err, path const& p, system::error_code* ec);
bool not_found_error(int err) noexcept;
// Opens `name` relative to the open directory `dir`; STATUS_NOT_IMPLEMENTED
// (and `out` untouched) without NtCreateFile. `information`, when given,
// receives what the open did (FILE_CREATED, FILE_OPENED, ...).
win32::NTSTATUS nt_create_file_at(handle_wrapper& out, win32::HANDLE dir, path const& name,
                                  win32::ULONG file_attributes, win32::ULONG access,
                                  win32::ULONG share, win32::ULONG disposition,
                                  win32::ULONG options, win32::ULONG_PTR* information = nullptr);

}  // namespace quelm::filesystem::detail
