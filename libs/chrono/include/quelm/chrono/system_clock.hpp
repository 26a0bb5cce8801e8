#pragma once

// The system's wall clock: 100-nanosecond units since 1970-01-01 00:00 UTC.
// It may jump when the system time is set. It never fails: now(ec) only
// clears `ec` (and leaves quelm::system::throwing_code alone).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <ratio>

#include <quelm/chrono/config.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::chrono {

class system_clock {
public:
    using rep = std::int64_t;
    using period = std::ratio<1, 10000000>;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<system_clock, duration>;
    static constexpr bool is_steady = false;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);

    // Whole seconds since the epoch, truncated toward zero: the time point one
    // unit before the epoch gives 0.
    QUELM_CHRONO_DECL static std::time_t to_time_t(time_point const& t) noexcept;

    // The time point of `t` seconds since the epoch. Seconds beyond what the
    // 64-bit count can hold (about +-29,227 years) saturate to the largest or
    // smallest time point.
    QUELM_CHRONO_DECL static time_point from_time_t(std::time_t t) noexcept;
};

}  // namespace quelm::chrono
