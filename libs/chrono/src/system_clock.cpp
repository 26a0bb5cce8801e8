/*
 * Reads the system time, shifts it from the 1601 epoch to the 1970 one, and converts between that
 * count and whole seconds.
 */
#include <quelm/chrono/system_clock.hpp>

#include <limits>

#include <quelm/win32/time.hpp>

#include "clock_error.hpp"
#include "filetime.hpp"

namespace quelm::chrono {

namespace {

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr std::int64_t filetime_epoch_offset = 116444736000000000;
constexpr std::int64_t units_per_second = 10000000;

}  // namespace

system_clock::time_point system_clock::now() noexcept {
    win32::FILETIME ft;
    win32::GetSystemTimeAsFileTime(&ft);
    // A reading of 116,444,736,010,000,000 units gives 10,000,000, one second after the epoch.
    return time_point(duration(detail::filetime_units(ft) - filetime_epoch_offset));
}

system_clock::time_point system_clock::now(system::error_code& ec) {
    detail::clear_unless_throwing(ec);
    return now();
}

std::time_t system_clock::to_time_t(time_point const& t) noexcept {
    return static_cast<std::time_t>(t.time_since_epoch().count() / units_per_second);
}

system_clock::time_point system_clock::from_time_t(std::time_t t) noexcept {
    // The limits are +-922,337,203,685 seconds. Checking against them first keeps the
    // multiplication below from overflowing, and a value equal to a limit is still converted
    // exactly.
    constexpr auto max_seconds = std::numeric_limits<rep>::max() / units_per_second;
    constexpr auto min_seconds = std::numeric_limits<rep>::min() / units_per_second;
    if (t > max_seconds) return time_point::max();
    if (t < min_seconds) return time_point::min();
    return time_point(duration(static_cast<rep>(t) * units_per_second));
}

}  // namespace quelm::chrono
