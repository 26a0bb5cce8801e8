#pragma once

// Whether one file name (a single path element) is acceptable under a naming
// rule. No failure cases; no state.
//
// windows_name / native: not empty, no character 0x00-0x1F or < > : " / \ |,
//   no leading or trailing space, and no trailing `.` unless the name is
//   `.` or `..`. (`*` and `?` pass.)
// portable_posix_name: not empty, only A-Z a-z 0-9 . _ -
// portable_name: `.` or `..`; or a windows_name of portable characters that
//   does not begin with `.` or `-`.
// portable_directory_name: `.` or `..`, or a portable_name without any `.`.
// portable_file_name: a portable_name other than `.` and `..` with at most
//   one `.` and at most three characters after it.

#include <string>

#include <quelm/filesystem/config.hpp>

namespace quelm::filesystem {

QUELM_FILESYSTEM_DECL bool windows_name(std::string const& name);
QUELM_FILESYSTEM_DECL bool native(std::string const& name);
QUELM_FILESYSTEM_DECL bool portable_posix_name(std::string const& name);
QUELM_FILESYSTEM_DECL bool portable_name(std::string const& name);
QUELM_FILESYSTEM_DECL bool portable_directory_name(std::string const& name);
QUELM_FILESYSTEM_DECL bool portable_file_name(std::string const& name);

}  // namespace quelm::filesystem
