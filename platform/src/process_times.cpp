#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/process_times.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

constexpr std::int64_t epoch_difference_seconds = 11644473600;  // 1601-01-01 to 1970-01-01

FILETIME filetime_of(std::uint64_t ticks) noexcept {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t ticks_of(timeval tv) noexcept {
    return static_cast<std::uint64_t>(tv.tv_sec) * 10000000u +
           static_cast<std::uint64_t>(tv.tv_usec) * 10u;
}

std::int64_t nanoseconds(clockid_t clock) noexcept {
    timespec ts;
    ::clock_gettime(clock, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The start time in /proc/<stat_path> (field 22, clock ticks since boot) as a
// system time in 100 ns units since 1601; 0 when it cannot be read.
std::uint64_t start_time(char const* stat_path) noexcept {
    std::FILE* f = std::fopen(stat_path, "re");
    if (!f) return 0;
    char line[1024];
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return 0;
    // The command name (field 2) is in parentheses and may hold anything, so
    // count the fields after the last ')'.
    char const* p = std::strrchr(line, ')');
    if (!p) return 0;
    unsigned long long ticks_since_boot = 0;
    // Fields 3 (state) to 21 are skipped; field 22 is the start time.
    if (std::sscanf(p + 1,
                    " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s"
                    " %*s %llu",
                    &ticks_since_boot) != 1)
        return 0;
    long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0) return 0;
    std::int64_t boot_ns = nanoseconds(CLOCK_REALTIME) - nanoseconds(CLOCK_BOOTTIME);
    std::int64_t start_ns = boot_ns + static_cast<std::int64_t>(ticks_since_boot) * 1000000000 / hz;
    return static_cast<std::uint64_t>(start_ns / 100 + epoch_difference_seconds * 10000000);
}

// Start times are read once (per process, per thread): the clocks that call
// these services must stay cheap.
std::uint64_t process_start_time() noexcept {
    static std::uint64_t const start = start_time("/proc/self/stat");
    return start;
}

std::uint64_t thread_start_time() noexcept {
    thread_local std::uint64_t start = 0;
    if (start == 0) start = start_time("/proc/thread-self/stat");
    return start;
}

BOOL fill_times(int who, std::uint64_t (*creation)() noexcept, FILETIME* creation_time,
                FILETIME* exit_time, FILETIME* kernel_time, FILETIME* user_time) noexcept {
    if (!creation_time || !exit_time || !kernel_time || !user_time)
        return detail::fail(ERROR_NOACCESS);
    rusage usage;
    if (::getrusage(who, &usage) != 0) return detail::fail_errno();
    *creation_time = filetime_of(creation());
    *exit_time = filetime_of(0);
    *kernel_time = filetime_of(ticks_of(usage.ru_stime));
    *user_time = filetime_of(ticks_of(usage.ru_utime));
    return TRUE;
}

}  // namespace

BOOL GetProcessTimes(HANDLE process, FILETIME* creation_time, FILETIME* exit_time,
                     FILETIME* kernel_time, FILETIME* user_time) noexcept {
    if (DWORD e = detail::injected_failure("GetProcessTimes")) return detail::fail(e);
    if (process != GetCurrentProcess()) return detail::fail(ERROR_INVALID_HANDLE);
    return fill_times(RUSAGE_SELF, process_start_time, creation_time, exit_time, kernel_time,
                      user_time);
}

BOOL GetThreadTimes(HANDLE thread, FILETIME* creation_time, FILETIME* exit_time,
                    FILETIME* kernel_time, FILETIME* user_time) noexcept {
    if (DWORD e = detail::injected_failure("GetThreadTimes")) return detail::fail(e);
    if (thread != GetCurrentThread()) return detail::fail(ERROR_INVALID_HANDLE);
    return fill_times(RUSAGE_THREAD, thread_start_time, creation_time, exit_time, kernel_time,
                      user_time);
}

}  // namespace quelm::win32
