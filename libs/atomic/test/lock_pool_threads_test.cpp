#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <quelm/atomic/detail/lock_pool.hpp>

namespace lp = quelm::atomics::detail::lock_pool;

namespace {

// The header code's side of a wait: lock, register, re-check the value under
// the lock, sleep, unregister. A lost wake-up shows as a timeout.
bool wait_until_value(std::atomic<unsigned>& value, unsigned hash, unsigned want) {
    void* lock = lp::short_lock(hash);
    void* state = lp::allocate_wait_state(lock, &value);
    bool timed_out = false;
    while (value.load() != want && !timed_out)
        timed_out = lp::wait_for(lock, state, std::chrono::seconds(10)) && value.load() != want;
    lp::free_wait_state(lock, state);
    lp::unlock(lock);
    return !timed_out;
}

void store_and_notify(std::atomic<unsigned>& value, unsigned hash, unsigned v, bool all) {
    value.store(v);
    void* lock = lp::short_lock(hash);
    if (all)
        lp::notify_all(lock, &value);
    else
        lp::notify_one(lock, &value);
    lp::unlock(lock);
}

}  // namespace

// Pairs of threads play ping-pong, each pair on its own address; all addresses
// share one entry, so registrations, swap-removes and wake-ups of different
// addresses interleave on one list. notify_one reaching another address's
// state would leave the right waiter asleep.
TEST(LockPoolThreads, PingPongOnCollidingAddressesLosesNoWakeUp) {
    constexpr int pairs = 4;
    constexpr unsigned rounds = 1000;
    std::atomic<unsigned> values[pairs] = {};
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < pairs; ++p) {
        unsigned hash = 0x42 + 256 * p;  // different hashes, one entry
        for (unsigned side = 0; side < 2; ++side)
            threads.emplace_back([&, p, hash, side] {
                for (unsigned turn = side; turn < 2 * rounds; turn += 2) {
                    if (!wait_until_value(values[p], hash, turn)) {
                        ++lost;
                        return;
                    }
                    store_and_notify(values[p], hash, turn + 1, false);
                }
            });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(lost.load(), 0);
    for (auto& v : values) EXPECT_EQ(v.load(), 2 * rounds);
}

TEST(LockPoolThreads, NotifyAllWakesEveryWaiterOfTheAddress) {
    constexpr int waiters = 6;
    std::atomic<unsigned> value{0}, other{0};
    std::atomic<int> registered{0}, woken{0};
    constexpr unsigned hash = 0x43;
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&, i] {
            std::atomic<unsigned>& target = i % 2 ? value : other;
            ++registered;
            if (wait_until_value(target, hash + 256 * i, 1)) ++woken;
        });
    while (registered.load() < waiters) std::this_thread::yield();
    store_and_notify(value, hash, 1, true);
    store_and_notify(other, hash, 1, true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), waiters);
}

// Several threads hammer the lock-based read-modify-write that the atomic
// types build on: the entry lock must exclude every other holder.
TEST(LockPoolThreads, EntryLocksExcludeEachOther) {
    constexpr int threads_count = 8;
    constexpr int increments = 20000;
    long long counters[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < increments; ++i) {
                int which = (i + t) % 4;
                void* lock = lp::short_lock(0x44 + 256 * which);  // all on one entry
                ++counters[which];
                lp::unlock(lock);
            }
        });
    for (auto& t : threads) t.join();
    long long total = 0;
    for (long long c : counters) total += c;
    EXPECT_EQ(total, static_cast<long long>(threads_count) * increments);
}
