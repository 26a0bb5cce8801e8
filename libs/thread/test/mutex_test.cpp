/*
 * Tests the mutex, unique_lock and condition variable under real contention, plus the texts of the
 * future error category. Several mutex tests count live event objects before and after an action,
 * which shows that a mutex makes its event only when a locker has to wait and closes it on
 * destruction. These counts cover the whole process, so nothing else may create or close events
 * while such a test runs. Polling loops and timed waits are bounded, so many failures show as a
 * wrong value instead of a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/future_category.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>

using namespace std::chrono_literals;
using quelm::win32::testing::live_objects;
using quelm::win32::testing::object_type;

TEST(Mutex, SixteenThreadsIncrementingGiveTheExactSum) {
    std::size_t events = live_objects(object_type::event);
    quelm::mutex m;
    // Deliberately not atomic: if two threads were ever inside the lock together, increments could
    // be lost and the sum would fall short of 16 * 100000 = 1,600,000.
    long long counter = 0;
    constexpr int threads = 16, increments = 100000;
    // All start together, so that they really contend (a thread started
    // late would often find the others done).
    std::atomic<int> arrived{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            arrived.fetch_add(1);
            while (arrived.load() < threads) std::this_thread::yield();
            for (int n = 0; n < increments; ++n) {
                m.lock();
                ++counter;
                m.unlock();
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, static_cast<long long>(threads) * increments);
    // The mutex is still alive here, so its event is counted. One event serves all 16 threads,
    // however often they waited.
    EXPECT_EQ(live_objects(object_type::event), events + 1) << "no locker ever had to wait";
}

TEST(Mutex, UncontendedUseCreatesNoEvent) {
    std::size_t events = live_objects(object_type::event);
    {
        quelm::mutex m;
        for (int i = 0; i < 1000; ++i) {
            m.lock();
            m.unlock();
        }
        // Checked before the mutex is destroyed, since an event made and then closed would escape
        // the check after the block.
        EXPECT_EQ(live_objects(object_type::event), events);
    }
    EXPECT_EQ(live_objects(object_type::event), events);
}

TEST(Mutex, ContentionCreatesOneEventThatDestructionCloses) {
    std::size_t events = live_objects(object_type::event);
    {
        quelm::mutex m;
        // Held by this thread first, so that the waiter cannot get the mutex and has to block.
        m.lock();
        std::atomic<bool> got{false};
        std::thread waiter([&] {
            m.lock();
            got = true;
            m.unlock();
        });
        auto until = std::chrono::steady_clock::now() + 10s;
        // A new event is the outside sign that the waiter has taken the slow path; after 10 s the
        // loop gives up and the next check fails.
        while (live_objects(object_type::event) == events &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(live_objects(object_type::event), events + 1);
        // The mutex has not been unlocked yet, so the waiter cannot have passed its lock().
        EXPECT_FALSE(got.load());
        m.unlock();
        waiter.join();
        EXPECT_TRUE(got.load());
    }
    EXPECT_EQ(live_objects(object_type::event), events);
}

TEST(Mutex, EventCreationFailureThrowsAndLeavesTheMutexUsable) {
    quelm::mutex m;
    // Keeping the mutex locked forces the contender to wait, which is what needs an event and so
    // meets the injected failure.
    m.lock();
    std::atomic<int> outcome{0};
    {
        // The failure is armed only inside this block, and the contender is joined before it ends,
        // so the later calls run normally.
        quelm::win32::testing::scoped_failure fail("CreateEventA",
                                                   quelm::win32::ERROR_NOT_ENOUGH_MEMORY);
        std::thread contender([&] {
            try {
                m.lock();
                outcome = 1;
                m.unlock();
            } catch (quelm::thread_resource_error const& e) {
                // 2 is the expected error with both code and text right, 3 an error with either
                // one wrong, and 1 a lock that succeeded.
                outcome = e.code().value() == EAGAIN &&
                                  std::strstr(e.what(), "quelm::thread_resource_error")
                              ? 2
                              : 3;
            }
        });
        contender.join();
    }
    EXPECT_EQ(outcome.load(), 2);
    // The failed locker took back its waiter count: unlocking signals nobody
    // and needs no event.
    std::size_t events = live_objects(object_type::event);
    m.unlock();
    EXPECT_EQ(live_objects(object_type::event), events);
    // One more round shows that the failed attempt did not leave the mutex locked.
    m.lock();
    m.unlock();
}

TEST(UniqueLock, MisuseIsReportedByErrnoName) {
    struct Case {
        char const* what;
        int code;
        char const* text;
    };
    quelm::mutex m;
    const Case cases[] = {
        {"no mutex", EPERM, "quelm unique_lock has no mutex"},
        {"owns already", EDEADLK, "quelm unique_lock owns already the mutex"},
    };
    for (auto const& c : cases) {
        quelm::unique_lock<quelm::mutex> lock;
        // The default-constructed lock serves the EPERM case; for EDEADLK it is replaced by one
        // that already owns m, so the same lock() call below fails for the other reason.
        if (c.code == EDEADLK) lock = quelm::unique_lock<quelm::mutex>(m);
        try {
            lock.lock();
            ADD_FAILURE() << c.what;
        } catch (quelm::lock_error const& e) {
            EXPECT_EQ(e.code(),
                      quelm::system::error_code(c.code, quelm::system::generic_category()))
                << c.what;
            EXPECT_NE(std::strstr(e.what(), c.text), nullptr) << e.what();
            // The text names the condition as the C runtime does.
            EXPECT_NE(std::strstr(e.what(), std::strerror(c.code)), nullptr) << e.what();
        }
    }
}

TEST(ConditionVariable, NotifyOneWakesAWaiterAndNotifyAllWakesEveryone) {
    quelm::mutex m;
    quelm::condition_variable cv;
    int tickets = 0;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i)
        waiters.emplace_back([&] {
            quelm::unique_lock<quelm::mutex> lock(m);
            // Each waiter uses up one ticket, so the number of tickets, not the number of
            // wake-ups, decides how many get through.
            cv.wait(lock, [&] { return tickets > 0; });
            --tickets;
            ++woken;
        });
    auto woken_now = [&] {
        quelm::unique_lock<quelm::mutex> lock(m);
        return woken;
    };
    // Returns after 10 s even if too few woke; the EXPECT_EQ after each call then reports the
    // shortfall.
    auto wait_for_woken = [&](int want) {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (woken_now() < want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    };
    // Gives the waiters time to block, so that the notifications really have someone to wake. A
    // late one would still find its ticket through the predicate.
    std::this_thread::sleep_for(20ms);
    {
        quelm::unique_lock<quelm::mutex> lock(m);
        // With a single ticket, a second waiter that woke up would find tickets at 0 and go on
        // waiting, so exactly one is counted.
        tickets = 1;
    }
    cv.notify_one();
    wait_for_woken(1);
    EXPECT_EQ(woken_now(), 1);
    {
        quelm::unique_lock<quelm::mutex> lock(m);
        // Five tickets for the five waiters left, which brings woken to 1 + 5 = 6.
        tickets = 5;
    }
    cv.notify_all();
    wait_for_woken(6);
    EXPECT_EQ(woken_now(), 6);
    for (auto& w : waiters) w.join();
}

TEST(ConditionVariable, ProducersAndConsumersLoseNoWakeUp) {
    quelm::mutex m;
    quelm::condition_variable not_empty;
    std::vector<int> queue;
    constexpr int producers = 4, consumers = 4, items_each = 5000;
    int consumed = 0;
    long long sum = 0;
    bool producing_done = false;
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 1; i <= items_each; ++i) {
                {
                    quelm::unique_lock<quelm::mutex> lock(m);
                    queue.push_back(i);
                }
                // Notified after the inner block has released the mutex, so a woken consumer need
                // not wait for this producer to let go.
                not_empty.notify_one();
            }
        });
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&] {
            quelm::unique_lock<quelm::mutex> lock(m);
            for (;;) {
                // Bounded: a lost wake-up shows as a 5 s stall, not a hang.
                not_empty.wait_for(lock, 5s, [&] { return !queue.empty() || producing_done; });
                // An empty queue means that production is over or that the 5 s ran out. While
                // items remain, the consumer goes on even after producing_done is set.
                if (queue.empty()) return;
                // Items are taken from the back, which is fine because only their count and sum
                // are checked, not their order.
                sum += queue.back();
                queue.pop_back();
                ++consumed;
            }
        });
    // The producers are the first four threads. Joining them before setting producing_done ensures
    // that every item is queued by then, so no consumer leaves too early.
    for (int p = 0; p < producers; ++p) threads[p].join();
    {
        quelm::unique_lock<quelm::mutex> lock(m);
        producing_done = true;
    }
    // All consumers may be asleep on an empty queue, and each of them has to see the flag.
    not_empty.notify_all();
    for (int c = producers; c < producers + consumers; ++c) threads[c].join();
    // The limit lies below the 5 s bound of a single wait, so even one wait that ran to its
    // timeout fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "consumers slept through a notify";
    EXPECT_EQ(consumed, producers * items_each);
    // Each producer adds 1 to 5000, that is 12,502,500, so four of them give 50,010,000. An item
    // lost or taken twice would show in the count or the sum.
    EXPECT_EQ(sum, static_cast<long long>(producers) * items_each * (items_each + 1) / 2);
}

TEST(ConditionVariable, TimedWaitTimesOutWithoutNotify) {
    quelm::mutex m;
    quelm::condition_variable cv;
    quelm::unique_lock<quelm::mutex> lock(m);
    auto start = std::chrono::steady_clock::now();
    // The predicate is never true, so the result must be false, and a stray wake-up must not end
    // the wait before the 30 ms are over.
    EXPECT_FALSE(cv.wait_for(lock, 30ms, [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_TRUE(lock.owns_lock());
}

TEST(FutureCategory, NamesAndMessages) {
    quelm::system::error_category const& category = quelm::future_category();
    EXPECT_STREQ(category.name(), "future");
    // Each call must give the same object, as error categories are compared by address.
    EXPECT_EQ(&category, &quelm::future_category());
    struct Case {
        int ev;
        char const* text;
    };
    // The values 0 and 5 lie just outside the known range of 1 to 4 and must give the fallback
    // text, including its line break.
    const Case cases[] = {
        {0, "unspecified future_errc value\n"},
        {1,
         "The associated promise has been destructed prior to the associated state becoming "
         "ready."},
        {2, "The future has already been retrieved from the promise or packaged_task."},
        {3, "The state of the promise has already been set."},
        {4, "Operation not permitted on an object without an associated state."},
        {5, "unspecified future_errc value\n"},
    };
    for (auto const& c : cases) EXPECT_EQ(category.message(c.ev), c.text) << c.ev;
    EXPECT_NE(category, quelm::system::generic_category());
}
