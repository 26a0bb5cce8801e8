/*
 * Serves Win32 time queries from two POSIX clocks: the monotonic one for the performance counter
 * and tick count, the real-time one for the system time. The reported frequency must match the
 * counter's unit, one count per nanosecond.
 */
#include <time.h>

#include <quelm/win32/time.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

std::int64_t nanoseconds(clockid_t clock) noexcept {
    timespec ts;
    ::clock_gettime(clock, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t epoch_difference_seconds = 11644473600;

}  // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) noexcept {
    if (DWORD e = detail::injected_failure("QueryPerformanceFrequency")) return detail::fail(e);
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) noexcept {
    if (DWORD e = detail::injected_failure("QueryPerformanceCounter")) return detail::fail(e);
    count->QuadPart = nanoseconds(CLOCK_MONOTONIC);
    return TRUE;
}

ULONGLONG GetTickCount64() noexcept {
    return static_cast<ULONGLONG>(nanoseconds(CLOCK_MONOTONIC) / 1000000);
}

void GetSystemTimeAsFileTime(FILETIME* time) noexcept {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // FILETIME counts 100 ns steps since 1601, so the Unix epoch gives 116444736000000000.
    // Anything below 100 ns is cut off.
    auto ticks = static_cast<ULONGLONG>((ts.tv_sec + epoch_difference_seconds) * 10000000LL +
                                        ts.tv_nsec / 100);
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // namespace quelm::win32
