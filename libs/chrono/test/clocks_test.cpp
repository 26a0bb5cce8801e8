/*
 * Compares the library's clocks with each other and with the standard steady clock. The first two
 * tests take a start reading from each clock, sleep or burn processor time, and bound the
 * differences. The other two check where the steady and real clocks have their zero point. Bounds
 * are loose on purpose, since scheduling can stretch a sleep and readings can be coarse.
 */
#include <gtest/gtest.h>

#include <support/burn_cpu.hpp>

#include <time.h>

#include <chrono>
#include <thread>

#include <quelm/chrono/chrono.hpp>

namespace chrono = quelm::chrono;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

using quelm::test::burn_cpu;


// The result converts implicitly to nanoseconds, so the clock's duration must convert without
// loss. The combined clock is handled apart because its count is a process_times record, not a
// number.
template <class Clock>
nanoseconds since(typename Clock::time_point start) {
    return Clock::now() - start;
}

}  // namespace

TEST(Clocks, TheRealClockFollowsASleepWhileProcessorClocksStandStill) {
    auto real = chrono::process_real_cpu_clock::now();
    auto user = chrono::process_user_cpu_clock::now();
    auto system = chrono::process_system_cpu_clock::now();
    auto combined = chrono::process_cpu_clock::now();
    auto thread = chrono::thread_clock::now();
    std::this_thread::sleep_for(milliseconds(200));
    nanoseconds real_elapsed = since<chrono::process_real_cpu_clock>(real);
    // The real clock steps in whole milliseconds, so a difference of two readings may fall short
    // by up to one; 195 leaves room below the 200 ms sleep.
    EXPECT_GE(real_elapsed, milliseconds(195));
    EXPECT_LT(real_elapsed, milliseconds(1500));
    EXPECT_LT(since<chrono::process_user_cpu_clock>(user), milliseconds(40));
    EXPECT_LT(since<chrono::process_system_cpu_clock>(system), milliseconds(40));
    EXPECT_LT(since<chrono::thread_clock>(thread), milliseconds(40));
    chrono::process_times delta = (chrono::process_cpu_clock::now() - combined).count();
    EXPECT_GE(delta.real, 195000000);
    EXPECT_LT(delta.user, 40000000);
    EXPECT_LT(delta.system, 40000000);
}

TEST(Clocks, ProcessorClocksFollowWork) {
    auto user = chrono::process_user_cpu_clock::now();
    auto system = chrono::process_system_cpu_clock::now();
    auto thread = chrono::thread_clock::now();
    auto combined = chrono::process_cpu_clock::now();
    burn_cpu(milliseconds(150));
    // User and system time are added because the split between them is up to the kernel; only the
    // sum is bounded.
    nanoseconds cpu = since<chrono::process_user_cpu_clock>(user) +
                      since<chrono::process_system_cpu_clock>(system);
    EXPECT_GE(cpu, milliseconds(100));
    EXPECT_GE(since<chrono::thread_clock>(thread), milliseconds(100));
    chrono::process_times delta = (chrono::process_cpu_clock::now() - combined).count();
    EXPECT_GE(delta.user + delta.system, 100000000);
    EXPECT_GE(delta.real, 145000000);
}

TEST(Clocks, SteadyClockSharesTheStandardSteadyClocksOrigin) {
    // Bracketing our reading between two standard ones proves a common origin: with a different
    // zero it would fall outside the pair.
    auto before = std::chrono::steady_clock::now().time_since_epoch();
    auto ours = chrono::steady_clock::now().time_since_epoch();
    auto after = std::chrono::steady_clock::now().time_since_epoch();
    // The counter is scaled through a double: allow a microsecond of rounding.
    EXPECT_GE(ours, before - std::chrono::microseconds(1));
    EXPECT_LE(ours, after + std::chrono::microseconds(1));
}

TEST(Clocks, RealClockStartsAtProcessStart) {
    // The process started less than a test run ago.
    auto real = chrono::process_real_cpu_clock::now().time_since_epoch();
    EXPECT_GE(real, nanoseconds(0));
    EXPECT_LT(real, std::chrono::minutes(10));
    EXPECT_EQ(real.count() % 1000000, 0) << "whole milliseconds";
}
