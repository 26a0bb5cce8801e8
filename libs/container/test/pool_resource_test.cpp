// The pool resources: options, pool geometry, chunk sizes asked of upstream,
// large and over-aligned blocks, release and destruction. Both classes run
// every test.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include <quelm/container/exceptions.hpp>
#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/synchronized_pool_resource.hpp>
#include <quelm/container/pmr/unsynchronized_pool_resource.hpp>

#include "recording_resource.hpp"

using namespace quelm::container;
using quelm::container::testing::recording_resource;
using sizes = std::vector<std::size_t>;

// Runs each test on both pool classes and reads their behaviour mainly from the calls that reach
// upstream. A request goes to the smallest pool whose blocks can hold it; a pool with no cached
// block fetches a chunk, whose block count doubles up to a limit, and requests too large for the
// pools go to upstream singly. The array of pools is itself an upstream block, taken with the
// first allocation and kept through release, so the expected counts include it. Two upstreams
// record what they gave and got back: one for ordinary sizes, one for alignments of gigabytes.
template <class Pool>
class PoolResource : public ::testing::Test {};
using PoolKinds =
    ::testing::Types<pmr::unsynchronized_pool_resource, pmr::synchronized_pool_resource>;
TYPED_TEST_SUITE(PoolResource, PoolKinds);

TYPED_TEST(PoolResource, OptionsAreNormalised) {
    struct Case {
        pmr::pool_options given, want;
    };
    // 0 selects the defaults, and values above 32 and 4096 are cut to them. The block size is
    // otherwise rounded up to a power of two of at least 16 (100 to 128, 17 to 32), but the block
    // count is not rounded: 5 and 7 stay.
    const Case cases[] = {
        {{0, 0}, {32, 4096}}, {{5, 100}, {5, 128}},     {{100, 5000}, {32, 4096}},
        {{1, 1}, {1, 16}},    {{32, 4096}, {32, 4096}}, {{33, 16}, {32, 16}},
        {{7, 17}, {7, 32}},
    };
    for (const auto& c : cases) {
        // This upstream throws on any allocation, so construction must not allocate.
        TypeParam pool(c.given, pmr::null_memory_resource());
        EXPECT_EQ(pool.options().max_blocks_per_chunk, c.want.max_blocks_per_chunk);
        EXPECT_EQ(pool.options().largest_required_pool_block, c.want.largest_required_pool_block);
    }
    TypeParam defaulted;
    EXPECT_EQ(defaulted.options().max_blocks_per_chunk, 32u);
    EXPECT_EQ(defaulted.options().largest_required_pool_block, 4096u);
    EXPECT_EQ(defaulted.upstream_resource(), pmr::get_default_resource());
}

TYPED_TEST(PoolResource, PoolGeometryBeforeAnyAllocation) {
    TypeParam pool(pmr::null_memory_resource());
    EXPECT_EQ(pool.pool_count(), 9u);
    struct Case {
        std::size_t bytes, index;
    };
    // Pool i holds blocks of 16 << i bytes, and the index is that of the smallest that fits. 4097
    // gives 9, equal to pool_count(), which means that no pool takes it.
    const Case cases[] = {{0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {4096, 8}, {4097, 9}};
    for (const auto& c : cases) EXPECT_EQ(pool.pool_index(c.bytes), c.index) << c.bytes;
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(pool.pool_block(i), std::size_t{16} << i);
        EXPECT_EQ(pool.pool_next_blocks_per_chunk(i), 1u);
        EXPECT_EQ(pool.pool_cached_blocks(i), 0u);
    }
    TypeParam one({4, 16}, pmr::null_memory_resource());
    EXPECT_EQ(one.pool_count(), 1u);
    EXPECT_EQ(one.pool_index(17), 1u);
}

