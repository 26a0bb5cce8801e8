/*
 * Two tests of clock behaviour with real threads running. One has four threads share a single last
 * reading and counts every step back; the other sleeps beside a spinning thread and checks that
 * its own processor-time clock hardly moves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <quelm/chrono/steady_clock.hpp>
#include <quelm/chrono/thread_clock.hpp>

namespace chrono = quelm::chrono;

// Readings taken in a global order (under one lock) never go back, whichever
// thread takes them.
TEST(ClockThreads, SteadyClockIsMonotonicAcrossThreads) {
    std::mutex order;
    chrono::steady_clock::time_point last{};
    std::atomic<int> backwards{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The clock is read while the lock is held. Read earlier, a thread could lose the
                // lock to a later reading and report a false step back.
                std::lock_guard<std::mutex> guard(order);
                auto now = chrono::steady_clock::now();
                if (now < last) ++backwards;
                last = now;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(backwards.load(), 0);
}

TEST(ClockThreads, ThreadClockCountsOnlyTheCallingThread) {
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        volatile unsigned sink = 0;
        while (!stop.load()) sink = sink + 1;
    });
    auto start = chrono::thread_clock::now();
    // Sleeping uses almost no processor time, whereas a clock counting the whole process would
    // gain up to 150 ms from the spinning thread and break the 40 ms limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto mine = chrono::thread_clock::now() - start;
    stop = true;
    busy.join();
    EXPECT_LT(mine, std::chrono::milliseconds(40)) << "another thread's work is not ours";
}
