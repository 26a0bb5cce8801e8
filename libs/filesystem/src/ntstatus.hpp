#pragma once

// Windows errors for failed NTSTATUS values. Internal to the library.

#include <quelm/win32/bcrypt.hpp>

namespace quelm::filesystem::detail {

// The Windows error for a failed status; ERROR_NOT_SUPPORTED (50) for a
// status without a counterpart.
int translate_ntstatus(win32::NTSTATUS status) noexcept;

// True for the statuses that mean a name does not exist (callers that skip
// vanished names test this before translating).
bool not_found_ntstatus(win32::NTSTATUS status) noexcept;

}  // namespace quelm::filesystem::detail
