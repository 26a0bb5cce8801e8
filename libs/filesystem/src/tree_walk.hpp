#pragma once

// What the tree operations share. Internal to the library.

#include <cstddef>
#include <cstdint>

#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/win32/types.hpp>

#include "handle_wrapper.hpp"

namespace quelm::filesystem::detail {

// A Windows error for deleting what `h` holds at the given remove strategy
// level (lowered process-wide when a request class is refused); 0 on
// success. Never reports.
win32::DWORD remove_by_handle(win32::HANDLE h, int level) noexcept;
bool remove_by_path(path const& p, win32::DWORD attributes, system::error_code* ec);
std::uintmax_t remove_all_by_handle(handle_wrapper& root, path const& p, system::error_code* ec);
std::uintmax_t remove_all_by_path(path const& p, system::error_code* ec);

}  // namespace quelm::filesystem::detail
