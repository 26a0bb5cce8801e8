#pragma once

// Links, sizes, times and identity of existing files.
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
// `hard_link_count` of a directory is 2 or more here. `equivalent` compares
// device, file number, size and last write time: C:\a and /a are the same
// file although their paths compare unequal. `is_empty` of a directory that
// cannot be listed is false, with the error.

#include <cstdint>
#include <ctime>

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

}  // namespace quelm::filesystem
