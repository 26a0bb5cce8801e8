/*
 * Finds the type and permissions of files, changes the read-only attribute, and opens files
 * relative to a directory handle. A status query starts with the entry itself, by name where the
 * system offers that and otherwise through a handle, and goes on to the target only if the entry
 * is a link. Attributes and reparse tag are turned into a type and permissions by shared helpers,
 * which also serve directory listings through entry_statuses. Most query failures pass through
 * process_status_failure, which decides between a status that says not found and a real error.
 */
#include "status.hpp"

#include <quelm/filesystem/exception.hpp>
#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/links.hpp>

#include "entry_points.hpp"
#include "directory_reading.hpp"
#include "error_reporting.hpp"

namespace quelm::filesystem::detail {

namespace {

// Sharing everything lets other programs read, write, rename or delete the file while its status
// is being read.
constexpr win32::DWORD share_all =
    win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE | win32::FILE_SHARE_DELETE;
constexpr win32::DWORD attribute_access = win32::FILE_READ_ATTRIBUTES | win32::FILE_READ_EA;

win32::HANDLE open_for_status(path const& p, win32::DWORD flags) noexcept {
    return win32::CreateFileW(p.c_str(), attribute_access, share_all, nullptr, win32::OPEN_EXISTING,
                              flags, nullptr);
}

// Only A to Z change, so the result does not depend on the locale.
wchar_t lower_ascii(wchar_t c) noexcept { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

// Reads exactly four characters and looks for no terminator, so the caller must have checked the
// length.
bool is_executable_extension(wchar_t const* e) noexcept {
    static wchar_t const* const known[] = {L".exe", L".com", L".bat", L".cmd"};
    for (wchar_t const* k : known) {
        bool same = true;
        for (int i = 0; i < 4; ++i) same = same && lower_ascii(e[i]) == k[i];
        if (same) return true;
    }
    return false;
}

}  // namespace

// Errors taken to mean that the path names nothing that exists. Malformed names and unreachable
// drives or shares count too, so asking about them gives file_not_found and no exception.
bool not_found_error(int err) noexcept {
    switch (err) {
        case 2:    // ERROR_FILE_NOT_FOUND
        case 3:    // ERROR_PATH_NOT_FOUND
        case 15:   // ERROR_INVALID_DRIVE
        case 21:   // ERROR_NOT_READY
        case 53:   // ERROR_BAD_NETPATH
        case 67:   // ERROR_BAD_NET_NAME
        case 87:   // ERROR_INVALID_PARAMETER
        case 123:  // ERROR_INVALID_NAME
        case 161:  // ERROR_BAD_PATHNAME
            return true;
        default: return false;
    }
}

// Sets ec for every failure, even where the returned status says not found, so a caller with ec
// that accepts missing files must look at the type as well. Without ec, a missing file and a
// sharing violation are still returned as a status, and only the remaining errors throw.
file_status process_status_failure(int err, path const& p, system::error_code* ec) {
    if (ec) *ec = system::error_code(err, system::system_category());
    if (not_found_error(err)) return file_status(file_type::file_not_found, perms::no_perms);
    // The file exists but is held by someone else, so neither its type nor its permissions can be
    // told.
    if (err == 32) return file_status(file_type::type_unknown, perms::perms_not_known);  // sharing violation
    if (ec) return file_status(file_type::status_error, perms::perms_not_known);
    throw filesystem_error("quelm::filesystem::status", p,
                           system::error_code(err, system::system_category()));
}

namespace {

// Permissions are derived from the read-only attribute and the extension alone: a read-only
// run.EXE gets all_read and all_exe. The size test must come before the extension is read, because
// that read takes four characters.
perms permissions_for(win32::DWORD attributes, wchar_t const* extension, std::size_t size) noexcept {
    perms result = (attributes & win32::FILE_ATTRIBUTE_READONLY) ? perms::all_read
                                                                 : perms::all_read | perms::all_write;
    if (size == 4 && is_executable_extension(extension)) result |= perms::all_exe;
    return result;
}

}  // namespace

perms make_permissions(path const& p, win32::DWORD attributes) {
    std::size_t const n = path_algorithms::find_extension_v4_size(p);
    // The extension is the last n characters of the path: for run.bat, n is 4 and the pointer
    // lands at index 3.
    return permissions_for(attributes, p.native().data() + p.native().size() - n, n);
}

// Fills both statuses from what a directory listing supplies, without opening the file. What the
// listing cannot tell is left as status_error, to be looked up when it is needed.
void entry_statuses(std::wstring_view name, win32::DWORD attributes, win32::DWORD tag, bool with_tag,
                    file_status& st, file_status& symlink_st) {
    // The v4 extension of a plain name: from its last dot, unless that dot
    // begins the name.
    std::size_t dot = name.rfind(L'.');
    // For run.exe the dot is at 3 and the size is 7, giving 4; for .exe the dot is at 0 and the
    // length is 0, so it does not count as executable.
    std::size_t const extension = dot == std::wstring_view::npos || dot == 0 ? 0 : name.size() - dot;
    perms const p = permissions_for(attributes, name.data() + name.size() - extension, extension);
    // Without a reparse point there is no link to follow, so the entry and its target are the
    // same.
    if (!(attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT)) {
        st = symlink_st = file_status(type_from_attributes(attributes, 0), p);
        return;
    }
    // The attributes describe the reparse point and not what it leads to, so the target stays
    // undetermined. Without a tag, even the kind of reparse point is unknown.
    st = file_status(file_type::status_error, perms::perms_not_known);
    symlink_st = with_tag ? file_status(type_from_attributes(attributes, tag), p) : st;
}

// The tag counts only when the reparse attribute is set. Mount points are treated as links,
// deduplicated files as ordinary files, and the remaining tags as reparse_file.
file_type type_from_attributes(win32::DWORD attributes, win32::DWORD tag) noexcept {
    if (!(attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT))
        return (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) ? file_type::directory_file
                                                              : file_type::regular_file;
    switch (tag) {
        case win32::IO_REPARSE_TAG_DEDUP: return file_type::regular_file;
        case win32::IO_REPARSE_TAG_SYMLINK:
        case win32::IO_REPARSE_TAG_MOUNT_POINT: return file_type::symlink_file;
        default: return file_type::reparse_file;
    }
}

// Returns 0 on failure, and status_by_handle relies on that to recognise it.
win32::DWORD get_reparse_point_tag(win32::HANDLE h, path const& p, system::error_code* ec) {
    win32::DWORD tag = 0;
    if (!win32::get_reparse_tag(h, tag)) {
        emit_error(static_cast<int>(win32::GetLastError()), p, ec, "Failed to query reparse point");
        return 0;
    }
    return tag;
}

file_status status_by_handle(win32::HANDLE h, path const& p, system::error_code* ec) {
    // This query gives attributes and tag in one call. The older one further down gives only the
    // attributes, so a reparse point needs a second query for its tag.
    if (auto query = entry_points.get_file_information_by_handle_ex) {
        win32::FILE_ATTRIBUTE_TAG_INFO info{};
        if (query(h, win32::FileAttributeTagInfo, &info, sizeof info))
            return file_status(type_from_attributes(info.FileAttributes, info.ReparseTag),
                               make_permissions(p, info.FileAttributes));
        win32::DWORD const err = win32::GetLastError();
        // These two errors mean that this kind of query is not served here, so the older call is
        // tried; other errors are final.
        if (err != win32::ERROR_INVALID_PARAMETER && err != win32::ERROR_NOT_SUPPORTED)
            return process_status_failure(static_cast<int>(err), p, ec);
    }
    win32::BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::GetFileInformationByHandle(h, &info))
        return process_status_failure(static_cast<int>(win32::GetLastError()), p, ec);
    win32::DWORD tag = 0;
    if (info.dwFileAttributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) {
        tag = get_reparse_point_tag(h, p, ec);
        // The failure has been reported already, so only the status remains to be returned.
        if (tag == 0) return file_status(file_type::status_error, perms::perms_not_known);
    }
    return file_status(type_from_attributes(info.dwFileAttributes, tag),
                       make_permissions(p, info.dwFileAttributes));
}

file_status symlink_status_impl(path const& p, system::error_code* ec) {
    // Where the system answers for a name without a handle, one look does:
    // the entry itself, as the open below would give it.
    if (auto by_name = entry_points.get_file_information_by_name) {
        win32::FILE_STAT_INFORMATION info;
        if (by_name(p.c_str(), win32::FileStatByNameInfo, &info, sizeof info))
            return file_status(type_from_attributes(info.FileAttributes, info.ReparseTag),
                               make_permissions(p, info.FileAttributes));
        win32::DWORD const err = win32::GetLastError();
        // Denied, or not served by this file system: the road by handle.
        if (err != win32::ERROR_ACCESS_DENIED && err != win32::ERROR_INVALID_PARAMETER &&
            err != win32::ERROR_NOT_SUPPORTED)
            return process_status_failure(static_cast<int>(err), p, ec);
    }
    // Backup semantics are needed to open a directory at all; the reparse flag keeps the open on
    // the link itself.
    handle_wrapper h(open_for_status(
        p, win32::FILE_FLAG_BACKUP_SEMANTICS | win32::FILE_FLAG_OPEN_REPARSE_POINT));
    if (h.holds()) return status_by_handle(h.get(), p, ec);
    win32::DWORD const err = win32::GetLastError();
    if (err != win32::ERROR_ACCESS_DENIED) return process_status_failure(static_cast<int>(err), p, ec);
    // Attributes may still be readable by name when the open is denied. They carry no reparse tag,
    // so for a reparse point the kind stays unknown and the denial is reported after all.
    win32::DWORD const attributes = win32::GetFileAttributesW(p.c_str());
    if (attributes == win32::INVALID_FILE_ATTRIBUTES)
        return process_status_failure(static_cast<int>(win32::GetLastError()), p, ec);
    if (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT)
        return process_status_failure(win32::ERROR_ACCESS_DENIED, p, ec);
    return file_status(type_from_attributes(attributes, 0), make_permissions(p, attributes));
}

// Follows a link by opening the path a second time without the reparse flag. Anything else,
// including a missing file or another kind of reparse point, is answered by the first look. A link
// whose target is missing gives file_not_found.
file_status status_impl(path const& p, system::error_code* ec) {
    file_status s = symlink_status_impl(p, ec);
    if (s.type() != file_type::symlink_file) return s;
    handle_wrapper h(open_for_status(p, win32::FILE_FLAG_BACKUP_SEMANTICS));
    if (!h.holds()) return process_status_failure(static_cast<int>(win32::GetLastError()), p, ec);
    return status_by_handle(h.get(), p, ec);
}

file_status status(path const& p, system::error_code* ec) {
    // The functions below write ec only on failure, so an old error would otherwise survive a
    // success.
    if (ec) ec->clear();
    return status_impl(p, ec);
}

file_status symlink_status(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    return symlink_status_impl(p, ec);
}

// Maps the whole permission set onto the one read-only attribute. Adding any write bit clears it
// and removing any write bit sets it; with neither flag, the presence of a write bit decides, so
// plain all_read makes the file read-only.
void permissions(path const& p, perms prms, system::error_code* ec) {
    bool const add = (prms & perms::add_perms) != perms::no_perms;
    bool const remove = (prms & perms::remove_perms) != perms::no_perms;
    bool const any_write = (prms & perms::all_write) != perms::no_perms;
    if (add && remove) return;
    if (ec) ec->clear();
    // Adding or removing bits other than write has no counterpart in the attribute, so the file is
    // not touched.
    if ((add || remove) && !any_write) return;
    // A failed attribute call is a failure even when it left no error
    // number: report access denied rather than a success.
    auto failure = [] {
        win32::DWORD const err = win32::GetLastError();
        return static_cast<int>(err != 0 ? err : win32::ERROR_ACCESS_DENIED);
    };
    win32::DWORD attributes = win32::GetFileAttributesW(p.c_str());
    if (attributes == win32::INVALID_FILE_ATTRIBUTES) {
        emit_error(failure(), p, ec, "quelm::filesystem::permissions");
        return;
    }
    if (add)
        attributes &= ~win32::FILE_ATTRIBUTE_READONLY;
    else if (remove)
        attributes |= win32::FILE_ATTRIBUTE_READONLY;
    else if (any_write)
        attributes &= ~win32::FILE_ATTRIBUTE_READONLY;
    else
        attributes |= win32::FILE_ATTRIBUTE_READONLY;
    if (!win32::SetFileAttributesW(p.c_str(), attributes)) {
        emit_error(failure(), p, ec, "quelm::filesystem::permissions");
        return;
    }
    if (ec) ec->clear();
}

// Opens or creates `name` relative to the open directory `dir`, so the path of that directory is
// not resolved again. The result is the raw NTSTATUS; when the entry point is absent, `out` keeps
// what it held.
win32::NTSTATUS nt_create_file_at(handle_wrapper& out, win32::HANDLE dir, path const& name,
                                  win32::ULONG file_attributes, win32::ULONG access,
                                  win32::ULONG share, win32::ULONG disposition,
                                  win32::ULONG options, win32::ULONG_PTR* information) {
    auto create = entry_points.nt_create_file;
    if (!create) return win32::STATUS_NOT_IMPLEMENTED;
    std::wstring const& text = name.native();
    // The length is counted in bytes and without a terminator: three characters give 6.
    auto const bytes = static_cast<win32::USHORT>(text.size() * sizeof(wchar_t));
    win32::UNICODE_STRING object_name{bytes, bytes, const_cast<wchar_t*>(text.data())};
    win32::OBJECT_ATTRIBUTES attributes{sizeof(win32::OBJECT_ATTRIBUTES), dir, &object_name,
                                        win32::OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    bool const dont_reparse = (options & win32::FILE_OPEN_REPARSE_POINT) &&
                              !obj_dont_reparse_unsupported.load(std::memory_order_relaxed);
    if (dont_reparse) attributes.Attributes |= win32::OBJ_DONT_REPARSE;
    win32::HANDLE h = win32::INVALID_HANDLE_VALUE;
    win32::IO_STATUS_BLOCK io{};
    win32::NTSTATUS status = create(&h, access, &attributes, &io, nullptr, file_attributes, share,
                                    disposition, options, nullptr, 0);
    // A system that does not know OBJ_DONT_REPARSE rejects the call as an invalid parameter. The
    // call is repeated without the flag, and later calls leave it out from the start. Relaxed
    // order is enough, since the flag guards no other data; a thread that misses it only repeats
    // the retry.
    if (status == win32::STATUS_INVALID_PARAMETER && dont_reparse) {
        obj_dont_reparse_unsupported.store(true, std::memory_order_relaxed);
        attributes.Attributes &= ~win32::OBJ_DONT_REPARSE;
        status = create(&h, access, &attributes, &io, nullptr, file_attributes, share, disposition,
                        options, nullptr, 0);
    }
    out.reset(h);
    // The information field is passed on only after success, so on failure the caller's variable
    // keeps its value.
    if (information && win32::NT_SUCCESS(status)) *information = io.Information;
    return status;
}

}  // namespace quelm::filesystem::detail
