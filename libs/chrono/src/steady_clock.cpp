/*
 * Scales the performance counter to nanoseconds with a factor worked out from its frequency. Both
 * forms ask for the frequency again on each call, so no state is shared between calls or threads.
 */
#include <quelm/chrono/steady_clock.hpp>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/time.hpp>

#include "clock_error.hpp"

namespace quelm::chrono {

namespace {

// Nanoseconds per counter tick, or 0 when the frequency is unavailable.
double nanoseconds_per_tick() noexcept {
    win32::LARGE_INTEGER frequency;
    if (!win32::QueryPerformanceFrequency(&frequency)) return 0;
    // A frequency of 10,000,000 ticks per second gives a factor of 100.
    return static_cast<double>(1000000000.0L / static_cast<long double>(frequency.QuadPart));
}

// The conversion drops the fraction: at 3,000,000 ticks per second, 2 ticks are 666.67 ns and give
// 666.
steady_clock::time_point scaled(win32::LARGE_INTEGER count, double factor) noexcept {
    return steady_clock::time_point(steady_clock::duration(
        static_cast<steady_clock::rep>(static_cast<double>(count.QuadPart) * factor)));
}

}  // namespace

steady_clock::time_point steady_clock::now() noexcept {
    double factor = nanoseconds_per_tick();
    if (!(factor > 0)) return time_point();
    win32::LARGE_INTEGER count;
    // A failed read is retried a few times before giving up.
    for (int attempt = 0; attempt < 4; ++attempt)
        if (win32::QueryPerformanceCounter(&count)) return scaled(count, factor);
    return time_point();
}

steady_clock::time_point steady_clock::now(system::error_code& ec) {
    static constexpr char prefix[] = "chrono::steady_clock";
    double factor = nanoseconds_per_tick();
    if (!(factor > 0)) {
        // Whatever error the frequency query raised is replaced by this fixed code.
        detail::report_failure(ec, win32::ERROR_NOT_SUPPORTED, prefix);
        return time_point();
    }
    win32::LARGE_INTEGER count;
    // One attempt only, unlike the form without an error code, because the caller learns of the
    // failure.
    if (!win32::QueryPerformanceCounter(&count)) {
        detail::report_failure(ec, win32::GetLastError(), prefix);
        return time_point();
    }
    detail::clear_unless_throwing(ec);
    return scaled(count, factor);
}

}  // namespace quelm::chrono
