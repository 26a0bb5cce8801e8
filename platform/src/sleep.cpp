/*
 * Maps Win32 sleeping and yielding onto nanosleep and sched_yield.
 */
#include <sched.h>
#include <time.h>

#include <cerrno>

#include <quelm/win32/sleep.hpp>

namespace quelm::win32 {

void Sleep(DWORD milliseconds) noexcept {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            timespec day{86400, 0};
            ::nanosleep(&day, nullptr);
        }
    }
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000};
    // A signal can end nanosleep early; it then stores the remaining time in `left`, so the loop
    // resumes the wait instead of starting it over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread() noexcept { return ::sched_yield() == 0 ? TRUE : FALSE; }

}  // namespace quelm::win32
