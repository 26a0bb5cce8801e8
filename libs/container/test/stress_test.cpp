// Several threads on the heap and on one synchronized pool at once. Run under
// ThreadSanitizer by the tsan preset.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <quelm/container/dlmalloc.hpp>
#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/synchronized_pool_resource.hpp>

using namespace quelm::container;

namespace {

// Puts four threads at once on the heap, then on one lock, then on one shared pool. Each
// allocating worker keeps a private list of blocks, fills them with a known byte and checks it
// along the way, so memory handed to two owners shows up as a changed byte. Workers count failures
// in a shared atomic, which the tests read after run_threads has joined them. The lock and the
// pool reach the workers through globals, which must be set before the threads start.
constexpr int thread_count = 4;
constexpr int steps = 20000;

struct block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
};

// A block of 0 bytes counts as intact, as all_of is true for an empty range.
bool intact(block const& b) {
    return std::all_of(b.p, b.p + b.size, [&](unsigned char c) { return c == b.fill; });
}

void run_threads(void (*body)(int, std::atomic<int>&), std::atomic<int>& failures) {
    std::vector<std::thread> threads;
    // std::thread copies its arguments; std::ref makes all threads count in the caller's object.
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(body, t, std::ref(failures));
    for (auto& t : threads) t.join();
}

void heap_worker(int id, std::atomic<int>& failures) {
    std::mt19937 rng(static_cast<unsigned>(id) * 7919u + 1);
    std::vector<block> live;
    for (int step = 0; step < steps; ++step) {
        // 0 to 3 allocate, 4 and 5 grow a block, 6 takes and returns a chain, and the rest free a
        // block or, rarely, trim. With 64 blocks live, 0 to 3 grow one as well, which bounds the
        // list.
        unsigned op = rng() % 10;
        if (live.size() < 64 && op < 4) {
            std::size_t n = rng() % 4 == 0 ? rng() % 5000 : rng() % 200;
            void* p = op == 0 ? dlmalloc_memalign(n, 64) : dlmalloc_malloc(n);
            if (!p) {
                ++failures;
                continue;
            }
            live.push_back({static_cast<unsigned char*>(p), n, static_cast<unsigned char>(step)});
            std::memset(p, live.back().fill, n);
        } else if (!live.empty() && op < 6) {
            block& b = live[rng() % live.size()];
            if (!intact(b)) ++failures;
            std::size_t n = b.size + rng() % 300;
            std::size_t received = 0;
            auto r = dlmalloc_allocation_command(cmd_expand_forward | cmd_allocate_new, 1, 1, n, n,
                                                 &received, b.p);
            if (!r.block || received < n || dlmalloc_size(r.block) < n) {
                ++failures;
                continue;
            }
            // If the block did not grow in place, the old one is still there to copy from and must
            // be freed; a reused one must not be.
            if (!r.reused) {
                std::memcpy(r.block, b.p, b.size);
                dlmalloc_free(b.p);
            }
            b.p = static_cast<unsigned char*>(r.block);
            b.size = n;
            // Fills the new tail too, since intact checks the whole of the new size.
            std::memset(b.p, b.fill, n);
        } else if (op == 6) {
            quelm_cont_memchain_impl chain{0, nullptr, &chain.first};
            if (!dlmalloc_multialloc_nodes(20, 24, 0, &chain) || chain.block_count != 20)
                ++failures;
            dlmalloc_multidealloc(&chain);
        } else if (op == 7 && step % 97 == 0) {
            dlmalloc_trim(0);
            (void)dlmalloc_malloc_stats();
        } else if (!live.empty()) {
            std::size_t i = rng() % live.size();
            if (!intact(live[i])) ++failures;
            dlmalloc_free(live[i].p);
            // The last entry fills the gap; the order of the list does not matter.
            live[i] = live.back();
            live.pop_back();
        }
        (void)dlmalloc_in_use_memory();
        (void)dlmalloc_footprint();
    }
    for (auto& b : live) {
        if (!intact(b)) ++failures;
        dlmalloc_free(b.p);
    }
}

void* shared_lock;
// Not atomic: only the lock keeps increments from being lost.
long shared_count;

void lock_worker(int, std::atomic<int>&) {
    for (int i = 0; i < steps; ++i) {
        dlmalloc_sync_lock(shared_lock);
        ++shared_count;
        dlmalloc_sync_unlock(shared_lock);
    }
}

pmr::synchronized_pool_resource* shared_pool;

void pool_worker(int id, std::atomic<int>& failures) {
    std::mt19937 rng(static_cast<unsigned>(id) + 11u);
    std::vector<block> live;
    for (int step = 0; step < steps; ++step) {
        if (live.size() < 64 && rng() % 2) {
            // About one in eight is 4000 to 6999 bytes, on both sides of the 4096 limit of the
            // largest pool; the others are 1 to 500.
            std::size_t n = rng() % 8 == 0 ? 4000 + rng() % 3000 : 1 + rng() % 500;
            auto* p = static_cast<unsigned char*>(shared_pool->do_allocate(n, 8));
            live.push_back({p, n, static_cast<unsigned char>(id * 50 + step)});
            std::memset(p, live.back().fill, n);
        } else if (!live.empty()) {
            std::size_t i = rng() % live.size();
            if (!intact(live[i])) ++failures;
            shared_pool->do_deallocate(live[i].p, live[i].size, 8);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (auto& b : live) shared_pool->do_deallocate(b.p, b.size, 8);
}

}  // namespace

TEST(HeapStress, ThreadsShareTheHeap) {
    std::atomic<int> failures{0};
    run_threads(heap_worker, failures);
    EXPECT_EQ(failures.load(), 0);
    // Holds only if the workers also freed the blocks left in their lists after the last step.
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(HeapStress, LockObjectsExcludeEachOther) {
    shared_lock = dlmalloc_sync_create();
    ASSERT_NE(shared_lock, nullptr);
    shared_count = 0;
    std::atomic<int> failures{0};
    run_threads(lock_worker, failures);
    // A lost increment would leave the count below 4 * 20000 = 80000.
    EXPECT_EQ(shared_count, long{thread_count} * steps);
    dlmalloc_sync_destroy(shared_lock);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(PoolStress, ThreadsShareASynchronizedPool) {
    pmr::synchronized_pool_resource pool({16, 4096}, pmr::new_delete_resource());
    shared_pool = &pool;
    std::atomic<int> failures{0};
    run_threads(pool_worker, failures);
    EXPECT_EQ(failures.load(), 0);
    pool.release();
    shared_pool = nullptr;
}
