// Chunks, bins, merging, corruption checks and aligned allocation, seen from
// the heap's own state.

#include <cstdint>
#include <cstring>
#include <vector>

#include "heap_test_support.hpp"

using namespace quelm::container;
using namespace quelm::container::testing;
namespace d = quelm::container::detail;

// A chunk is the request plus 8, rounded up to a multiple of 16 and never below 32; usable is the
// chunk less 8. So 24 still fits 32, while 25 makes 33 and takes 48.
TEST(HeapRequestSize, ChunkAndUsableSizesOfRequests) {
    struct Case {
        std::size_t n, chunk, usable;
    };
    const Case cases[] = {
        {0, 32, 24},     {1, 32, 24},        {23, 32, 24},       {24, 32, 24},
        {25, 48, 40},    {40, 48, 40},       {41, 64, 56},       {232, 240, 232},
        {233, 256, 248}, {1000, 1008, 1000}, {4096, 4112, 4104},
    };
    for (const auto& c : cases) {
        void* p = dlmalloc_malloc(c.n);
        ASSERT_NE(p, nullptr) << c.n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << c.n;
        EXPECT_EQ(dlmalloc_chunksize(p), c.chunk) << c.n;
        EXPECT_EQ(dlmalloc_size(p), c.usable) << c.n;
        std::memset(p, 0x5A, dlmalloc_size(p));
        dlmalloc_free(p);
    }
    EXPECT_HEAP_SOUND();
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(HeapRequestSize, TooLargeRequestsFailAndChangeNothing) {
    // One round trip first, so that the heap has set itself up before its footprint is noted.
    dlmalloc_free(dlmalloc_malloc(1));
    std::size_t footprint = dlmalloc_footprint();
    for (std::size_t n : {~std::size_t{0} - 127, ~std::size_t{0} - 1, ~std::size_t{0}}) {
        EXPECT_EQ(dlmalloc_malloc(n), nullptr) << n;
        EXPECT_EQ(dlmalloc_memalign(n, 64), nullptr) << n;
    }
    EXPECT_EQ(dlmalloc_footprint(), footprint);
    EXPECT_TRUE(dlmalloc_all_deallocated());
    EXPECT_HEAP_SOUND();
}

TEST(HeapBins, TreeIndexOfSizes) {
    struct Case {
        std::size_t size;
        std::uint32_t bin;
    };
    // Each doubling from 256 on has two bins: 256 to 383 is bin 0, 384 to 511 bin 1, 512 to 767
    // bin 2. 65536 is eight doublings up, so 2 * 8 = 16. From 3 << 22 on everything falls into bin
    // 31, the last.
    const Case cases[] = {
        {256, 0},
        {368, 0},
        {384, 1},
        {496, 1},
        {512, 2},
        {767, 2},
        {768, 3},
        {1024, 4},
        {1536, 5},
        {65536, 16},
        {1u << 23, 30},
        {3u << 22, 31},
        {(1u << 24) - 16, 31},
        {1u << 24, 31},
        {std::size_t{1} << 40, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(d::tree_index(c.size), c.bin) << c.size;
}

TEST(HeapBins, SmallAndLargeChunksReturnToTheirBins) {
    // A freed chunk below 256 bytes goes to its exact small bin, a larger one
    // to a tree bin, and the same request gets it back.
    void* small = dlmalloc_malloc(232);
    // The guards keep the freed chunks from merging with each other or with the top, which would
    // leave no bin to check.
    void* guard1 = dlmalloc_malloc(8);
    void* large = dlmalloc_malloc(233);
    void* guard2 = dlmalloc_malloc(8);
    ASSERT_TRUE(small && large && guard1 && guard2);
    dlmalloc_free(small);
    // 232 + 8 = 240, and small bins are 8 bytes apart: 240 / 8 = 30.
    EXPECT_TRUE(heap().small_bits & (1u << 30)) << "240-byte chunk in small bin 30";
    dlmalloc_free(large);
    EXPECT_TRUE(heap().tree_bits & 1u) << "256-byte chunk in tree bin 0";
    EXPECT_HEAP_SOUND();
    EXPECT_EQ(dlmalloc_malloc(232), small);
    EXPECT_EQ(dlmalloc_malloc(233), large);
    EXPECT_EQ(heap().small_bits & (1u << 30), 0u);
    EXPECT_EQ(heap().tree_bits & 1u, 0u);
    for (void* p : {small, large, guard1, guard2}) dlmalloc_free(p);
    EXPECT_HEAP_SOUND();
}

TEST(HeapBins, SplitRemainderBecomesTheVictim) {
    void* big = dlmalloc_malloc(2000);
    void* guard = dlmalloc_malloc(8);
    dlmalloc_free(big);  // a 2016-byte tree chunk
    void* small = dlmalloc_malloc(40);
    EXPECT_EQ(small, big) << "smallest tree chunk serves the small request";
    // 2000 + 8 rounds up to 2016, and 40 + 8 is 48; what the split leaves over is kept as the
    // victim.
    EXPECT_EQ(heap().victim_size, 2016u - 48u);
    // A chunk starts 16 bytes before the pointer handed out, so the victim begins 48 bytes after
    // the start of big's chunk.
    EXPECT_EQ(static_cast<void*>(heap().victim), static_cast<char*>(big) - 16 + 48);
    EXPECT_HEAP_SOUND();
    void* next = dlmalloc_malloc(40);
    EXPECT_EQ(next, static_cast<char*>(small) + 48) << "the victim serves the next request";
    for (void* p : {small, next, guard}) dlmalloc_free(p);
    EXPECT_HEAP_SOUND();
}

TEST(HeapFree, NeighboursMergeAndTheTopAbsorbs) {
    void* a = dlmalloc_malloc(1000);
    void* b = dlmalloc_malloc(1000);
    void* c = dlmalloc_malloc(1000);
    void* guard = dlmalloc_malloc(1000);
    // a and c are freed while b still separates them, so b later finds a free chunk on both sides.
    dlmalloc_free(a);
    dlmalloc_free(c);
    dlmalloc_free(b);  // joins a and c
    d::chunk* merged = d::chunk_of(a);
    EXPECT_FALSE(d::has_current_in_use(merged));
    EXPECT_EQ(d::size_of(merged), 3 * 1008u);
    EXPECT_HEAP_SOUND();

    std::size_t top = heap().top_size;
    dlmalloc_free(guard);  // the block below the top: the top grows over everything
    // The guard's 1008 bytes and the 3024 merged before it all go to the top, whose start moves
    // down to a's chunk.
    EXPECT_EQ(heap().top_size, top + 4 * 1008u);
    EXPECT_EQ(static_cast<void*>(heap().top), static_cast<void*>(merged));
    EXPECT_HEAP_SOUND();
}

// guard keeps p's chunk from being absorbed by the top, so its header still says free when the
// second call looks at it.
TEST(HeapFreeDeathTest, FreeingTwiceEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* p = dlmalloc_malloc(100);
            void* guard = dlmalloc_malloc(100);
            (void)guard;
            dlmalloc_free(p);
            dlmalloc_free(p);
        },
        "");
}

TEST(HeapFreeDeathTest, ForeignPointersEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static char outside[64] = {};
    // Whether a static object lies below the heap depends on the memory layout, so that attempt is
    // conditional. The second one works everywhere: fake[1] is the word right before fake + 2,
    // where a chunk keeps its size, and 48 | 1 gives a size without the in-use mark.
    EXPECT_DEATH(
        {
            dlmalloc_free(dlmalloc_malloc(1));
            // Below every region the heap holds (a static object), and a pointer
            // whose header claims a free chunk.
            if (reinterpret_cast<char*>(outside) < heap().lowest_address)
                dlmalloc_free(outside + 32);
            std::size_t* fake = static_cast<std::size_t*>(dlmalloc_malloc(64));
            fake[1] = 48 | 1;
            dlmalloc_free(fake + 2);
        },
        "");
}

TEST(HeapParams, CheckValueIsSetOnFirstUse) {
    // The parameters are filled in by the first allocation, so it has to come before they are
    // read.
    dlmalloc_free(dlmalloc_malloc(1));
    std::uint64_t check = d::params.check_value.load();
    EXPECT_NE(check, 0u);
    EXPECT_EQ(check % 8, 0u);
    // Bit 3 is set and the three bits below it are clear, so the value cannot be 0.
    EXPECT_TRUE(check & 8);
    EXPECT_EQ(heap().check_value, check);
    EXPECT_EQ(heap().flags.load(), 7u);
    EXPECT_EQ(d::params.granularity, granule);
    EXPECT_EQ(d::params.direct_map_threshold, 262144u);
    EXPECT_EQ(d::params.trim_threshold, 2097152u);
}

TEST(HeapMemalign, AlignmentsAreRaisedToPowersOfTwoFromThirtyTwo) {
    struct Case {
        std::size_t asked, effective;
    };
    // Anything below 32 becomes 32, and other values go up to the next power of two: 48 to 64,
    // 5000 to 8192.
    const Case cases[] = {{8, 32},    {17, 32},     {32, 32},     {48, 64},      {64, 64},
                          {100, 128}, {4096, 4096}, {5000, 8192}, {65536, 65536}};
    std::vector<void*> blocks, spacers;
    for (const auto& c : cases)
        for (std::size_t n : {0, 1, 100, 5000}) {
            // Misalign the heap's next block a little each time.
            spacers.push_back(dlmalloc_malloc(n % 7 * 16));
            void* p = d::heap_memalign(heap(), c.asked, n);
            ASSERT_NE(p, nullptr) << c.asked << ' ' << n;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.effective, 0u) << c.asked << ' ' << n;
            EXPECT_GE(dlmalloc_size(p), n);
            std::memset(p, 0xC3, dlmalloc_size(p));
            blocks.push_back(p);
            // Checked after each block, as cutting off lead and tail rewrites the chunks around
            // it.
            ASSERT_EQ(check_heap(), "") << c.asked << ' ' << n;
        }
    for (void* p : blocks) d::heap_free_unlocked(p);
    for (void* p : spacers) dlmalloc_free(p);
    EXPECT_HEAP_SOUND();
}

TEST(HeapMemalign, LeadAndTailGoBackToTheHeap) {
    void* guard = dlmalloc_malloc(16);
    std::size_t before = dlmalloc_allocated_memory();
    void* p = dlmalloc_memalign(100, 1024);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 1024, 0u);
    // 100 bytes need a 112-byte chunk. A remainder under 32 bytes cannot be a chunk and may stay
    // with the block, hence the margin.
    EXPECT_LE(dlmalloc_chunksize(p), d::request_size(100) + 32) << "the tail was cut off";
    // Only guard and p are counted, so the lead has gone back as well.
    EXPECT_EQ(dlmalloc_in_use_memory(), dlmalloc_chunksize(guard) + dlmalloc_chunksize(p));
    EXPECT_HEAP_SOUND();
    dlmalloc_free(p);
    dlmalloc_free(guard);
    EXPECT_HEAP_SOUND();
    EXPECT_LE(dlmalloc_allocated_memory(), before);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}
