#pragma once

// How stand-ins fail: set the thread's last error and return the Windows
// failure value. Internal to the layer.

#include <cerrno>

#include <quelm/win32/errors.hpp>

namespace quelm::win32::detail {

inline BOOL fail(DWORD error) noexcept {
    SetLastError(error);
    return FALSE;
}

inline BOOL fail_errno(int error = errno) noexcept { return fail(win32_error_from_errno(error)); }

// The error armed for `call` by testing::fail_next, consuming one use; 0 when
// nothing is armed. Cheap when no test armed anything.
DWORD injected_failure(char const* call) noexcept;

}  // namespace quelm::win32::detail
