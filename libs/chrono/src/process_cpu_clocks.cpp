/*
 * Turns the runtime clock's millisecond ticks and the process times of the system into nanosecond
 * time points for four clocks. The user, system and combined clocks go through read_process_times,
 * while the real clock reads the runtime clock directly. The forms taking an error code hand a
 * failed read to report_failure, which stores the code or throws, and touch `ec` on the good path
 * only once the read has succeeded.
 */
#include <quelm/chrono/process_cpu_clocks.hpp>

#include <cerrno>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/process_times.hpp>
#include <quelm/win32/runtime_clock.hpp>

#include "clock_error.hpp"
#include "filetime.hpp"

namespace quelm::chrono {

namespace {

constexpr std::int64_t nanoseconds_per_runtime_tick = 1000000;  // the runtime clock counts ms
constexpr std::int64_t nanoseconds_per_filetime_unit = 100;

// Widens before multiplying, since a 32-bit product would overflow after about 2.1 seconds: 3,000
// ticks give 3,000,000,000 ns. The failure value -1 becomes -1,000,000.
std::int64_t real_nanoseconds(win32::LONG ticks) noexcept {
    return std::int64_t{ticks} * nanoseconds_per_runtime_tick;
}

std::int64_t nanoseconds_of(win32::FILETIME t) noexcept {
    return detail::filetime_units(t) * nanoseconds_per_filetime_unit;
}

struct cpu_times {
    std::int64_t user;
    std::int64_t kernel;
};

// Leaves `times` unwritten when it returns false, so callers must test the result before using it.
bool read_process_times(cpu_times& times) noexcept {
    win32::FILETIME creation, exit, kernel, user;
    if (!win32::GetProcessTimes(win32::GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return false;
    // The system call delivers kernel before user, but the struct holds user first. A user time of
    // 156,250 units becomes 15,625,000 ns.
    times = {nanoseconds_of(user), nanoseconds_of(kernel)};
    return true;
}

}  // namespace

process_real_cpu_clock::time_point process_real_cpu_clock::now() noexcept {
    return time_point(duration(real_nanoseconds(win32::runtime_clock())));
}

process_real_cpu_clock::time_point process_real_cpu_clock::now(system::error_code& ec) {
    win32::LONG ticks = win32::runtime_clock();
    if (ticks == -1) {
        // errno is taken before another call can change it. With the throwing sentinel
        // report_failure does not return, so the zero time point is for callers that passed a code
        // of their own.
        detail::report_failure(ec, static_cast<unsigned long>(errno),
                               "chrono::process_real_cpu_clock");
        return time_point();
    }
    detail::clear_unless_throwing(ec);
    return time_point(duration(real_nanoseconds(ticks)));
}

process_user_cpu_clock::time_point process_user_cpu_clock::now() noexcept {
    cpu_times times;
    return read_process_times(times) ? time_point(duration(times.user)) : time_point();
}

process_user_cpu_clock::time_point process_user_cpu_clock::now(system::error_code& ec) {
    cpu_times times;
    if (!read_process_times(times)) {
        detail::report_failure(ec, win32::GetLastError(), "chrono::process_user_cpu_clock");
        return time_point();
    }
    detail::clear_unless_throwing(ec);
    return time_point(duration(times.user));
}

process_system_cpu_clock::time_point process_system_cpu_clock::now() noexcept {
    cpu_times times;
    return read_process_times(times) ? time_point(duration(times.kernel)) : time_point();
}

process_system_cpu_clock::time_point process_system_cpu_clock::now(system::error_code& ec) {
    cpu_times times;
    if (!read_process_times(times)) {
        detail::report_failure(ec, win32::GetLastError(), "chrono::process_system_cpu_clock");
        return time_point();
    }
    detail::clear_unless_throwing(ec);
    return time_point(duration(times.kernel));
}

// The runtime clock's failure value is not tested here: the record carries it.
process_cpu_clock::time_point process_cpu_clock::now() noexcept {
    cpu_times times;
    if (!read_process_times(times)) return time_point(duration(process_times()));
    // The real count is read after the processor times, and kernel time goes into the record's
    // third count, system.
    return time_point(duration(
        process_times(real_nanoseconds(win32::runtime_clock()), times.user, times.kernel)));
}

process_cpu_clock::time_point process_cpu_clock::now(system::error_code& ec) {
    cpu_times times;
    if (!read_process_times(times)) {
        detail::report_failure(ec, win32::GetLastError(), "chrono::process_cpu_clock");
        return time_point(duration(process_times()));
    }
    detail::clear_unless_throwing(ec);
    return time_point(duration(
        process_times(real_nanoseconds(win32::runtime_clock()), times.user, times.kernel)));
}

}  // namespace quelm::chrono
