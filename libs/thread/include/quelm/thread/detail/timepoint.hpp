#pragma once

// Deadlines of the thread library's waits: nanoseconds on the monotonic
// performance counter, the clock std::chrono::steady_clock also reads here.

#include <chrono>
#include <cstdint>

#include <quelm/win32/time.hpp>

namespace quelm::detail {

struct mono_platform_timepoint {
    std::int64_t nanoseconds;

    // No deadline.
    static constexpr mono_platform_timepoint forever() noexcept { return {INT64_MAX}; }
    constexpr bool is_forever() const noexcept { return nanoseconds == INT64_MAX; }
};

// The counter in nanoseconds: c x 10^9 / f in extended precision, truncated;
// 0 when the counter cannot be read (no frequency, or four failed reads).
inline std::int64_t mono_platform_now() noexcept {
    win32::LARGE_INTEGER frequency;
    if (!win32::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
    win32::LARGE_INTEGER count;
    for (int attempt = 0; attempt < 4; ++attempt)
        if (win32::QueryPerformanceCounter(&count))
            return static_cast<std::int64_t>(static_cast<long double>(count.QuadPart) *
                                             1000000000.0L /
                                             static_cast<long double>(frequency.QuadPart));
    return 0;
}

// Now plus `d`, saturating to no deadline.
template <class Rep, class Period>
mono_platform_timepoint deadline_after(std::chrono::duration<Rep, Period> const& d) noexcept {
    using ns = std::chrono::duration<long double, std::nano>;
    long double wanted =
        static_cast<long double>(mono_platform_now()) + std::chrono::duration_cast<ns>(d).count();
    if (wanted >= static_cast<long double>(INT64_MAX)) return mono_platform_timepoint::forever();
    if (wanted < static_cast<long double>(INT64_MIN)) return {INT64_MIN};
    return {static_cast<std::int64_t>(wanted)};
}

}  // namespace quelm::detail
