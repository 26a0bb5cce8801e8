#pragma once

// The pieces of directory reading that the recursive iterator and the
// operations share. Internal to the library.

#include <string_view>

#include <quelm/filesystem/directory.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::filesystem::detail {

// The statuses a directory record gives for the entry `name`: both known for
// a plain file or directory; for a reparse point only the entry's own, and
// only when the record carries its tag (`with_tag`).
void entry_statuses(std::wstring_view name, win32::DWORD attributes, win32::DWORD tag, bool with_tag,
                    file_status& st, file_status& symlink_st);

// One step through the state's records: the next name and its statuses, or
// the end (the state's handle is then null), or an error.
system::error_code dir_itr_read_next(dir_itr_imp& imp, std::wstring_view& name, file_status& st,
                                     file_status& symlink_st);

// The increment of one level of a walk: `it` on its next entry or the end;
// or the error (out of memory included), `it` the end and `directory` the
// directory that could not be read.
system::error_code increment_level(directory_iterator& it, path& directory);

// Whether the open directory `h` has no entries but `.` and `..`; false,
// with the error, when it could not be listed.
bool is_empty_directory(win32::HANDLE h, path const& p, system::error_code* ec);

}  // namespace quelm::filesystem::detail

namespace quelm::filesystem::detail {

// The cached statuses of an entry, as they are (no refresh).
struct directory_entry_access {
    static file_status& status(directory_entry const& e) noexcept { return e.m_status; }
    static file_status& symlink_status(directory_entry const& e) noexcept { return e.m_symlink_status; }
};

}  // namespace quelm::filesystem::detail
