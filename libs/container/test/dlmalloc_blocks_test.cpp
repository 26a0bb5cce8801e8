// The plain block functions, usage figures, parameters and lock objects of
// the exported heap interface.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <quelm/container/dlmalloc.hpp>

using namespace quelm::container;

// A request for 0 bytes still takes a whole chunk: 32 bytes, 8 of them overhead and 24 usable. The
// in-use figure counts whole chunks, so it rises by 32, not 24.
TEST(DlmallocBlocks, ZeroBytesGiveTheSmallestChunk) {
    std::size_t in_use = dlmalloc_in_use_memory();
    void* p = dlmalloc_malloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(dlmalloc_size(p), 24u);
    EXPECT_EQ(dlmalloc_chunksize(p), 32u);
    EXPECT_EQ(dlmalloc_in_use_memory(), in_use + 32);
    EXPECT_FALSE(dlmalloc_all_deallocated());
    dlmalloc_free(p);
    dlmalloc_free(nullptr);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

// The arguments are the minimum, the preferred size and where to store the usable size. A minimum
// above the preferred size, 100 over 50, is refused, and received is reset to 0 rather than left
// at 99.
TEST(DlmallocBlocks, AllocReportsWhatItGave) {
    std::size_t received = 99;
    EXPECT_EQ(dlmalloc_alloc(100, 50, &received), nullptr);
    EXPECT_EQ(received, 0u);

    void* p = dlmalloc_alloc(10, 100, &received);
    ASSERT_NE(p, nullptr);
    // 100 + 8 bytes of overhead round up to a 112-byte chunk, which leaves 104 usable.
    EXPECT_EQ(received, 104u);
    EXPECT_EQ(dlmalloc_in_use_memory(), 112u);
    dlmalloc_free(p);

    // The preferred size is out of reach: the minimum is served.
    p = dlmalloc_alloc(64, ~std::size_t{0} - 200, &received);
    ASSERT_NE(p, nullptr);
    // 64 + 8 rounds up to an 80-byte chunk, and 80 - 8 = 72.
    EXPECT_EQ(received, 72u);
    dlmalloc_free(p);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(DlmallocBlocks, MemalignCountsAndAligns) {
    for (std::size_t alignment : {1, 8, 16, 32, 64, 4096}) {
        void* p = dlmalloc_memalign(300, alignment);
        ASSERT_NE(p, nullptr) << alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (alignment < 16 ? 16 : alignment), 0u);
        EXPECT_GE(dlmalloc_size(p), 300u);
        // Equality shows that whatever was cut off to reach the alignment is not counted as in
        // use.
        EXPECT_EQ(dlmalloc_in_use_memory(), dlmalloc_chunksize(p)) << alignment;
        dlmalloc_free(p);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(DlmallocUsage, StatisticsAfterEverythingIsFreed) {
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(dlmalloc_malloc(static_cast<std::size_t>(i) * 37));
    std::size_t counted = 0;
    for (void* p : blocks) counted += dlmalloc_chunksize(p);
    EXPECT_EQ(dlmalloc_in_use_memory(), counted);
    allocator_stats stats = dlmalloc_malloc_stats();
    EXPECT_EQ(stats.system_bytes, dlmalloc_footprint());
    EXPECT_GE(stats.max_system_bytes, stats.system_bytes);
    EXPECT_GE(stats.in_use_bytes, counted);
    for (void* p : blocks) dlmalloc_free(p);

    // Everything merged back; what stays counted is the 80 bytes that close
    // each older segment (none when the regions lay side by side).
    stats = dlmalloc_malloc_stats();
    EXPECT_EQ(stats.in_use_bytes % 80, 0u);
    // Below 800 leaves room for at most nine such records, 9 * 80 = 720.
    EXPECT_LT(stats.in_use_bytes, 800u);
    EXPECT_LE(dlmalloc_allocated_memory(), stats.in_use_bytes);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(DlmallocUsage, AllocatedMemoryNeverWraps) {
    // Many small free chunks: 80 bytes of bookkeeping per free chunk exceed
    // what the chunks themselves hold.
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i) blocks.push_back(dlmalloc_malloc(0));
    // Freeing every other block leaves 1000 free 32-byte chunks whose neighbours are in use, so
    // they cannot merge. Taking off 80 for each removes more than they hold; an unsigned result
    // that wrapped would be huge and fail both upper bounds below.
    for (std::size_t i = 0; i < blocks.size(); i += 2) dlmalloc_free(blocks[i]);
    std::size_t allocated = dlmalloc_allocated_memory();
    EXPECT_LE(allocated, dlmalloc_footprint());
    EXPECT_LE(allocated, dlmalloc_malloc_stats().in_use_bytes);
    for (std::size_t i = 1; i < blocks.size(); i += 2) dlmalloc_free(blocks[i]);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(DlmallocParameters, MalloptAcceptsOnlyWhatItKnows) {
    struct Case {
        int parameter, value, result;
    };
    // Parameter -2 takes 4096 and 65536, but not 5000, which is no power of two, nor 2048, which
    // is one but too small. 5 and 0 are no known parameters.
    const Case cases[] = {
        {-2, 3, 0},      {-2, 5000, 0},    {-2, 2048, 0}, {-2, 4096, 1}, {-2, 65536, 1},
        {-3, 262144, 1}, {-1, 2097152, 1}, {5, 1, 0},     {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dlmalloc_mallopt(c.parameter, c.value), c.result)
            << c.parameter << ' ' << c.value;
    EXPECT_EQ(dlmalloc_malloc_check(), 1);
}

// A large block freed at the top of the heap goes back to the system at once,
// unless the threshold is -1; the first row shows that the same steps do trim.
TEST(DlmallocParameters, TrimThresholdOfMinusOneTurnsTrimmingOff) {
    ASSERT_EQ(dlmalloc_mallopt(-3, 1 << 30), 1);  // large blocks from the segments
    struct Case {
        int threshold;
        bool trims;
    };
    for (const Case c : {Case{2097152, true}, Case{-1, false}}) {
        ASSERT_EQ(dlmalloc_mallopt(-1, c.threshold), 1);
        // a stays in use below b, so only b's memory can join the top. 8 << 20 is 8 MiB, four
        // times the threshold of 2097152 bytes in the first row.
        void* a = dlmalloc_malloc(1000);
        void* b = dlmalloc_malloc(8 << 20);
        ASSERT_TRUE(a && b);
        std::size_t footprint = dlmalloc_footprint();
        dlmalloc_free(b);
        if (c.trims)
            EXPECT_LE(dlmalloc_footprint(), footprint - (8 << 20)) << "the freed top goes back";
        else
            EXPECT_EQ(dlmalloc_footprint(), footprint) << "no trim after the free";
        dlmalloc_free(a);
    }
    // The thresholds belong to the whole process, so the usual values are put back for later
    // tests.
    dlmalloc_mallopt(-1, 2097152);
    dlmalloc_mallopt(-3, 262144);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(DlmallocLocks, LockObjectsAreHeapWords) {
    std::size_t in_use = dlmalloc_in_use_memory();
    void* lock = dlmalloc_sync_create();
    ASSERT_NE(lock, nullptr);
    // A lock is an ordinary heap block whose first 4 bytes hold its state, 0 when free and 1 when
    // held.
    EXPECT_GE(dlmalloc_size(lock), 4u);
    std::uint32_t word;
    std::memcpy(&word, lock, 4);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(dlmalloc_sync_lock(lock));
    std::memcpy(&word, lock, 4);
    EXPECT_EQ(word, 1u);
    dlmalloc_sync_unlock(lock);
    std::memcpy(&word, lock, 4);
    EXPECT_EQ(word, 0u);
    dlmalloc_sync_destroy(lock);
    dlmalloc_sync_destroy(nullptr);
    EXPECT_EQ(dlmalloc_in_use_memory(), in_use);

    EXPECT_TRUE(dlmalloc_global_sync_lock());
    bool other_got_it = false;
    std::thread other([&] {
        dlmalloc_global_sync_lock();
        other_got_it = true;
        dlmalloc_global_sync_unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The other thread can finish only once this unlock lets its lock call through. other_got_it
    // is a plain bool; reading it after join orders the read behind the write.
    dlmalloc_global_sync_unlock();
    other.join();
    EXPECT_TRUE(other_got_it);
}
