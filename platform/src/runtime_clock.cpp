#include <time.h>

#include <cerrno>
#include <cstdint>

#include <quelm/win32/runtime_clock.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

std::int64_t monotonic_milliseconds() noexcept {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Taken when the layer is loaded, which happens before main as the libraries
// that call it link against it. A plain integer: nothing to destroy at exit.
std::int64_t const process_start_ms = monotonic_milliseconds();

}  // namespace

LONG runtime_clock() noexcept {
    if (DWORD e = detail::injected_failure("clock")) {
        errno = static_cast<int>(e);
        return -1;
    }
    // clock_t is 32 bits on Windows; the count wraps after about 24.8 days.
    return static_cast<LONG>(static_cast<DWORD>(monotonic_milliseconds() - process_start_ms));
}

}  // namespace quelm::win32
