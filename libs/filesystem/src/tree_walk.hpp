#pragma once

// What the tree operations share. Internal to the library.

#include <cstddef>
#include <cstdint>

#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/win32/types.hpp>

#include "handle_wrapper.hpp"

namespace quelm::filesystem::detail {

// The deepest tree `remove_all` and `copy` walk: far beyond what paths of
// 32,767 characters can reach on the system whose paths these are, and a
// bound on the descriptors and buffers a hostile tree can make them hold.
inline constexpr std::size_t max_tree_depth = 4096;

// A Windows error for deleting what `h` holds at the given remove strategy
// level (lowered process-wide when a request class is refused); 0 on
// success. Never reports.
win32::DWORD remove_by_handle(win32::HANDLE h, int level) noexcept;
bool remove_by_path(path const& p, win32::DWORD attributes, system::error_code* ec);
std::uintmax_t remove_all_by_handle(handle_wrapper& root, path const& p, system::error_code* ec);
std::uintmax_t remove_all_by_path(path const& p, system::error_code* ec, std::size_t depth);

}  // namespace quelm::filesystem::detail
