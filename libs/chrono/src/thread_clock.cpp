/*
 * Adds the user and kernel time of the calling thread and reports the sum in nanoseconds. Both
 * forms rely on read_thread_time, and differ in whether a failure is dropped or passed to
 * report_failure.
 */
#include <quelm/chrono/thread_clock.hpp>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/process_times.hpp>

#include "clock_error.hpp"
#include "filetime.hpp"

namespace quelm::chrono {

namespace {

// User plus kernel time of the calling thread in nanoseconds; false on failure.
bool read_thread_time(std::int64_t& nanoseconds) noexcept {
    win32::FILETIME creation, exit, kernel, user;
    if (!win32::GetThreadTimes(win32::GetCurrentThread(), &creation, &exit, &kernel, &user))
        return false;
    // Summed in 100 ns units and scaled once: 30 user and 20 kernel units give 5,000 ns.
    nanoseconds = (detail::filetime_units(user) + detail::filetime_units(kernel)) * 100;
    return true;
}

}  // namespace

thread_clock::time_point thread_clock::now() noexcept {
    // Left uninitialised on purpose: it is read only when read_thread_time returned true.
    std::int64_t ns;
    return read_thread_time(ns) ? time_point(duration(ns)) : time_point();
}

thread_clock::time_point thread_clock::now(system::error_code& ec) {
    std::int64_t ns;
    if (!read_thread_time(ns)) {
        detail::report_failure(ec, win32::GetLastError(), "chrono::thread_clock");
        return time_point();
    }
    detail::clear_unless_throwing(ec);
    return time_point(duration(ns));
}

}  // namespace quelm::chrono
