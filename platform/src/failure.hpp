#pragma once

// How stand-ins fail: set the thread's last error and return the Windows
// failure value. Internal to the layer.

#include <cerrno>

#include <quelm/win32/errors.hpp>

namespace quelm::win32::detail {

// Where the layer's own calls answer in errno terms, a refusal that no errno
// names: truncating or shrinking a file under a live view of it
// (win32_error_from_errno gives ERROR_USER_MAPPED_FILE). Above every errno.
inline constexpr int user_mapped_file = 0x10000 + 1224;

inline BOOL fail(DWORD error) noexcept {
    SetLastError(error);
    return FALSE;
}

inline BOOL fail_errno(int error = errno) noexcept { return fail(win32_error_from_errno(error)); }

// The error armed for `call` by testing::fail_next, consuming one use; 0 when
// nothing is armed. Cheap when no test armed anything.
DWORD injected_failure(char const* call) noexcept;

}  // namespace quelm::win32::detail
