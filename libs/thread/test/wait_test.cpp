/*
 * Checks the thread library's timed waits and the arithmetic beneath them. Two table tests feed
 * fixed nanosecond values to timer_setting_for and remaining_until without waiting; the others
 * wait on events, deadlines and threads, and judge the outcome by the result and by elapsed
 * steady-clock time. From interruptible_wait, true means a signalled target, false a timeout or a
 * failed wait. Failures injected by call name are shared state, so a test that arms them also
 * clears or scopes them. Where a thread polls release, the flag must be set before the last join,
 * or that join never returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>

#include "timer_setting.hpp"

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using quelm::detail::deadline_after;
using quelm::this_thread::interruptible_wait;
using quelm::win32::INVALID_HANDLE_VALUE;

TEST(TimerSetting, RoundsUpToMillisecondsAndScalesTheTolerance) {
    struct Case {
        std::int64_t diff;
        std::int64_t due;
        std::uint32_t tolerance;
    };
    // due counts units of 100 ns, 10000 to the millisecond, and is negative for a time relative to
    // now: 1000001 ns rounds up to 2 ms, so -20000. The tolerance stays between 32 and 1000 ms. In
    // the last row, adding 999999 to diff would overflow, so the rounding must avoid that sum.
    const Case cases[] = {
        {-5, 0, 32},
        {0, 0, 32},
        {1, -10000, 32},  // 1 ns waits a whole millisecond
        {1000000, -10000, 32},
        {1000001, -20000, 32},
        {658999999, -6590000, 32},
        {659000000, -6590000, 32},
        {659000001, -6600000, 33},  // (659000001 + 999999) / 20000000
        {19999000000, -199990000, 999},
        {19999000001, -200000000, 1000},  // the ceiling from here on
        {60000000000, -600000000, 1000},
        {INT64_MAX, -92233720368550000, 1000},
    };
    for (auto const& c : cases) {
        quelm::detail::timer_setting s = quelm::detail::timer_setting_for(c.diff);
        EXPECT_EQ(s.due, c.due) << c.diff;
        EXPECT_EQ(s.tolerable_delay_ms, c.tolerance) << c.diff;
    }
}

TEST(Wait, SleepReachesItsDeadlineWithEveryTimerRoad) {
    struct Road {
        char const* failing;  // the call made to fail, or null
    };
    // The null row injects no failure; the other two break the timer's creation or its arming, and
    // the sleep must still last until its deadline.
    const Road roads[] = {{nullptr}, {"CreateWaitableTimerA"}, {"SetWaitableTimerEx"}};
    for (auto const& road : roads) {
        quelm::win32::testing::clear_failures();
        if (road.failing)
            quelm::win32::testing::fail_next(road.failing, quelm::win32::ERROR_NOT_ENOUGH_MEMORY);
        // Read before the deadline is computed, so that the full 30 ms lie between start and the
        // deadline.
        auto start = clock_type::now();
        EXPECT_FALSE(quelm::this_thread::no_interruption_point::non_interruptible_wait(
            INVALID_HANDLE_VALUE, deadline_after(30ms)))
            << (road.failing ? road.failing : "timer");
        auto took = clock_type::now() - start;
        EXPECT_GE(took, 30ms) << (road.failing ? road.failing : "timer");
        EXPECT_LT(took, 2s) << (road.failing ? road.failing : "timer");
    }
    quelm::win32::testing::clear_failures();
}

TEST(Wait, TargetWinsATieWithAPastDeadline) {
    // Manual-reset and signalled from the start: a successful wait leaves it signalled, so
    // ResetEvent is needed before the second wait can time out.
    quelm::win32::HANDLE manual =
        quelm::win32::CreateEventA(nullptr, quelm::win32::TRUE, quelm::win32::TRUE, nullptr);
    quelm::detail::mono_platform_timepoint past{quelm::detail::mono_platform_now() - 1000000};
    EXPECT_TRUE(interruptible_wait(manual, past));
    quelm::win32::ResetEvent(manual);
    EXPECT_FALSE(interruptible_wait(manual, past));
    quelm::win32::CloseHandle(manual);
}

TEST(Wait, SignalledTargetEndsTheWaitEarly) {
    quelm::win32::HANDLE event =
        quelm::win32::CreateEventA(nullptr, quelm::win32::FALSE, quelm::win32::FALSE, nullptr);
    std::thread setter([event] {
        std::this_thread::sleep_for(20ms);
        quelm::win32::SetEvent(event);
    });
    auto start = clock_type::now();
    // The signal comes after about 20 ms; the 5 s limit is half the deadline, so a wait that
    // noticed it only at the deadline would fail.
    EXPECT_TRUE(interruptible_wait(event, deadline_after(10s)));
    EXPECT_LT(clock_type::now() - start, 5s);
    setter.join();
    quelm::win32::CloseHandle(event);
}

TEST(Wait, AFailingWaitReturnsInsteadOfSpinning) {
    quelm::win32::HANDLE event =
        quelm::win32::CreateEventA(nullptr, quelm::win32::FALSE, quelm::win32::FALSE, nullptr);
    quelm::win32::CloseHandle(event);
    auto start = clock_type::now();
    // No deadline: before the fix this spun for ever.
    EXPECT_FALSE(interruptible_wait(event, quelm::detail::mono_platform_timepoint::forever()));
    // With a deadline, a failing wait must not sit it out either: the 1 s limit covers both calls.
    EXPECT_FALSE(interruptible_wait(event, deadline_after(10s)));
    EXPECT_LT(clock_type::now() - start, 1s);
}

TEST(Wait, AJoinWhoseWaitFailsKeepsTheThread) {
    std::atomic<bool> release{false};
    quelm::thread t([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    {
        // Arms two failures, one for each join attempt below. The scope closes before the last
        // join, which needs a wait that works.
        quelm::win32::testing::scoped_failure fail("WaitForMultipleObjectsEx",
                                                   quelm::win32::ERROR_INVALID_HANDLE, 2);
        EXPECT_FALSE(t.join_noexcept());
        try {
            t.join();
            ADD_FAILURE() << "join returned although its wait failed";
        } catch (quelm::thread_exception const& e) {
            EXPECT_EQ(e.code().value(), EINVAL);
        }
    }
    EXPECT_TRUE(t.joinable());
    release = true;
    t.join();
}

TEST(TimerSetting, RemainingTimeSaturatesInsteadOfWrapping) {
    struct Case {
        std::int64_t deadline, now, remaining;
    };
    // INT64_MIN + 5 - 1000 falls below the 64-bit range and stays at INT64_MIN; INT64_MAX - (-1)
    // passes the top and stays at INT64_MAX.
    const Case cases[] = {
        {1000, 400, 600},
        {400, 1000, -600},
        {INT64_MIN, 1, INT64_MIN},  // wrapped, this was a wait of 292 years
        {INT64_MIN + 5, 1000, INT64_MIN},
        {INT64_MAX, -1, INT64_MAX},
        {INT64_MAX, 0, INT64_MAX},
    };
    for (auto const& c : cases)
        EXPECT_EQ(quelm::detail::remaining_until(c.deadline, c.now), c.remaining)
            << c.deadline << " - " << c.now;
}

TEST(Wait, HugeNegativeDurationsTimeOutAtOnce) {
    std::atomic<bool> release{false};
    quelm::thread running([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    quelm::mutex m;
    quelm::condition_variable cv;
    struct Case {
        char const* what;
        std::function<void()> wait;
    };
    auto waits_for = [&](auto d) {
        // d is captured by copy because the cases run after waits_for has returned; the mutex, the
        // condition variable and the thread outlive them and are captured by reference.
        return std::vector<Case>{
            {"sleep_for", [d] { quelm::this_thread::sleep_for(d); }},
            {"non-interruptible sleep_for",
             [d] { quelm::this_thread::no_interruption_point::sleep_for(d); }},
            {"wait_for",
             [&, d] {
                 quelm::unique_lock<quelm::mutex> lock(m);
                 EXPECT_EQ(cv.wait_for(lock, d), std::cv_status::timeout);
                 // Even on a timeout, wait_for has to take the mutex again before it returns.
                 EXPECT_TRUE(lock.owns_lock());
             }},
            {"wait_for with a predicate",
             [&, d] {
                 quelm::unique_lock<quelm::mutex> lock(m);
                 EXPECT_FALSE(cv.wait_for(lock, d, [] { return false; }));
             }},
            {"try_join_for",
             [&, d] {
                 EXPECT_FALSE(running.try_join_for(d));
                 EXPECT_TRUE(running.joinable());
             }},
        };
    };
    auto check = [](std::vector<Case> const& cases, char const* duration) {
        for (auto const& c : cases) {
            auto start = clock_type::now();
            c.wait();
            EXPECT_LT(clock_type::now() - start, 2s) << c.what << " " << duration;
        }
    };
    check(waits_for(std::chrono::nanoseconds::min()), "nanoseconds::min()");
    check(waits_for(std::chrono::nanoseconds::min() + std::chrono::nanoseconds(1)),
          "nanoseconds::min() + 1");
    // hours::min() times 3600000000000 does not fit in 64-bit nanoseconds, so this row also tests
    // the unit conversion.
    check(waits_for(std::chrono::hours::min()), "hours::min()");
    check(waits_for(-1ms), "-1 ms");
    release = true;
    running.join();
    EXPECT_FALSE(running.joinable());
}
