#pragma once

// The kind and permissions of a file, and the queries that find them.
//
//   file_status s = status(L"C:\\data\\report.txt");
//   if (is_regular_file(s)) ...
//   permissions(L"C:\\data\\report.txt", perms::owner_read);  // read-only
//
// Permissions follow the Windows model: a file is read-only or not. A status
// shows 0444 for a read-only file and 0666 otherwise, plus 0111 for the
// extensions .exe, .com, .bat and .cmd (any letter case); never the real mode
// bits of the file. `permissions` changes only the read-only state: any write
// bit asks for a writable file, none for a read-only one.
//
// A missing path is no error for `status` and `symlink_status`: the result is
// (file_not_found, no_perms), and a given `ec` still receives the Windows
// error (2, or 3 when a directory on the way is missing) so that callers who
// care can tell why. Other failures give (status_error, perms_not_known) with
// `ec`, or throw filesystem_error without. Symbolic links, and mount points,
// are `symlink_file`; FIFOs, sockets and devices are `reparse_file`, which
// `status` does not follow and nothing here opens for data (asking about a
// FIFO never blocks).

#include <cstdint>

#include <quelm/filesystem/detail/bitmask.hpp>
#include <quelm/filesystem/config.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::filesystem {

enum class file_type : std::uint32_t {
    status_error = 0,
    file_not_found = 1,
    regular_file = 2,
    directory_file = 3,
    symlink_file = 4,
    reparse_file = 9,
    type_unknown = 10,  // exists, but held open without sharing elsewhere
};

enum class perms : std::uint32_t {
    no_perms = 0,
    owner_read = 0400,
    owner_write = 0200,
    owner_exe = 0100,
    owner_all = 0700,
    group_read = 040,
    group_write = 020,
    group_exe = 010,
    group_all = 070,
    others_read = 04,
    others_write = 02,
    others_exe = 01,
    others_all = 07,
    all_all = 0777,
    all_read = 0444,
    all_write = 0222,
    all_exe = 0111,
    add_perms = 0x1000,
    remove_perms = 0x2000,
    perms_not_known = 0xFFFF,
};

QUELM_FILESYSTEM_BITMASK_OPERATORS(perms)

class file_status {
public:
    constexpr file_status() noexcept = default;
    constexpr explicit file_status(file_type type, perms permissions = perms::perms_not_known) noexcept
        : m_type(type), m_permissions(permissions) {}

    constexpr file_type type() const noexcept { return m_type; }
    constexpr void type(file_type type) noexcept { m_type = type; }
    constexpr perms permissions() const noexcept { return m_permissions; }
    constexpr void permissions(perms permissions) noexcept { m_permissions = permissions; }

    friend constexpr bool operator==(file_status const& a, file_status const& b) noexcept {
        return a.m_type == b.m_type && a.m_permissions == b.m_permissions;
    }
    friend constexpr bool operator!=(file_status const& a, file_status const& b) noexcept {
        return !(a == b);
    }

private:
    file_type m_type = file_type::status_error;
    perms m_permissions = perms::perms_not_known;
};
static_assert(sizeof(file_status) == 8);

namespace detail {
// Null `ec`: throws on failure. Given `ec`: cleared first, then as above.
QUELM_FILESYSTEM_DECL file_status status(path const& p, system::error_code* ec);
QUELM_FILESYSTEM_DECL file_status symlink_status(path const& p, system::error_code* ec);
// With both add_perms and remove_perms nothing happens and `ec` is left as
// it was. With one of them and no write bit, nothing is to change.
QUELM_FILESYSTEM_DECL void permissions(path const& p, perms prms, system::error_code* ec);
}  // namespace detail

inline file_status status(path const& p) { return detail::status(p, nullptr); }
inline file_status status(path const& p, system::error_code& ec) noexcept {
    return detail::status(p, &ec);
}
inline file_status symlink_status(path const& p) { return detail::symlink_status(p, nullptr); }
inline file_status symlink_status(path const& p, system::error_code& ec) noexcept {
    return detail::symlink_status(p, &ec);
}
inline void permissions(path const& p, perms prms) { detail::permissions(p, prms, nullptr); }
inline void permissions(path const& p, perms prms, system::error_code& ec) noexcept {
    detail::permissions(p, prms, &ec);
}

// Predicates over a status. A status_error counts as unknown.
constexpr bool status_known(file_status s) noexcept { return s.type() != file_type::status_error; }
constexpr bool exists(file_status s) noexcept {
    return status_known(s) && s.type() != file_type::file_not_found;
}
constexpr bool is_regular_file(file_status s) noexcept { return s.type() == file_type::regular_file; }
constexpr bool is_directory(file_status s) noexcept { return s.type() == file_type::directory_file; }
constexpr bool is_symlink(file_status s) noexcept { return s.type() == file_type::symlink_file; }
constexpr bool is_other(file_status s) noexcept {
    return exists(s) && !is_regular_file(s) && !is_directory(s) && !is_symlink(s);
}

// Predicates over a path. Without `ec` a failure to find the status throws;
// with it, the predicate is false and `ec` holds the error (a missing path
// is false for all, and `ec` is then cleared).
namespace status_predicates_detail {
template <class Predicate>
bool test(path const& p, system::error_code& ec, Predicate predicate, bool follow) noexcept {
    file_status s = follow ? detail::status(p, &ec) : detail::symlink_status(p, &ec);
    if (s.type() == file_type::file_not_found) ec.clear();
    return predicate(s);
}
}  // namespace status_predicates_detail

inline bool exists(path const& p) { return exists(status(p)); }
inline bool exists(path const& p, system::error_code& ec) noexcept {
    return status_predicates_detail::test(p, ec, [](file_status s) { return exists(s); }, true);
}
inline bool is_regular_file(path const& p) { return is_regular_file(status(p)); }
inline bool is_regular_file(path const& p, system::error_code& ec) noexcept {
    return status_predicates_detail::test(p, ec, [](file_status s) { return is_regular_file(s); }, true);
}
inline bool is_directory(path const& p) { return is_directory(status(p)); }
inline bool is_directory(path const& p, system::error_code& ec) noexcept {
    return status_predicates_detail::test(p, ec, [](file_status s) { return is_directory(s); }, true);
}
inline bool is_symlink(path const& p) { return is_symlink(symlink_status(p)); }
inline bool is_symlink(path const& p, system::error_code& ec) noexcept {
    return status_predicates_detail::test(p, ec, [](file_status s) { return is_symlink(s); }, false);
}
inline bool is_other(path const& p) { return is_other(status(p)); }
inline bool is_other(path const& p, system::error_code& ec) noexcept {
    return status_predicates_detail::test(p, ec, [](file_status s) { return is_other(s); }, true);
}

}  // namespace quelm::filesystem
