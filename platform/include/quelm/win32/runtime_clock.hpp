#pragma once

// The runtime's processor clock, as the Windows runtime defines it: wall time
// since the process started, not the processor time that ::clock() measures.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Ticks of runtime_clock() per second.
inline constexpr LONG RUNTIME_CLOCKS_PER_SEC = 1000;

// Milliseconds of wall time since the process started, as the runtime's 32-bit
// clock_t. Returns -1 and sets errno when the time is unavailable (only when a
// test injects a failure under the name "clock"; the armed error is the errno).
QUELM_PLATFORM_DECL LONG runtime_clock() noexcept;

}  // namespace quelm::win32