TYPED_TEST(PoolResource, ChunksGrowByDoublingUpToTheLimit) {
    struct Case {
        std::size_t max_blocks;
        sizes blocks_per_chunk;
    };
    // The doubling is capped by the limit: with 5, the chunk after 4 blocks has 5, not 8.
    const Case cases[] = {
        {32, {1, 2, 4, 8, 16, 32, 32}},
        {5, {1, 2, 4, 5, 5}},
        {1, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        recording_resource upstream;
        {
            TypeParam pool({c.max_blocks, 4096}, &upstream);
            std::vector<void*> blocks;
            // Taking exactly n blocks empties the chunk, so the next request has to fetch a new
            // one.
            for (std::size_t n : c.blocks_per_chunk)
                for (std::size_t k = 0; k < n; ++k) blocks.push_back(pool.do_allocate(1, 1));
            // The first allocation brings in the array of 9 pools at 24 bytes each, 216 in all. A
            // chunk then costs 16 bytes on top of its blocks: 32, 48, 80 and so on.
            sizes want{9 * 24};
            for (std::size_t n : c.blocks_per_chunk) want.push_back(16 * n + 16);
            EXPECT_EQ(upstream.allocated_sizes(), want) << "max " << c.max_blocks;
            EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
            for (void* b : blocks) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
        }
        EXPECT_EQ(upstream.live_blocks(), 0u);
        EXPECT_FALSE(upstream.mismatch);
    }
}

TYPED_TEST(PoolResource, ARefillHandsOutTheHighestBlockFirst) {
    recording_resource upstream;
    TypeParam pool(&upstream);
    for (int i = 0; i < 3; ++i) pool.do_allocate(100, 8);  // chunks of 1 and 2 blocks of 128
    // 100 bytes fall to pool 3, as 16 << 3 = 128. Both chunks, 1 + 2 blocks, are used up, so the
    // next request must refill.
    EXPECT_EQ(pool.pool_next_blocks_per_chunk(3), 4u);
    void* p = pool.do_allocate(100, 8);  // a 4-block chunk
    EXPECT_EQ(pool.pool_cached_blocks(3), 3u);
    EXPECT_EQ(upstream.allocations.back().bytes, 4 * 128u + 16);
    EXPECT_EQ(pool.pool_next_blocks_per_chunk(3), 8u);
    // The chunk is the newest allocation; its last block comes first.
    void* q = pool.do_allocate(100, 8);
    EXPECT_EQ(static_cast<char*>(p) - static_cast<char*>(q), 128);
    pool.do_deallocate(q, 100, 8);
    EXPECT_EQ(pool.pool_cached_blocks(3), 3u);
    EXPECT_EQ(pool.do_allocate(128, 1), q) << "a freed block is cached and reused";
}

TYPED_TEST(PoolResource, LargeBlocksGoStraightToUpstream) {
    recording_resource upstream;
    TypeParam pool(&upstream);
    void* p = pool.do_allocate(4097, 8);
    ASSERT_EQ(upstream.allocations.size(), 2u);  // the pool array, then the block
    // A large block carries 32 extra bytes: 4097 + 32 = 4129.
    EXPECT_EQ(upstream.allocations[1], (recording_resource::call{4129, 16}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    std::memset(p, 7, 4097);
    pool.do_deallocate(p, 4097, 8);
    ASSERT_EQ(upstream.deallocations.size(), 1u);
    EXPECT_EQ(upstream.deallocations[0], (recording_resource::call{4129, 16}));
    EXPECT_EQ(upstream.live_blocks(), 1u);  // the pool array stays until destruction
    // The smallest size for which adding 32 wraps to 0; unchecked, the sum would ask upstream for
    // nothing.
    EXPECT_THROW(pool.do_allocate(~std::size_t{0} - 31, 8), bad_alloc);
}

TYPED_TEST(PoolResource, OverAlignedRequestsGetTheirAlignment) {
    recording_resource upstream;
    {
        TypeParam pool(&upstream);
        struct Case {
            std::size_t bytes, alignment;
        };
        // Pool blocks are aligned to 16 anyway, so only the last row asks for nothing special. The
        // others cover sizes on both sides of the largest pool block, 4096.
        const Case cases[] = {{8, 32}, {100, 64}, {4000, 4096}, {5000, 128}, {1, 16}};
        std::vector<std::pair<void*, Case>> blocks;
        for (const auto& c : cases) {
            void* p = pool.do_allocate(c.bytes, c.alignment);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u) << c.alignment;
            std::memset(p, 1, c.bytes);
            blocks.push_back({p, c});
        }
        pool.do_deallocate(blocks[0].first, 8, 32);
        pool.do_deallocate(blocks[1].first, 100, 64);
        EXPECT_FALSE(upstream.mismatch);
        // The rest goes back with the pool.
    }
    EXPECT_EQ(upstream.live_blocks(), 0u);
    EXPECT_FALSE(upstream.mismatch);
}

TYPED_TEST(PoolResource, ReleaseAndDestructionBalanceTheUpstream) {
    recording_resource upstream;
    {
        TypeParam pool({8, 1024}, &upstream);
        std::vector<std::pair<void*, std::size_t>> blocks;
        for (std::size_t i = 0; i < 500; ++i) {
            // Sizes stay below 3000 and start at 0: 27 * 37 = 999 still fits the largest pool
            // block of 1024, while 28 * 37 = 1036 goes to upstream directly.
            std::size_t n = (i * 37) % 3000;
            blocks.push_back({pool.do_allocate(n, 8), n});
        }
        // Only a third goes back by hand, so release also has to deal with blocks still in use.
        for (std::size_t i = 0; i < blocks.size(); i += 3)
            pool.do_deallocate(blocks[i].first, blocks[i].second, 8);
        std::size_t count = pool.pool_count();
        pool.release();
        EXPECT_EQ(upstream.live_blocks(), 1u) << "only the pool array is kept";
        EXPECT_EQ(pool.pool_count(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(pool.pool_next_blocks_per_chunk(i), 1u);
            EXPECT_EQ(pool.pool_cached_blocks(i), 0u);
        }
        pool.do_allocate(10, 8);
        pool.do_allocate(2000, 8);
    }
    EXPECT_EQ(upstream.live_blocks(), 0u);
    EXPECT_FALSE(upstream.mismatch);
    // The array of pools goes back after all other blocks: block sizes 16 to 1024 make 7 pools of
    // 24 bytes.
    EXPECT_EQ(upstream.deallocations.back(), (recording_resource::call{7 * 24, 16}));
}

TYPED_TEST(PoolResource, UpstreamFailureLeavesThePoolUnchanged) {
    recording_resource upstream;
    TypeParam pool(&upstream);
    pool.do_allocate(1, 1);
    pool.do_allocate(1, 1);  // second chunk: 2 blocks
    EXPECT_EQ(pool.pool_next_blocks_per_chunk(0), 4u);
    std::size_t cached = pool.pool_cached_blocks(0);
    // Uses up the cache, so that the next small request has to go to upstream.
    for (std::size_t i = 0; i < cached; ++i) pool.do_allocate(1, 1);
    upstream.fail_after = 0;
    EXPECT_THROW(pool.do_allocate(1, 1), std::bad_alloc);
    EXPECT_THROW(pool.do_allocate(10000, 1), std::bad_alloc);
    // The chunk size may grow only once upstream has delivered; otherwise the retry below would
    // ask for 8 blocks instead of 4.
    EXPECT_EQ(pool.pool_next_blocks_per_chunk(0), 4u);
    EXPECT_EQ(pool.pool_cached_blocks(0), 0u);
    upstream.fail_after = ~std::size_t{0};
    pool.do_allocate(1, 1);
    EXPECT_EQ(upstream.allocations.back().bytes, 4 * 16u + 16);
    EXPECT_TRUE(pool.do_is_equal(pool));
    TypeParam other(&upstream);
    // Sharing an upstream does not make two pools equal.
    EXPECT_FALSE(pool.do_is_equal(other));
}

namespace {

// Hands out blocks of any alignment from address space reserved for the
// purpose (only the touched pages cost memory), and checks that each comes
// back exactly as it went out.
class huge_alignment_resource : public pmr::memory_resource {
public:
    struct block {
        void* p;
        std::size_t bytes, alignment;
        bool operator==(block const& o) const {
            return p == o.p && bytes == o.bytes && alignment == o.alignment;
        }
    };
    std::vector<block> given, returned;

    // Ranges stay mapped until here, so no address is handed out twice and comparing given with
    // returned blocks stays unambiguous.
    ~huge_alignment_resource() override {
        for (auto const& r : reservations_) ::munmap(r.first, r.second);
    }
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        // The extra alignment bytes leave room to move the start up to a boundary, by at most
        // alignment - 1.
        std::size_t const length = bytes + alignment;
        void* range = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) throw std::bad_alloc();
        // munmap needs the start and length of the whole mapping, not the aligned pointer handed
        // out.
        reservations_.push_back({range, length});
        auto at = reinterpret_cast<std::uintptr_t>(range);
        // Rounds up; the alignment must be a power of two. For example, 0x7000 with alignment
        // 0x10000 becomes 0x16FFF, masked to 0x10000.
        void* p = reinterpret_cast<void*>((at + alignment - 1) & ~(alignment - 1));
        given.push_back({p, bytes, alignment});
        return p;
    }
    // Only records the call; the destructor does the unmapping.
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        returned.push_back({p, bytes, alignment});
    }
    bool do_is_equal(pmr::memory_resource const& other) const noexcept override {
        return &other == this;
    }

private:
    std::vector<std::pair<void*, std::size_t>> reservations_;
};

}  // namespace

