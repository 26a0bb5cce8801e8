#pragma once

// Links, sizes, times and identity of existing files; creating, removing,
// renaming, resizing and copying; the volume's space, the current and
// temporary directories, and the absolute, canonical and relative forms of
// paths.
//
//   create_symlink(L"..\\lib", L"C:\\app\\lib");   // relative target
//   read_symlink(L"C:\\app\\lib");                 // ..\lib
//   std::time_t t = last_write_time(L"C:\\app\\x");
//   if (equivalent(L"C:\\a", L"/a")) ...           // true: one file
//
// Every operation reports failures by the library's convention: without
// `ec`, filesystem_error with the operation's name and the paths given (the
// target first for the link creators); with it, the code is stored and the
// result is the failure value: all bits set for `file_size` and
// `hard_link_count`, the smallest time_t for the times, false for the
// predicates, an empty path for `read_symlink`.
//
// Link targets are written the Windows way (C:\x, \x, ..\lib) and stored so
// that this system resolves them as Windows would; targets on other drives
// or network shares cannot be stored (ERROR_NOT_SUPPORTED, 50). Read back,
// an absolute target is C:\..., a relative one keeps its form with `\`.
// Directory and file links are the same here.
//
// Times are seconds since 1970 (UTC). The creation time is the file's birth
// time, ERROR_NOT_SUPPORTED where the file system keeps none. A last write
// time can be set from -933,981,677,285 to 910,692,730,085 (else
// ERROR_INVALID_DATA, 13, and nothing is written); tmpfs stores that whole
// range, while ext4 clamps silently to [-2^31, 15,032,385,535].
//
// Trees are removed and copied through directory handles, entry by entry
// relative to the directory already open, and never through a link: a link
// met in a tree is removed or copied itself. `remove_all` returns the number
// of entries removed, all bits set after a failure (what was removed before
// it stays removed); names that vanish meanwhile are not counted. Trees of
// any depth are walked; where descriptors run short, levels let their
// handles go and are found again by name as the directories they were (a
// level removed meanwhile is passed over, a copied level that changed is an
// error). `copy` never enters a directory twice on one branch (a link cycle) nor its
// own output (copy(a, a\b, recursive)). A copy onto the source itself, by any
// name or hard link, fails (ERROR_SHARING_VIOLATION, 32) before anything is
// written.
//
// `rename` replaces an existing file but never a directory (ERROR_ACCESS_DENIED
// for a directory onto one), and moves files across file systems by copying.
// `temp_directory_path` takes the first of TMPDIR (a POSIX path, converted as
// every name from the system), TMP, TEMP, LOCALAPPDATA\Temp and
// USERPROFILE\Temp that names a directory, made absolute, else C:\tmp. `canonical` gives C:\... (\\?\ kept when the path
// had it); `system_complete` is lexical.
//
// `hard_link_count` of a directory is 2 or more here. `equivalent` compares
// device, file number, size and last write time: C:\a and /a are the same
// file although their paths compare unequal. `is_empty` of a directory that
// cannot be listed is false, with the error.

#include <cstdint>
#include <ctime>
#include <system_error>

#include <quelm/filesystem/detail/bitmask.hpp>
#include <quelm/filesystem/config.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::filesystem {

