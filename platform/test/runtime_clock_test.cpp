#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <quelm/win32/runtime_clock.hpp>
#include <quelm/win32/testing.hpp>

using namespace quelm::win32;
namespace win32 = quelm::win32;

TEST(RuntimeClock, CountsWallMillisecondsNotProcessorTime) {
    LONG before = runtime_clock();
    std::clock_t cpu_before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    LONG elapsed = runtime_clock() - before;
    std::clock_t cpu_elapsed = std::clock() - cpu_before;
    EXPECT_GE(elapsed, 195);
    EXPECT_LT(elapsed, 2000);
    // The C runtime's clock() here counts processor time, which a sleep does not use.
    EXPECT_LT(cpu_elapsed, CLOCKS_PER_SEC / 20);
    EXPECT_EQ(RUNTIME_CLOCKS_PER_SEC, 1000);
}

TEST(RuntimeClock, StartsNearZeroAtProcessStart) {
    // The process started at most a test run ago, and time since then is not negative.
    LONG now = runtime_clock();
    EXPECT_GE(now, 0);
    EXPECT_LT(now, 10 * 60 * 1000);
}

TEST(RuntimeClock, InjectedFailureGivesMinusOneAndErrno) {
    win32::testing::scoped_failure failure("clock", EOVERFLOW);
    errno = 0;
    EXPECT_EQ(runtime_clock(), -1);
    EXPECT_EQ(errno, EOVERFLOW);
}