// Alignments of 2^32 and more put the caller's bytes that far into the
// upstream block: both deallocation and release must hand back the very
// block upstream gave.
TYPED_TEST(PoolResource, HugeAlignmentsGoBackAsTheBlockUpstreamGave) {
    for (bool by_release : {false, true}) {
        huge_alignment_resource upstream;
        {
            TypeParam pool(&upstream);
            // These straddle the 32-bit limit: an offset of 2^31 still fits in 32 bits, 2^32 and
            // 2^33 do not.
            for (unsigned shift : {31u, 32u, 33u}) {
                std::size_t const alignment = std::size_t{1} << shift;
                void* p = pool.do_allocate(24, alignment);
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << shift;
                std::memset(p, 0xA5, 24);
                if (!by_release) pool.do_deallocate(p, 24, alignment);
            }
            if (by_release) pool.release();
        }
        // The pool array came and went too; every block came back as given.
        ASSERT_EQ(upstream.returned.size(), upstream.given.size());
        // The counts match and the addresses given are distinct, so finding each one also rules
        // out a block returned twice.
        for (auto const& b : upstream.given)
            EXPECT_NE(std::find(upstream.returned.begin(), upstream.returned.end(), b),
                      upstream.returned.end())
                << "block of alignment " << b.alignment << " not returned as given";
    }
}