namespace detail {
QUELM_FILESYSTEM_DECL void create_symlink(path const& target, path const& link, system::error_code* ec);
QUELM_FILESYSTEM_DECL void create_directory_symlink(path const& target, path const& link,
                                                    system::error_code* ec);
QUELM_FILESYSTEM_DECL void create_hard_link(path const& target, path const& link, system::error_code* ec);
QUELM_FILESYSTEM_DECL path read_symlink(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL void copy_symlink(path const& existing, path const& link, system::error_code* ec);
// v3: a path that does not exist is equivalent to nothing (false, no
// error) unless neither exists; v4 reports it.
QUELM_FILESYSTEM_DECL bool equivalent_v3(path const& p1, path const& p2, system::error_code* ec);
QUELM_FILESYSTEM_DECL bool equivalent_v4(path const& p1, path const& p2, system::error_code* ec);
QUELM_FILESYSTEM_DECL std::uintmax_t file_size(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL std::uintmax_t hard_link_count(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL bool is_empty(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL std::time_t creation_time(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL std::time_t last_write_time(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL void last_write_time(path const& p, std::time_t new_time, system::error_code* ec);
}  // namespace detail

// The sizes of a volume in bytes; all three are all bits set after a failure.
struct space_info {
    std::uintmax_t capacity;
    std::uintmax_t free;
    std::uintmax_t available;
};

enum class copy_options : std::uint32_t {
    none = 0,
    skip_existing = 0x1,
    overwrite_existing = 0x2,
    update_existing = 0x4,
    synchronize_data = 0x8,
    synchronize = 0x10,
    recursive = 0x100,
    copy_symlinks = 0x200,
    skip_symlinks = 0x400,
    directories_only = 0x800,
    create_symlinks = 0x1000,
    create_hard_links = 0x2000,
    in_recursive_copy = 0x4000,
};

QUELM_FILESYSTEM_BITMASK_OPERATORS(copy_options)

namespace detail {
QUELM_FILESYSTEM_DECL bool create_directory(path const& p, path const* existing, system::error_code* ec);
QUELM_FILESYSTEM_DECL bool create_directories(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL bool remove(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL std::uintmax_t remove_all(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL void rename(path const& from, path const& to, system::error_code* ec);
QUELM_FILESYSTEM_DECL void resize_file(path const& p, std::uintmax_t size, system::error_code* ec);
QUELM_FILESYSTEM_DECL space_info space(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL path current_path(system::error_code* ec);
QUELM_FILESYSTEM_DECL void current_path(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL path initial_path(system::error_code* ec);
QUELM_FILESYSTEM_DECL path temp_directory_path(system::error_code* ec);
QUELM_FILESYSTEM_DECL path absolute_v3(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL path absolute_v4(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL path canonical_v3(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL path canonical_v4(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL path weakly_canonical_v3(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL path weakly_canonical_v4(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL path system_complete(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL path relative(path const& p, path const& base, system::error_code* ec);
QUELM_FILESYSTEM_DECL bool possible_large_file_size_support();
QUELM_FILESYSTEM_DECL bool copy_file(path const& from, path const& to, copy_options options,
                                     system::error_code* ec);
QUELM_FILESYSTEM_DECL void copy(path const& from, path const& to, copy_options options, system::error_code* ec);
}  // namespace detail

inline void create_symlink(path const& target, path const& link) {
    detail::create_symlink(target, link, nullptr);
}
inline void create_symlink(path const& target, path const& link, system::error_code& ec) noexcept {
    detail::create_symlink(target, link, &ec);
}
inline void create_directory_symlink(path const& target, path const& link) {
    detail::create_directory_symlink(target, link, nullptr);
}
inline void create_directory_symlink(path const& target, path const& link,
                                     system::error_code& ec) noexcept {
    detail::create_directory_symlink(target, link, &ec);
}
inline void create_hard_link(path const& target, path const& link) {
    detail::create_hard_link(target, link, nullptr);
}
inline void create_hard_link(path const& target, path const& link, system::error_code& ec) noexcept {
    detail::create_hard_link(target, link, &ec);
}
inline path read_symlink(path const& p) { return detail::read_symlink(p, nullptr); }
inline path read_symlink(path const& p, system::error_code& ec) { return detail::read_symlink(p, &ec); }
inline void copy_symlink(path const& existing, path const& link) {
    detail::copy_symlink(existing, link, nullptr);
}
inline void copy_symlink(path const& existing, path const& link, system::error_code& ec) {
    detail::copy_symlink(existing, link, &ec);
}
inline bool equivalent(path const& p1, path const& p2) {
#if QUELM_FILESYSTEM_VERSION == 3
    return detail::equivalent_v3(p1, p2, nullptr);
#else
    return detail::equivalent_v4(p1, p2, nullptr);
#endif
}
inline bool equivalent(path const& p1, path const& p2, system::error_code& ec) noexcept {
#if QUELM_FILESYSTEM_VERSION == 3
    return detail::equivalent_v3(p1, p2, &ec);
#else
    return detail::equivalent_v4(p1, p2, &ec);
#endif
}
inline std::uintmax_t file_size(path const& p) { return detail::file_size(p, nullptr); }
inline std::uintmax_t file_size(path const& p, system::error_code& ec) noexcept {
    return detail::file_size(p, &ec);
}
inline std::uintmax_t hard_link_count(path const& p) { return detail::hard_link_count(p, nullptr); }
inline std::uintmax_t hard_link_count(path const& p, system::error_code& ec) noexcept {
    return detail::hard_link_count(p, &ec);
}
inline bool is_empty(path const& p) { return detail::is_empty(p, nullptr); }
inline bool is_empty(path const& p, system::error_code& ec) noexcept { return detail::is_empty(p, &ec); }
inline std::time_t creation_time(path const& p) { return detail::creation_time(p, nullptr); }
inline std::time_t creation_time(path const& p, system::error_code& ec) noexcept {
    return detail::creation_time(p, &ec);
}
inline std::time_t last_write_time(path const& p) { return detail::last_write_time(p, nullptr); }
inline std::time_t last_write_time(path const& p, system::error_code& ec) noexcept {
    return detail::last_write_time(p, &ec);
}
inline void last_write_time(path const& p, std::time_t new_time) {
    detail::last_write_time(p, new_time, nullptr);
}
inline void last_write_time(path const& p, std::time_t new_time, system::error_code& ec) noexcept {
    detail::last_write_time(p, new_time, &ec);
}

inline bool create_directory(path const& p) { return detail::create_directory(p, nullptr, nullptr); }
inline bool create_directory(path const& p, system::error_code& ec) noexcept {
    return detail::create_directory(p, nullptr, &ec);
}
// The new directory takes the permissions of `existing`.
inline bool create_directory(path const& p, path const& existing) {
    return detail::create_directory(p, &existing, nullptr);
}
inline bool create_directory(path const& p, path const& existing, system::error_code& ec) noexcept {
    return detail::create_directory(p, &existing, &ec);
}
inline bool create_directories(path const& p) { return detail::create_directories(p, nullptr); }
inline bool create_directories(path const& p, system::error_code& ec) noexcept {
    return detail::create_directories(p, &ec);
}
inline bool remove(path const& p) { return detail::remove(p, nullptr); }
inline bool remove(path const& p, system::error_code& ec) noexcept { return detail::remove(p, &ec); }
inline std::uintmax_t remove_all(path const& p) { return detail::remove_all(p, nullptr); }
inline std::uintmax_t remove_all(path const& p, system::error_code& ec) noexcept {
    return detail::remove_all(p, &ec);
}
inline void rename(path const& from, path const& to) { detail::rename(from, to, nullptr); }
inline void rename(path const& from, path const& to, system::error_code& ec) noexcept {
    detail::rename(from, to, &ec);
}
inline void resize_file(path const& p, std::uintmax_t size) { detail::resize_file(p, size, nullptr); }
inline void resize_file(path const& p, std::uintmax_t size, system::error_code& ec) noexcept {
    detail::resize_file(p, size, &ec);
}
inline space_info space(path const& p) { return detail::space(p, nullptr); }
inline space_info space(path const& p, system::error_code& ec) noexcept { return detail::space(p, &ec); }
inline path current_path() { return detail::current_path(nullptr); }
inline path current_path(system::error_code& ec) { return detail::current_path(&ec); }
inline void current_path(path const& p) { detail::current_path(p, nullptr); }
inline void current_path(path const& p, system::error_code& ec) noexcept { detail::current_path(p, &ec); }
// The directory current at the first call, for the life of the process.
inline path initial_path() { return detail::initial_path(nullptr); }
inline path initial_path(system::error_code& ec) { return detail::initial_path(&ec); }
inline path temp_directory_path() { return detail::temp_directory_path(nullptr); }
inline path temp_directory_path(system::error_code& ec) { return detail::temp_directory_path(&ec); }

#if QUELM_FILESYSTEM_VERSION == 3
#define QUELM_FILESYSTEM_SET(name) detail::name##_v3
#else
#define QUELM_FILESYSTEM_SET(name) detail::name##_v4
#endif
inline path absolute(path const& p, path const& base = current_path()) {
    return QUELM_FILESYSTEM_SET(absolute)(p, base, nullptr);
}
inline path absolute(path const& p, system::error_code& ec) {
    ec.clear();
    return QUELM_FILESYSTEM_SET(absolute)(p, current_path(ec), &ec);
}
inline path absolute(path const& p, path const& base, system::error_code& ec) {
    return QUELM_FILESYSTEM_SET(absolute)(p, base, &ec);
}
inline path canonical(path const& p, path const& base = current_path()) {
    return QUELM_FILESYSTEM_SET(canonical)(p, base, nullptr);
}
inline path canonical(path const& p, system::error_code& ec) {
    path const base = current_path(ec);
    if (ec) return path();
    return QUELM_FILESYSTEM_SET(canonical)(p, base, &ec);
}
inline path canonical(path const& p, path const& base, system::error_code& ec) {
    return QUELM_FILESYSTEM_SET(canonical)(p, base, &ec);
}
inline path weakly_canonical(path const& p, path const& base = current_path()) {
    return QUELM_FILESYSTEM_SET(weakly_canonical)(p, base, nullptr);
}
inline path weakly_canonical(path const& p, system::error_code& ec) {
    path const base = current_path(ec);
    if (ec) return path();
    return QUELM_FILESYSTEM_SET(weakly_canonical)(p, base, &ec);
}
inline path weakly_canonical(path const& p, path const& base, system::error_code& ec) {
    return QUELM_FILESYSTEM_SET(weakly_canonical)(p, base, &ec);
}
#undef QUELM_FILESYSTEM_SET
inline path system_complete(path const& p) { return detail::system_complete(p, nullptr); }
inline path system_complete(path const& p, system::error_code& ec) { return detail::system_complete(p, &ec); }
inline path relative(path const& p, path const& base = current_path()) {
    return detail::relative(p, base, nullptr);
}
inline path relative(path const& p, system::error_code& ec) {
    path const base = current_path(ec);
    if (ec) return path();
    return detail::relative(p, base, &ec);
}
inline path relative(path const& p, path const& base, system::error_code& ec) {
    return detail::relative(p, base, &ec);
}
// `p` relative to `base` where such a form exists, else `p` itself.
inline path proximate(path const& p, path const& base = current_path()) {
    path const cur = current_path();
    return weakly_canonical(p, cur).lexically_proximate(weakly_canonical(base, cur));
}
inline path proximate(path const& p, path const& base, system::error_code& ec) {
    path const cur = current_path(ec);
    if (ec) return path();
    path const wp = weakly_canonical(p, cur, ec);
    if (ec) return path();
    path const wb = weakly_canonical(base, cur, ec);
    if (ec) return path();
    return wp.lexically_proximate(wb);
}
inline bool copy_file(path const& from, path const& to) {
    return detail::copy_file(from, to, copy_options::none, nullptr);
}
inline bool copy_file(path const& from, path const& to, system::error_code& ec) noexcept {
    return detail::copy_file(from, to, copy_options::none, &ec);
}
inline bool copy_file(path const& from, path const& to, copy_options options) {
    return detail::copy_file(from, to, options, nullptr);
}
inline bool copy_file(path const& from, path const& to, copy_options options, system::error_code& ec) noexcept {
    return detail::copy_file(from, to, options, &ec);
}
inline void copy(path const& from, path const& to) { detail::copy(from, to, copy_options::none, nullptr); }
inline void copy(path const& from, path const& to, system::error_code& ec) noexcept {
    detail::copy(from, to, copy_options::none, &ec);
}
inline void copy(path const& from, path const& to, copy_options options) { detail::copy(from, to, options, nullptr); }
inline void copy(path const& from, path const& to, copy_options options, system::error_code& ec) noexcept {
    detail::copy(from, to, options, &ec);
}

}  // namespace quelm::filesystem
