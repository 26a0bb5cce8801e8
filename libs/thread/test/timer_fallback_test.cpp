// A system without SetWaitableTimerEx: the entry point is looked up once, so
// it is blanked before the first timed wait of the process.

#include <gtest/gtest.h>

#include <chrono>

#include <quelm/thread/this_thread.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/testing.hpp>

using namespace std::chrono_literals;

TEST(TimerFallback, TimedWaitsUseSetWaitableTimerAndStillMeetTheirDeadline) {
    using namespace quelm::win32;
    quelm::win32::testing::blank_procedure("SetWaitableTimerEx");
    // Armed but never reached while the library uses the fallback.
    quelm::win32::testing::fail_next("SetWaitableTimerEx", ERROR_NOT_ENOUGH_MEMORY);
    for (auto wait : {1ms, 30ms}) {
        auto start = std::chrono::steady_clock::now();
        quelm::this_thread::no_interruption_point::sleep_for(wait);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, wait);
        EXPECT_LT(took, wait + 2s);
    }
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = 0;
    EXPECT_FALSE(SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0))
        << "the library called SetWaitableTimerEx although it was missing";
    CloseHandle(timer);
    quelm::win32::testing::clear_failures();
    quelm::win32::testing::restore_procedures();
}
