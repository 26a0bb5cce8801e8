/*
 * Takes quelm::thread through its life: start, identity, join, timed join, detach, misuse and
 * failed start. Where a test needs a thread to stay alive, a gate holds it until the checks are
 * done. An object without a thread shows id 0 and INVALID_HANDLE_VALUE and is not joinable, and
 * the tests look for that state after a join or detach. Injected failures last for the scope of
 * their scoped_failure object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/threads.hpp>

using namespace std::chrono_literals;
using quelm::win32::INVALID_HANDLE_VALUE;

namespace {

// Opens when told to; a started thread waits on it so that tests decide when it ends.
struct gate {
    std::atomic<bool> open{false};
    // Gives up silently after 10 s, so that a gate nobody opens cannot block a join forever.
    void wait() const {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (!open.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }
};

}  // namespace

TEST(Thread, RunsItsFunctionWithCopiedArgumentsAndJoins) {
    std::atomic<int> seen{0};
    int value = 41;
    // 41 + 1 = 42; a thread that read the caller's variable after it was set to 0 would store 1.
    quelm::thread t([&seen](int v) { seen = v + 1; }, value);
    value = 0;  // the thread got its own copy
    EXPECT_TRUE(t.joinable());
    t.join();
    EXPECT_EQ(seen.load(), 42);
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(t.get_id(), 0u);
}

TEST(Thread, KnowsItsIdBeforeItRunsAndReportsTheOsId) {
    gate g;
    std::atomic<quelm::win32::DWORD> inside{0};
    quelm::thread t([&] {
        inside = quelm::this_thread::get_id();
        g.wait();
    });
    // Read while the gate holds the thread, because the object's id is 0 again after the join.
    quelm::thread::id id = t.get_id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, quelm::this_thread::get_id());
    EXPECT_NE(t.native_handle(), INVALID_HANDLE_VALUE);
    g.open = true;
    t.join();
    EXPECT_EQ(inside.load(), id);
}

TEST(Thread, TimedJoinThatTimesOutLeavesItJoinable) {
    gate g;
    quelm::thread t([&] { g.wait(); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.try_join_for(50ms));
    // One millisecond less than the 50 asked for, as tolerance between the wait and this clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 49ms);
    EXPECT_TRUE(t.joinable());
    g.open = true;
    EXPECT_TRUE(t.try_join_for(10s));
    EXPECT_FALSE(t.joinable());
}

TEST(Thread, DetachLeavesNoThreadBehindTheObject) {
    std::atomic<bool> ran{false};
    quelm::thread t([&] { ran = true; });
    // Taken before detach, which resets the object's handle; afterwards it is just compared, not
    // used.
    quelm::win32::HANDLE handle = t.native_handle();
    t.detach();
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(t.get_id(), 0u);
    EXPECT_EQ(t.native_handle(), INVALID_HANDLE_VALUE);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    // A detached thread cannot be joined, and it writes to a local of this test, so the test waits
    // for that write.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!ran && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ran.load());
}

TEST(Thread, JoinMisuseIsReportedByName) {
    quelm::thread empty;
    try {
        empty.join();
        ADD_FAILURE() << "joined an empty thread object";
    } catch (quelm::thread_exception const& e) {
        EXPECT_EQ(e.code().value(), EINVAL);
    }

    quelm::thread* self = nullptr;
    std::atomic<int> code{0};
    gate g;
    quelm::thread t([&] {
        g.wait();
        try {
            // A thread waiting for its own end would never finish, so join must throw EDEADLK
            // instead of waiting.
            self->join();
        } catch (quelm::thread_exception const& e) {
            code = e.code().value();
        }
    });
    // Set before the gate opens: the atomic store and load in the gate make the plain pointer
    // visible to the thread.
    self = &t;
    g.open = true;
    t.join();
    EXPECT_EQ(code.load(), EDEADLK);
}

TEST(Thread, StartFailureThrowsResourceErrorAndFreesTheRecord) {
    std::size_t events =
        quelm::win32::testing::live_objects(quelm::win32::testing::object_type::event);
    {
        // The inner scope ends the injected failure before the events are counted again.
        quelm::win32::testing::scoped_failure fail("_beginthreadex",
                                                   quelm::win32::ERROR_NOT_ENOUGH_MEMORY);
        bool ran = false;
        try {
            quelm::thread t([&] { ran = true; });
            ADD_FAILURE() << "a thread started";
        } catch (quelm::thread_resource_error const& e) {
            // Callers see the generic EAGAIN, not the Windows error that was injected.
            EXPECT_EQ(e.code().value(), EAGAIN);
            EXPECT_EQ(e.code().category(), quelm::system::generic_category());
        }
        EXPECT_FALSE(ran);
    }
    // The record's interruption event went with it.
    EXPECT_EQ(quelm::win32::testing::live_objects(quelm::win32::testing::object_type::event),
              events);
}

TEST(Thread, SmallStackSizesAreRoundedUpAndHonoured) {
    quelm::thread_attributes attributes;
    attributes.set_stack_size(1000);
    std::atomic<int> sum{0};
    quelm::thread t(attributes, [&] {
        // The buffer alone is 16 KiB, far above the 1000 bytes asked for, so it fits only if the
        // size was rounded up. volatile keeps the accesses from being optimised away.
        volatile char buffer[16 * 1024] = {};
        buffer[100] = 3;
        sum = buffer[100];
    });
    t.join();
    EXPECT_EQ(sum.load(), 3);
}

TEST(Thread, ConcurrencyCountsAgreeWithTheSystem) {
    unsigned hardware = quelm::thread::hardware_concurrency();
    EXPECT_EQ(hardware, std::thread::hardware_concurrency());
    unsigned cores = quelm::thread::physical_concurrency();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, hardware);
    quelm::win32::testing::scoped_failure fail("GetLogicalProcessorInformation",
                                               quelm::win32::ERROR_FILE_NOT_FOUND);
    // A failed query is reported as 0, not as a guess or an exception.
    EXPECT_EQ(quelm::thread::physical_concurrency(), 0u);
}

TEST(Thread, ManyShortThreadsAllRunAndJoin) {
    std::atomic<int> count{0};
    for (int round = 0; round < 20; ++round) {
        quelm::thread threads[8];
        // Each new thread is moved into an empty object, and the whole round is joined before the
        // array goes away.
        for (auto& t : threads) t = quelm::thread([&] { count.fetch_add(1); });
        for (auto& t : threads) t.join();
    }
    // 20 rounds of 8 threads.
    EXPECT_EQ(count.load(), 160);
}
