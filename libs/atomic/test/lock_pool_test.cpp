/*
 * Drives the lock pool through its public calls and reads its internal records to check the list
 * after registrations, releases and failures. The replaced operator new counts or refuses
 * wait-state allocations, while scoped_failure refuses list blocks, so both out-of-memory paths
 * are reached. Entries outlive a test, so one that expects a null list needs a low byte that no
 * earlier test has waited on. The last test takes a child process through its exit to check the
 * cleanup against a waiter that is still registered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <quelm/atomic/detail/lock_pool.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

#include "lock_pool_layout.hpp"

namespace lp = quelm::atomics::detail::lock_pool;
namespace win32 = quelm::win32;

// Counts (and on request fails) the library's nothrow allocations of wait
// states; the list blocks come from the platform's _aligned_malloc.
namespace {
std::atomic<long> nothrow_allocations{0};
std::atomic<bool> fail_nothrow_allocations{false};
}  // namespace

// A refused request leaves the counter alone. A zero size asks for one byte, because malloc(0) may
// return null and that would look like exhausted memory.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    if (fail_nothrow_allocations.load()) return nullptr;
    ++nothrow_allocations;
    return std::malloc(size ? size : 1);
}
// Every operator new of this binary takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

namespace {

// Each test works on entries of its own, picked by the hash's low byte.
struct locked_entry {
    // The entry stays locked until the destructor runs, so a test body can call the pool and read
    // its records without a race. Locking the same low byte again in that scope would deadlock,
    // since pool_lock is not recursive.
    explicit locked_entry(unsigned long long hash) : lock(lp::short_lock(hash)) {}
    ~locked_entry() { lp::unlock(lock); }
    lp::lock_pool_entry& entry() const { return *static_cast<lp::lock_pool_entry*>(lock); }
    // Valid only after an address has been registered with the entry; until then the list pointer
    // is null.
    lp::wait_state_list& list() const { return *entry().list; }
    void* lock;
};

lp::wait_state* as_state(void* p) {
    return static_cast<lp::wait_state*>(p);
}

// Distinct fake addresses; the pool never dereferences them.
int objects[64];

}  // namespace

TEST(LockPool, EntriesAreChosenByTheLowByteAndSitOnTheirOwnCacheLines) {
    std::set<std::uintptr_t> seen;
    for (unsigned long long low = 0; low < 256; ++low) {
        void* a = lp::short_lock(low);
        lp::unlock(a);
        // Only bits above the low byte differ, so long_lock must land on the entry short_lock
        // chose. The unlock in between is required, as both calls take the same lock.
        void* b = lp::long_lock(low + (0xABCDull << 8));
        lp::unlock(b);
        EXPECT_EQ(a, b) << "hash " << low;
        auto address = reinterpret_cast<std::uintptr_t>(a);
        EXPECT_EQ(address % 64, 0u) << "hash " << low;
        seen.insert(address);
    }
    ASSERT_EQ(seen.size(), 256u);
    // 256 distinct multiples of 64 that span exactly 255 * 64 bytes leave no gap, so the entries
    // lie side by side.
    EXPECT_EQ(*seen.rbegin() - *seen.begin(), 255u * 64);
}

TEST(LockPool, WaitersOnOneAddressShareOneState) {
    locked_entry e(0x01);
    void* first = lp::allocate_wait_state(e.lock, &objects[0]);
    void* second = lp::allocate_wait_state(e.lock, &objects[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(as_state(first)->count, 2u);
    EXPECT_EQ(e.list().size, 1u);
    lp::free_wait_state(e.lock, first);
    EXPECT_EQ(e.list().size, 1u) << "still registered while one waiter holds it";
    EXPECT_EQ(e.list().addrs()[0], &objects[0]);
    lp::free_wait_state(e.lock, second);
    EXPECT_EQ(e.list().size, 0u);
    EXPECT_EQ(e.list().addrs()[0], nullptr);
    EXPECT_EQ(e.list().states()[0], first) << "the state stays cached";
}

TEST(LockPool, CollidingAddressesGrowTheListAndSwapRemoveKeepsIndices) {
    // Three hashes with the same low byte: one entry, one list.
    void* lock = lp::short_lock(0x02);
    lp::unlock(lock);
    ASSERT_EQ(lp::short_lock(0x102), lock);
    void* a = lp::allocate_wait_state(lock, &objects[0]);
    void* b = lp::allocate_wait_state(lock, &objects[1]);
    auto& entry = *static_cast<lp::lock_pool_entry*>(lock);
    EXPECT_EQ(entry.list->capacity, 2u);
    void* c = lp::allocate_wait_state(lock, &objects[2]);
    ASSERT_TRUE(a && b && c);
    // Bound after the third registration because growing frees the old block. Nothing below
    // exceeds capacity 4, so the reference stays good.
    lp::wait_state_list& list = *entry.list;
    EXPECT_EQ(list.capacity, 4u) << "the third address doubles the capacity";
    EXPECT_EQ(list.size, 3u);

    // State a has index 0 and the last index is 2, so c and its address move to 0, and a takes
    // slot 2 with index 2.
    lp::free_wait_state(lock, a);
    EXPECT_EQ(list.size, 2u);
    EXPECT_EQ(list.addrs()[0], &objects[2]) << "the last address moves into the hole";
    EXPECT_EQ(list.addrs()[1], &objects[1]);
    EXPECT_EQ(list.addrs()[2], nullptr);
    EXPECT_EQ(list.states()[0], c);
    EXPECT_EQ(list.states()[2], a) << "the freed state is cached after the live ones";
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(list.states()[i]->index, i) << i;

    void* d = lp::allocate_wait_state(lock, &objects[3]);
    EXPECT_EQ(d, a) << "a new address reuses the cached state";
    EXPECT_EQ(as_state(d)->count, 1u);
    EXPECT_EQ(list.addrs()[2], &objects[3]);
    // Releasing b moves d from index 2 to 1, and releasing c moves it on to 0, so d leaves as the
    // only live entry.
    for (void* s : {b, c, d}) lp::free_wait_state(lock, s);
    EXPECT_EQ(list.size, 0u);
    lp::unlock(lock);
}

// Random registrations and releases on one entry against a model of who waits
// on what; the list's invariants must hold after every step.
TEST(LockPool, RandomWaitSequencesKeepTheListConsistent) {
    locked_entry e(0x03);
    std::mt19937 random(12345);
    // The pointers in one vector are all the same shared state, and the vector's length is what
    // that state's count must be.
    std::map<int, std::vector<void*>> held;  // object index -> states held
    std::set<void*> states_ever;
    for (int step = 0; step < 4000; ++step) {
        int object = static_cast<int>(random() % 40);
        bool release = !held[object].empty() && random() % 2 == 0;
        if (release) {
            lp::free_wait_state(e.lock, held[object].back());
            held[object].pop_back();
        } else {
            void* s = lp::allocate_wait_state(e.lock, &objects[object]);
            ASSERT_NE(s, nullptr);
            if (!held[object].empty()) {
                ASSERT_EQ(s, held[object].front()) << "step " << step;
            }
            held[object].push_back(s);
            states_ever.insert(s);
        }
        // Fetched anew in each step, because growth replaces the block.
        lp::wait_state_list& list = e.list();
        std::size_t live = 0;
        // Objects that were released or merely looked up stay in the map with empty vectors, so
        // only the non-empty ones count.
        for (auto& [index, states] : held) live += !states.empty();
        ASSERT_EQ(list.size, live) << "step " << step;
        ASSERT_EQ(list.capacity % 2, 0u);
        for (std::uint64_t i = 0; i < list.size; ++i) {
            ASSERT_EQ(list.states()[i]->index, i) << "step " << step;
            // Registered addresses point into objects, so subtracting its start turns one back
            // into the model's key.
            auto object_index =
                static_cast<int const*>(const_cast<void const*>(list.addrs()[i])) - objects;
            ASSERT_GE(object_index, 0);
            ASSERT_LT(object_index, 40);
            ASSERT_FALSE(held[object_index].empty()) << "step " << step;
            ASSERT_EQ(list.states()[i], held[object_index].front());
            ASSERT_EQ(list.states()[i]->count, held[object_index].size());
        }
        // From size on, states may be cached only up to the first null: release_list stops there
        // and would leak a state behind it.
        bool cached_run = true;
        for (std::uint64_t i = list.size; i < list.capacity; ++i) {
            ASSERT_EQ(list.addrs()[i], nullptr) << "step " << step;
            if (!list.states()[i]) {
                cached_run = false;
            } else {
                ASSERT_TRUE(cached_run) << "a null ends the cached run, step " << step;
            }
        }
    }
    for (auto& [index, states] : held)
        for (void* s : states) lp::free_wait_state(e.lock, s);
    EXPECT_EQ(e.list().size, 0u);
    // A state is created only for a null slot and then stays in the list, so there are at most as
    // many as slots. With 40 objects the doubling from 2 stops at 64 at the latest.
    EXPECT_LE(states_ever.size(), e.list().capacity) << "states are reused, not leaked";
}

TEST(LockPool, NotifyWithoutWaitersAllocatesNothing) {
    locked_entry fresh(0x04);
    long before = nothrow_allocations.load();
    lp::notify_one(fresh.lock, &objects[0]);
    lp::notify_all(fresh.lock, &objects[0]);
    // The lookup returns at the null list, so notifying does not create one.
    EXPECT_EQ(fresh.entry().list, nullptr);
    EXPECT_EQ(nothrow_allocations.load(), before);

    // Entry 0x04 is still locked here; holding both is fine because they are different locks.
    locked_entry busy(0x05);
    void* s = lp::allocate_wait_state(busy.lock, &objects[0]);
    lp::wait_state_list* list = busy.entry().list;
    // Sampled again because registering s may itself have allocated a state.
    before = nothrow_allocations.load();
    lp::notify_one(busy.lock, &objects[1]);
    lp::notify_all(busy.lock, &objects[1]);
    lp::notify_one(busy.lock, &objects[0]);
    EXPECT_EQ(nothrow_allocations.load(), before);
    EXPECT_EQ(busy.entry().list, list);
    EXPECT_EQ(list->size, 1u);
    lp::free_wait_state(busy.lock, s);
}

TEST(LockPool, OutOfMemoryGivesANullStateAndLeavesTheEntryAsItWas) {
    locked_entry e(0x06);
    {
        win32::testing::scoped_failure failure("_aligned_malloc", win32::ERROR_NOT_ENOUGH_MEMORY);
        // make_room fails before it writes entry.list, so the entry still has none.
        EXPECT_EQ(lp::allocate_wait_state(e.lock, &objects[0]), nullptr) << "no first list";
        EXPECT_EQ(e.entry().list, nullptr);
    }
    void* a = lp::allocate_wait_state(e.lock, &objects[0]);
    void* b = lp::allocate_wait_state(e.lock, &objects[1]);
    // Two addresses fill the first list of capacity 2, so the third registration has to grow it.
    lp::wait_state_list* full = e.entry().list;
    {
        win32::testing::scoped_failure failure("_aligned_malloc", win32::ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(lp::allocate_wait_state(e.lock, &objects[2]), nullptr) << "no grown list";
        EXPECT_EQ(e.entry().list, full);
        EXPECT_EQ(full->size, 2u);
    }
    lp::free_wait_state(e.lock, b);
    lp::free_wait_state(e.lock, a);
    // Both states are cached now; a third address needs a new one.
    void* c = lp::allocate_wait_state(e.lock, &objects[2]);
    void* d = lp::allocate_wait_state(e.lock, &objects[3]);
    // c and d took both cached states. The list itself can still grow to 4, but slot 2 is null
    // there, so create_state must allocate and fails. That happens before the address is stored
    // and size raised, hence size 2 and a null address below.
    fail_nothrow_allocations = true;
    void* none = lp::allocate_wait_state(e.lock, &objects[4]);
    fail_nothrow_allocations = false;
    EXPECT_EQ(none, nullptr) << "no wait state";
    EXPECT_EQ(e.entry().list->size, 2u);
    EXPECT_EQ(e.entry().list->addrs()[2], nullptr);

    // A null state is valid everywhere a state is taken.
    lp::wait(e.lock, nullptr);
    // Without a state, wait_for yields once and compares the time that took with the timeout: zero
    // has always passed, an hour has not.
    EXPECT_TRUE(lp::wait_for(e.lock, nullptr, std::chrono::nanoseconds(0)));
    EXPECT_FALSE(lp::wait_for(e.lock, nullptr, std::chrono::hours(1)));
    lp::free_wait_state(e.lock, nullptr);
    lp::notify_all(e.lock, &objects[4]);
    lp::free_wait_state(e.lock, c);
    lp::free_wait_state(e.lock, d);
}

TEST(LockPool, WaitForRoundsUpToMillisecondsAndTreatsNegativeAsZero) {
    using std::chrono::nanoseconds;
    struct Case {
        long long timeout_ns;
        // The shortest sleep allowed after rounding: 1 ns becomes 1 ms, 1500000 ns becomes 2 ms,
        // and a negative timeout becomes 0.
        long long min_elapsed_ns;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1000000},
        {1000000, 1000000},
        {1500000, 2000000},
        {-1, 0},
        {-5000000000, 0},
        {std::numeric_limits<long long>::min(), 0},
    };
    locked_entry e(0x07);
    void* state = lp::allocate_wait_state(e.lock, &objects[0]);
    ASSERT_NE(state, nullptr);
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        bool timed_out = lp::wait_for(e.lock, state, nanoseconds(c.timeout_ns));
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(timed_out) << c.timeout_ns << " ns";
        EXPECT_GE(elapsed, nanoseconds(c.min_elapsed_ns)) << c.timeout_ns << " ns";
        // Catches a negative timeout that turned into a huge unsigned one, which would sleep far
        // longer than a second.
        EXPECT_LT(elapsed, std::chrono::seconds(1)) << c.timeout_ns << " ns";
    }
    lp::free_wait_state(e.lock, state);
}

namespace {

// Handshake between the waiter thread and the exit handler: 1 means the waiter is registered, 2
// that the pool's cleanup has run, 3 that the waiter has released its state and the lock.
std::atomic<int> exit_phase{0};
int exit_object;

// Runs after the pool's exit cleanup (exit handlers run in reverse order of
// registration, and this one is registered before the pool's).
void finish_waiter_after_cleanup() {
    // The cleanup has marked the entry destroyed by now but kept its list, as one address is still
    // registered. This lets the waiter leave.
    exit_phase = 2;
    while (exit_phase.load() != 3) std::this_thread::yield();
    void* lock = lp::short_lock(0x77);
    bool freed = static_cast<lp::lock_pool_entry*>(lock)->list == nullptr;
    lp::unlock(lock);
    // _Exit ends the process without running further exit handlers; code 3 tells the parent that
    // the list was still there.
    std::_Exit(freed ? 0 : 3);
}

}  // namespace

// The cleanup at exit must leave states that waiters still hold alone, and
// the last of those waiters frees the list when it leaves.
TEST(LockPoolDeathTest, ExitCleanupWaitsForTheLastWaiterOfAnEntry) {
    // The threadsafe style starts the binary afresh for the child, so no earlier test has created
    // a list there and registered the pool's cleanup. The pool registers it with the first list,
    // which comes after finish_waiter_after_cleanup, and the reverse order at exit depends on
    // that.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(finish_waiter_after_cleanup);
            std::thread([] {
                void* lock = lp::short_lock(0x77);
                void* state = lp::allocate_wait_state(lock, &exit_object);
                exit_phase = 1;
                // wait_for gives up the lock while it sleeps, which lets the cleanup take the
                // entry. Nobody notifies this address, so the 1 ms timeout is what brings the loop
                // back to check the phase.
                while (exit_phase.load() != 2)
                    lp::wait_for(lock, state, std::chrono::milliseconds(1));
                // The count falls to 0 and the list becomes empty; since the entry is marked
                // destroyed, release_list then frees the cached state and the block.
                lp::free_wait_state(lock, state);
                lp::unlock(lock);
                exit_phase = 3;
            }).detach();
            while (exit_phase.load() != 1) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
