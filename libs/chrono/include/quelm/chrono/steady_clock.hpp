#pragma once

// The monotonic clock: nanoseconds since the performance counter's origin,
// the same origin as std::chrono::steady_clock on this platform.
//
// now() never throws and gives the zero time point when the counter cannot be
// read. now(ec) clears `ec` on success; on failure it stores the system error
// (ERROR_NOT_SUPPORTED when the counter has no usable frequency) and returns
// the zero time point, or, given quelm::system::throwing_code, throws
// system_error with the prefix "chrono::steady_clock".

#include <chrono>
#include <cstdint>
#include <ratio>

#include <quelm/chrono/config.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::chrono {

class steady_clock {
public:
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<steady_clock, duration>;
    static constexpr bool is_steady = true;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);
};

}  // namespace quelm::chrono
