/*
 * Exercises run_once and the once_record it works on, from the name built for a record's event to
 * races, a throwing callable and failing event creation. The racing tests share one record among
 * threads, and their callable sleeps so that the others arrive while it is still running. Counters
 * then show how often it ran, and object counts from the testing layer show whether an event was
 * left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>

#include "once.hpp"

using namespace std::chrono_literals;
using quelm::detail::once_record;
using quelm::detail::run_once;

TEST(OnceEventName, EncodesAddressAndProcessLowestNibbleFirst) {
    quelm::detail::once_event_name name;
    // Each nibble n becomes the letter 'A' + n, lowest nibble first: the address ends in F, which
    // gives P, and its top nibble 0 gives the final A. The process id 0x1234ABCD starts with D,
    // giving N, and ends with 1, giving B.
    quelm::detail::build_once_event_name(
        name, reinterpret_cast<void const*>(std::uintptr_t{0x0123456789ABCDEF}), 0x1234ABCDu);
    EXPECT_STREQ(name,
                 "Local\\{C15730E2-145C-4c5e-B005-3BC753F42475}-once-flag"
                 "PONMLKJIHGFEDCBA"  // 0x0123456789ABCDEF, nibble F first
                 "NMLKEDCB");        // 0x1234ABCD, nibble D first
    // 6 for the Local prefix, 38 for the braced id, 10 for the suffix, 16 address letters and 8
    // process letters.
    EXPECT_EQ(std::strlen(name), 78u);
}

TEST(Once, SingleThreadedFirstUseCreatesNoEvent) {
    once_record record;
    int runs = 0;
    // A baseline, so that events already alive elsewhere in the process do not count.
    std::size_t events =
        quelm::win32::testing::live_objects(quelm::win32::testing::object_type::event);
    run_once(record, [&] { ++runs; });
    run_once(record, [&] { ++runs; });  // leaves at the first read
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(quelm::win32::testing::live_objects(quelm::win32::testing::object_type::event),
              events);
}

TEST(Once, RacingThreadsRunItExactlyOnceAndLeaveNoEvent) {
    for (int round = 0; round < 5; ++round) {
        once_record record;
        std::atomic<int> runs{0}, done{0}, ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 32; ++i)
            threads.emplace_back([&] {
                // Threads report in and spin until go, so that all 32 enter run_once close
                // together.
                ready.fetch_add(1);
                while (!go.load()) std::this_thread::yield();
                run_once(record, [&] {
                    std::this_thread::sleep_for(20ms);  // latecomers find it running
                    runs.fetch_add(1);
                });
                done.fetch_add(1);
            });
        while (ready.load() < 32) std::this_thread::yield();
        go = true;
        // Polling done before joining lets a hang show up as a failed assertion.
        auto until = std::chrono::steady_clock::now() + 20s;
        while (done.load() < 32 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(done.load(), 32) << "a thread hangs in the once protocol";
        for (auto& t : threads) t.join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(record.status.load(), quelm::detail::once_complete);
        EXPECT_EQ(quelm::win32::testing::named_objects(), 0u);
    }
}

TEST(Once, AFailedInitialisationIsRetriedByAParkedThread) {
    once_record record;
    std::atomic<int> attempts{0}, succeeded{0};
    auto init = [&] {
        std::this_thread::sleep_for(20ms);
        // fetch_add returns the old value, so just the first attempt throws; the record must then
        // stay open for another thread.
        if (attempts.fetch_add(1) == 0) throw std::runtime_error("first attempt fails");
        succeeded.fetch_add(1);
    };
    std::atomic<int> threw{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            try {
                run_once(record, init);
            } catch (std::runtime_error const&) {
                threw.fetch_add(1);
            }
        });
    for (auto& t : threads) t.join();
    // The exception reaches the one caller whose attempt failed. The other seven return normally,
    // after one more attempt: 1 failed + 1 succeeded = 2.
    EXPECT_EQ(threw.load(), 1);
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(attempts.load(), 2);
    EXPECT_EQ(quelm::win32::testing::named_objects(), 0u);
}

TEST(Once, EventCreationFailureStillCompletes) {
    once_record record;
    std::atomic<int> runs{0};
    // Threads that find the callable running must still get through without an event, and it must
    // still run once.
    quelm::win32::testing::scoped_failure fail("CreateEventA",
                                               quelm::win32::ERROR_NOT_ENOUGH_MEMORY, 1000);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            run_once(record, [&] {
                std::this_thread::sleep_for(10ms);
                runs.fetch_add(1);
            });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}
