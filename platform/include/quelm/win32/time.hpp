#pragma once

// Clocks: the performance counter, the tick count and the system time.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// The performance counter runs at 10^9 ticks a second: CLOCK_MONOTONIC in
// nanoseconds. Both calls succeed unless a test injects a failure.
QUELM_PLATFORM_DECL BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) noexcept;
QUELM_PLATFORM_DECL BOOL QueryPerformanceCounter(LARGE_INTEGER* count) noexcept;

// CLOCK_MONOTONIC in milliseconds.
QUELM_PLATFORM_DECL ULONGLONG GetTickCount64() noexcept;

// CLOCK_REALTIME in 100 ns units since 1601-01-01 UTC.
QUELM_PLATFORM_DECL void GetSystemTimeAsFileTime(FILETIME* time) noexcept;

}  // namespace quelm::win32
