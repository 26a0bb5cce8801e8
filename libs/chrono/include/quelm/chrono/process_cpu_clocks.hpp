#pragma once

// Clocks of the calling process, in nanoseconds:
// - process_real_cpu_clock: wall time since the process started (the
//   runtime's processor clock, which counts real time in milliseconds);
// - process_user_cpu_clock, process_system_cpu_clock: processor time spent in
//   user mode and in the kernel since the process started;
// - process_cpu_clock: the three at once, as one record (real, user, system).
//
// now() never throws and gives zero counts on failure, except that
// process_real_cpu_clock::now() passes the runtime clock's failure value on
// (-1 ms gives -1,000,000 ns). now(ec) clears `ec` on success; on failure it
// stores the error in the system category and returns zero counts, or, given
// quelm::system::throwing_code, throws system_error with the prefix
// "chrono::" followed by the clock's name.

#include <chrono>
#include <cstdint>
#include <ratio>

#include <quelm/chrono/config.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::chrono {

class process_real_cpu_clock {
public:
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<process_real_cpu_clock, duration>;
    static constexpr bool is_steady = true;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);
};

class process_user_cpu_clock {
public:
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<process_user_cpu_clock, duration>;
    static constexpr bool is_steady = true;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);
};

class process_system_cpu_clock {
public:
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<process_system_cpu_clock, duration>;
    static constexpr bool is_steady = true;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);
};

// Real, user and system counts of one reading, combined count by count.
struct process_times {
    std::int64_t real;
    std::int64_t user;
    std::int64_t system;

    constexpr process_times() noexcept : real(0), user(0), system(0) {}
    // The same count in all three (what a duration's zero() builds).
    constexpr explicit process_times(std::int64_t all) noexcept
        : real(all), user(all), system(all) {}
    constexpr process_times(std::int64_t r, std::int64_t u, std::int64_t s) noexcept
        : real(r), user(u), system(s) {}

    constexpr process_times& operator+=(process_times const& o) noexcept {
        real += o.real;
        user += o.user;
        system += o.system;
        return *this;
    }
    constexpr process_times& operator-=(process_times const& o) noexcept {
        real -= o.real;
        user -= o.user;
        system -= o.system;
        return *this;
    }
    friend constexpr process_times operator+(process_times a, process_times const& b) noexcept {
        return a += b;
    }
    friend constexpr process_times operator-(process_times a, process_times const& b) noexcept {
        return a -= b;
    }
    friend constexpr bool operator==(process_times const& a, process_times const& b) noexcept {
        return a.real == b.real && a.user == b.user && a.system == b.system;
    }
    friend constexpr bool operator!=(process_times const& a, process_times const& b) noexcept {
        return !(a == b);
    }
    // Ordered by the real count, then user, then system.
    friend constexpr bool operator<(process_times const& a, process_times const& b) noexcept {
        if (a.real != b.real) return a.real < b.real;
        if (a.user != b.user) return a.user < b.user;
        return a.system < b.system;
    }
};

class process_cpu_clock {
public:
    using rep = process_times;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<process_cpu_clock, duration>;
    static constexpr bool is_steady = true;

    QUELM_CHRONO_DECL static time_point now() noexcept;
    QUELM_CHRONO_DECL static time_point now(system::error_code& ec);
};

}  // namespace quelm::chrono
