// A long seeded sequence of allocations, frees, reallocations and aligned
// allocations, with every invariant of the heap checked after each step and
// every block's contents checked before it goes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "heap_test_support.hpp"

using namespace quelm::container;
using namespace quelm::container::testing;

namespace {

// The size is the one requested, not the chunk's, and may be zero. The fill byte is the low byte
// of the step that allocated the block, so step 300 gives 44, and it stays the same through
// reallocations.
struct live_block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
};

void fill(live_block const& b) {
    std::memset(b.p, b.fill, b.size);
}

// A zero-size block counts as intact, since all_of is true on an empty range.
bool intact(live_block const& b) {
    return std::all_of(b.p, b.p + b.size, [&](unsigned char c) { return c == b.fill; });
}

// Weights of 70, 28, 1.5 and 0.5 percent give sizes of 0 to 256, 257 to 8256, 8192 to 108191 and
// 200000 to 399999.
std::size_t random_size(std::mt19937_64& rng) {
    unsigned kind = rng() % 1000;
    if (kind < 700) return rng() % 257;
    if (kind < 980) return 257 + rng() % 8000;
    if (kind < 995) return 8192 + rng() % 100000;
    return 200000 + rng() % 200000;  // some of these get mappings of their own
}

}  // namespace

TEST(HeapRandomSequence, InvariantsHoldAfterEveryStep) {
    std::mt19937_64 rng(20240611);
    std::vector<live_block> live;
    constexpr int steps = 1000000;
    constexpr std::size_t max_live = 160;
    for (int step = 0; step < steps; ++step) {
        unsigned op = rng() % 100;
        // With nothing live an allocation is forced, which keeps the later branches from taking a
        // remainder by zero. Below the cap the split is 40 percent plain, 10 aligned, 20
        // reallocation and 30 free; at 160 live blocks every op under 70 reallocates.
        if (live.empty() || (op < 40 && live.size() < max_live)) {
            std::size_t n = random_size(rng);
            void* p = dlmalloc_malloc(n);
            ASSERT_NE(p, nullptr) << "step " << step;
            live.push_back({static_cast<unsigned char*>(p), n, static_cast<unsigned char>(step)});
            fill(live.back());
        } else if (op < 50 && live.size() < max_live) {
            std::size_t n = random_size(rng);
            // Powers of two from 32 to 4096.
            std::size_t alignment = std::size_t{32} << (rng() % 8);
            void* p = dlmalloc_memalign(n, alignment);
            ASSERT_NE(p, nullptr) << "step " << step;
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << "step " << step;
            live.push_back({static_cast<unsigned char*>(p), n, static_cast<unsigned char>(step)});
            fill(live.back());
        } else if (op < 70) {
            // Reallocation: in place forward or backward when possible, else a
            // new block; a shrink now and then.
            live_block& b = live[rng() % live.size()];
            ASSERT_TRUE(intact(b)) << "step " << step;
            // A quarter of the draws halve the block, the others grow it by at least one byte. A
            // zero-size block halves to zero, which is no shrink, so it takes the command below.
            std::size_t n = rng() % 4 == 0 ? b.size / 2 : b.size + random_size(rng) / 4 + 1;
            std::size_t received = 0;
            if (n < b.size && rng() % 2 == 0) {
                // If the shrink is refused, the block keeps its old size.
                if (dlmalloc_shrink(b.p, n, n, &received, 1)) {
                    ASSERT_GE(received, n);
                    b.size = n;
                }
            } else {
                auto r = dlmalloc_allocation_command(
                    cmd_expand_forward | cmd_expand_backward | cmd_allocate_new, 1, 1, n, n,
                    &received, b.p);
                ASSERT_NE(r.block, nullptr) << "step " << step;
                ASSERT_GE(received, n) << "step " << step;
                auto* q = static_cast<unsigned char*>(r.block);
                if (r.reused) {
                    // After a backward expansion the block starts lower and may overlap its old
                    // bytes, hence memmove.
                    if (q != b.p) std::memmove(q, b.p, std::min(b.size, n));
                } else {
                    std::memcpy(q, b.p, std::min(b.size, n));
                    dlmalloc_free(b.p);
                }
                b.p = q;
                // Only the bytes carried over hold the fill yet, so the size is cut to them for
                // the check: growing 100 to 140 compares 100 bytes.
                b.size = std::min(b.size, n);
                ASSERT_TRUE(intact(b)) << "step " << step;
                b.size = n;
            }
            fill(b);
        } else {
            std::size_t i = rng() % live.size();
            ASSERT_TRUE(intact(live[i])) << "step " << step;
            dlmalloc_free(live[i].p);
            // The order of the list carries no meaning, so the last block takes the freed slot.
            live[i] = live.back();
            live.pop_back();
        }
        std::string problem = check_heap();
        ASSERT_EQ(problem, "") << "step " << step;
        if (step % 64 == 0) {
            std::size_t counted = 0;
            for (auto const& b : live) counted += dlmalloc_chunksize(b.p);
            ASSERT_EQ(dlmalloc_in_use_memory(), counted) << "step " << step;
            ASSERT_EQ(dlmalloc_footprint(), quelm::win32::testing::region_bytes())
                << "step " << step;
        }
    }
    for (auto const& b : live) {
        ASSERT_TRUE(intact(b));
        dlmalloc_free(b.p);
    }
    EXPECT_HEAP_SOUND();
    EXPECT_TRUE(dlmalloc_all_deallocated());
}
