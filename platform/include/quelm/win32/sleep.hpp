#pragma once

// Giving up the processor: sleeping for a time and yielding.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Sleeps at least `milliseconds`; 0 yields; INFINITE sleeps for ever.
QUELM_PLATFORM_DECL void Sleep(DWORD milliseconds) noexcept;

// Yields to another ready thread; TRUE when the kernel may have switched.
QUELM_PLATFORM_DECL BOOL SwitchToThread() noexcept;

}  // namespace quelm::win32
