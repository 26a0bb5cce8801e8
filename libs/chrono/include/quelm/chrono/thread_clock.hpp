#pragma once

// Processor time of the calling thread (user and kernel together), in
// nanoseconds since the thread started.
//
// now() never throws and gives the zero time point on failure. now(ec) clears
// `ec` on success; on failure it stores the system error and returns the
// zero time point, or, given quelm::system::throwing_code, throws system_error
// with the prefix "chrono::thread_clock".

#include <chrono>
#include <cstdint>
#include <ratio>

#include <quelm/chrono/config.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::chrono {

class thread_clock {
public:
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<thread_clock, duration>;
    static constexpr bool is_steady = true;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);
};

}  // namespace quelm::chrono
