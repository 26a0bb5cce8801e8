// Growing and shrinking blocks where they lie, and the allocation command.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <quelm/container/dlmalloc.hpp>

using namespace quelm::container;

namespace {

// What lies behind the block under test.
enum class neighbour { top, in_use, binned, victim, mapped };

const char* name(neighbour n) {
    switch (n) {
        case neighbour::top:
            return "top";
        case neighbour::in_use:
            return "in use";
        case neighbour::binned:
            return "binned free chunk";
        case neighbour::victim:
            return "victim";
        case neighbour::mapped:
            return "own mapping";
    }
    return "";
}

// A 100-byte block (chunk 112, 104 usable) with the given neighbour behind it.
// Expects a heap that is one free top (ctest runs each test in a process of
// its own).
struct scene {
    void* block = nullptr;
    std::vector<void*> others;

    explicit scene(neighbour n) {
        switch (n) {
            case neighbour::top:
                block = dlmalloc_malloc(100);
                break;
            case neighbour::in_use:
                block = dlmalloc_malloc(100);
                others.push_back(dlmalloc_malloc(100));
                break;
            case neighbour::binned: {
                block = dlmalloc_malloc(100);
                void* free_one = dlmalloc_malloc(1000);  // 1008-byte chunk
                // Stands between free_one and the top; without it the freed chunk would melt into
                // the top instead of going to a bin.
                others.push_back(dlmalloc_malloc(100));
                dlmalloc_free(free_one);
                break;
            }
            case neighbour::victim: {
                // The freed 1008-byte chunk lies below a block in use, so the next 112-byte chunk
                // is split off its front, and 1008 - 112 = 896.
                void* split = dlmalloc_malloc(1000);
                others.push_back(dlmalloc_malloc(100));
                dlmalloc_free(split);
                block = dlmalloc_malloc(100);  // cut from it: the 896-byte rest is the victim
                EXPECT_EQ(block, split);
                break;
            }
            case neighbour::mapped:
                others.push_back(dlmalloc_malloc(100));  // the heap has a top first
                // 300000 is above the default threshold of 262144 bytes, so the block gets a
                // mapping of its own.
                block = dlmalloc_malloc(300000);
                break;
        }
        // Fills the whole usable size, so that a write into the old bytes during an expansion
        // shows.
        std::memset(block, 0x6B, dlmalloc_size(block));
    }
    // Frees only the helpers. The test frees block itself, and with both gone the heap is one top
    // again for the next row.
    ~scene() {
        for (void* p : others) dlmalloc_free(p);
    }
};

}  // namespace

// Each row tries to bring a 104-byte block to at least limit bytes, and to preferred if there is
// room. want::same means grown in place, none that nothing was done, fresh that a second block was
// allocated.
TEST(AllocationCommand, ForwardExpansionAndNewBlocks) {
    constexpr unsigned fwd = cmd_expand_forward, any = cmd_expand_forward | cmd_allocate_new;
    enum class want { same, none, fresh };
    struct Case {
        neighbour n;
        unsigned command;
        std::size_t limit, preferred;
        want result;
        int reused;
        std::size_t received;  // 0: the mapped block's usable size
        std::size_t growth;    // of dlmalloc_in_use_memory
    };
    // 400 bytes need a 416-byte chunk: 416 - 112 = 304 growth in place, or all 416 for a new
    // block. With a preferred 5000 out of reach but the limit of 900 met, the binned neighbour is
    // taken whole: 112 + 1008 = 1120, 1112 usable. The victim gives 112 + 896 = 1008, 1000 usable.
    const Case cases[] = {
        {neighbour::top, fwd, 200, 400, want::same, 1, 408, 304},
        {neighbour::top, fwd, 50, 400, want::same, 1, 104, 0},  // already big enough
        {neighbour::in_use, fwd, 200, 400, want::none, 0, 104, 0},
        {neighbour::in_use, any, 200, 400, want::fresh, 0, 408, 416},
        {neighbour::binned, fwd, 200, 400, want::same, 1, 408, 304},
        {neighbour::binned, fwd, 2000, 3000, want::none, 0, 104, 0},
        {neighbour::binned, fwd, 900, 5000, want::same, 1, 1112, 1008},  // takes it all
        {neighbour::victim, fwd, 200, 400, want::same, 1, 408, 304},
        {neighbour::victim, fwd, 900, 1000, want::same, 1, 1000, 896},  // takes it all
        {neighbour::victim, fwd, 2000, 2000, want::none, 0, 104, 0},
        {neighbour::mapped, fwd, 400000, 400000, want::none, 0, 0, 0},
        {neighbour::in_use, cmd_expand_forward | cmd_expand_backward, 200, 400, want::none, 0, 104,
         0},
    };
    for (const auto& c : cases) {
        std::string what = std::string(name(c.n)) + " " + std::to_string(c.limit) + "/" +
                           std::to_string(c.preferred);
        scene s(c.n);
        std::size_t before = dlmalloc_in_use_memory();
        std::size_t usable = dlmalloc_size(s.block);
        std::size_t received = 12345;
        auto r =
            dlmalloc_allocation_command(c.command, 1, 1, c.limit, c.preferred, &received, s.block);
        EXPECT_EQ(r.reused, c.reused) << what;
        // A failed expansion still reports a size, the block's present usable one.
        EXPECT_EQ(received, c.received ? c.received : usable) << what;
        EXPECT_EQ(dlmalloc_in_use_memory() - before, c.growth) << what;
        switch (c.result) {
            case want::same:
                EXPECT_EQ(r.block, s.block) << what;
                EXPECT_EQ(dlmalloc_size(s.block), received) << what;
                break;
            case want::none:
                EXPECT_EQ(r.block, nullptr) << what;
                EXPECT_EQ(dlmalloc_size(s.block), usable) << what;
                break;
            case want::fresh:
                ASSERT_NE(r.block, nullptr) << what;
                EXPECT_NE(r.block, s.block) << what;
                EXPECT_EQ(dlmalloc_size(r.block), received) << what;
                // The command neither copies nor frees the old block, so both have to be freed.
                dlmalloc_free(r.block);
                break;
        }
        auto* bytes = static_cast<unsigned char*>(s.block);
        for (std::size_t i = 0; i < usable; ++i) ASSERT_EQ(bytes[i], 0x6B) << what << " byte " << i;
        dlmalloc_free(s.block);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

// For growing and allocating, preferred must not lie below limit. 100 over 50 fails even though a
// new block was allowed, and received becomes 0, unlike after a failed expansion.
TEST(AllocationCommand, RefusesPreferredBelowLimitAtOnce) {
    void* p = dlmalloc_malloc(10);
    std::size_t received = 7;
    auto r = dlmalloc_allocation_command(cmd_allocate_new | cmd_expand_forward, 1, 1, 100, 50,
                                         &received, p);
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(r.reused, 0);
    EXPECT_EQ(received, 0u);
    dlmalloc_free(p);
    // With no block to expand the command just allocates; the third argument is the alignment.
    r = dlmalloc_allocation_command(cmd_allocate_new, 1, 64, 10, 100, &received, nullptr);
    ASSERT_NE(r.block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.block) % 64, 0u);
    EXPECT_GE(received, 100u);
    dlmalloc_free(r.block);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

// The start may move only by a common multiple of the object size and 16: the old objects then sit
// at whole positions counted from the new start, and the block stays 16-byte aligned.
TEST(AllocationCommand, BackwardExpansionMovesTheStartByWholeObjects) {
    // The block is 100 bytes (104 usable); a free chunk lies right before it.
    struct Case {
        std::size_t object_size, target, free_request;
        std::ptrdiff_t distance;  // how far the start moves down; 0: fails
        std::size_t received;
    };
    // From 104 usable bytes, target 208 lacks 104, which rounds up to 112 and gives 216. With
    // 24-byte objects, target 120 lacks 16, but the step is 48, the least common multiple of 24
    // and 16, giving 152. Where the free chunk has 112 bytes, taking 96 would leave 16, too little
    // for a chunk of its own.
    const Case cases[] = {
        {1, 200, 1000, 96, 200},  {8, 200, 1000, 96, 200},  {16, 208, 1000, 112, 216},
        {48, 192, 1000, 96, 200}, {24, 120, 1000, 48, 152}, {12, 132, 1000, 48, 152},
        {20, 120, 1000, 80, 184}, {3, 150, 1000, 48, 152},  {6, 150, 1000, 48, 152},
        {48, 146, 1000, 0, 104},  // 50 bytes is no 16-byte distance: refused
        {1, 200, 100, 112, 216},  // the 112-byte chunk is taken whole
        {48, 192, 100, 0, 104},   // 112 is no multiple of 48: refused
        {1, 5000, 1000, 0, 104},  // too small
    };
    for (const auto& c : cases) {
        std::string what = "object " + std::to_string(c.object_size) + " target " +
                           std::to_string(c.target) + " free " + std::to_string(c.free_request);
        void* before = dlmalloc_malloc(c.free_request);
        void* block = dlmalloc_malloc(100);
        void* guard = dlmalloc_malloc(16);
        std::memset(block, 0x3C, 104);
        // Freed only now, so the hole lies directly before block and neither later block can be
        // put into it.
        dlmalloc_free(before);
        std::size_t in_use = dlmalloc_in_use_memory();
        std::size_t received = 0;
        auto r = dlmalloc_allocation_command(cmd_expand_backward, c.object_size, 1, c.target,
                                             c.target, &received, block);
        EXPECT_EQ(received, c.received) << what;
        if (c.distance == 0) {
            EXPECT_EQ(r.block, nullptr) << what;
            EXPECT_EQ(r.reused, 0) << what;
            EXPECT_EQ(dlmalloc_in_use_memory(), in_use) << what;
            dlmalloc_free(block);
        } else {
            ASSERT_NE(r.block, nullptr) << what;
            EXPECT_EQ(r.reused, 1) << what;
            EXPECT_EQ(static_cast<char*>(block) - static_cast<char*>(r.block), c.distance) << what;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.block) % 16, 0u) << what;
            EXPECT_EQ(dlmalloc_size(r.block), c.received) << what;
            EXPECT_EQ(dlmalloc_in_use_memory() - in_use, static_cast<std::size_t>(c.distance))
                << what;
            auto* old = static_cast<unsigned char*>(block);
            // The contents stay where they were, distance bytes behind the new start; moving them
            // down is left to the caller.
            for (int i = 0; i < 104; ++i) ASSERT_EQ(old[i], 0x3C) << what << " byte " << i;
            // The old pointer now lies inside the grown block, so the new start is the one to
            // free.
            dlmalloc_free(r.block);
        }
        dlmalloc_free(guard);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

// With a power-of-two object size the target must be a multiple of it; 201 is no multiple of 8 and
// ends the process. The threadsafe style runs the statement in a newly started copy of the test
// program, and the empty pattern accepts any message.
TEST(AllocationCommandDeathTest, PowerOfTwoObjectsNeedWholeTargets) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* before = dlmalloc_malloc(1000);
            void* block = dlmalloc_malloc(100);
            dlmalloc_malloc(16);
            dlmalloc_free(before);
            std::size_t received;
            dlmalloc_allocation_command(cmd_expand_backward, 8, 1, 201, 201, &received, block);
        },
        "");
}

TEST(DlmallocGrow, NeverShrinksABlock) {
    void* p = dlmalloc_malloc(1000);  // 1008-byte chunk with the top behind it
    std::size_t received = 777;
    // A failing call leaves received alone, hence the planted 777; the allocation command stores a
    // size instead.
    EXPECT_FALSE(dlmalloc_grow(p, 1000, 10, &received)) << "preferred below min";
    EXPECT_EQ(received, 777u);
    EXPECT_EQ(dlmalloc_size(p), 1000u);

    EXPECT_TRUE(dlmalloc_grow(p, 100, 200, &received)) << "already big enough";
    EXPECT_EQ(received, 1000u);
    EXPECT_EQ(dlmalloc_size(p), 1000u);

    std::size_t in_use = dlmalloc_in_use_memory();
    // 3000 + 8 gives a 3008-byte chunk, so 3008 - 1008 = 2000 bytes come from the top.
    EXPECT_TRUE(dlmalloc_grow(p, 2000, 3000, &received));
    EXPECT_EQ(received, 3000u);
    EXPECT_EQ(dlmalloc_size(p), 3000u);
    EXPECT_EQ(dlmalloc_in_use_memory() - in_use, 2000u);

    // Cut from the top right behind p, so p has no free room left to grow into.
    void* behind = dlmalloc_malloc(10);
    received = 777;
    EXPECT_FALSE(dlmalloc_grow(p, 5000, 6000, &received));
    EXPECT_EQ(received, 777u);
    dlmalloc_free(behind);
    dlmalloc_free(p);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(DlmallocShrink, CutsInPlaceOrOnlyTells) {
    struct Case {
        std::size_t request, size, limit;
        int commit;
        bool result;
        std::size_t received, chunk_after;
    };
    // 100 bytes need a 112-byte chunk, 104 usable. With commit 0 the answer is the same but the
    // chunk stays at 1008. A size above limit, 100 over 50, is refused. 90 bytes need the 112-byte
    // chunk the block already has, so there is nothing to cut; 60 need 80, and the 32 bytes cut
    // off just make a chunk.
    const Case cases[] = {
        {1000, 100, 100, 1, true, 104, 112},
        {1000, 100, 100, 0, true, 104, 1008},
        {1000, 0, 23, 1, true, 24, 32},
        {1000, 100, 50, 1, false, 1000, 1008},
        {100, 90, 90, 1, false, 104, 112},
        {100, 60, 60, 1, true, 72, 80},
        {1000, ~std::size_t{0} - 127, ~std::size_t{0}, 1, false, 1000, 1008},
    };
    for (const auto& c : cases) {
        std::string what = std::to_string(c.request) + " to " + std::to_string(c.size);
        void* p = dlmalloc_malloc(c.request);
        void* guard = dlmalloc_malloc(16);
        std::size_t in_use = dlmalloc_in_use_memory();
        std::size_t chunk_before = dlmalloc_chunksize(p);
        std::size_t received = 0;
        EXPECT_EQ(dlmalloc_shrink(p, c.size, c.limit, &received, c.commit), c.result) << what;
        // When nothing can be cut, received holds the present usable size.
        EXPECT_EQ(received, c.received) << what;
        EXPECT_EQ(dlmalloc_chunksize(p), c.chunk_after) << what;
        EXPECT_EQ(in_use - dlmalloc_in_use_memory(), chunk_before - c.chunk_after) << what;
        dlmalloc_free(p);
        dlmalloc_free(guard);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

// A block with its own mapping loses 16 bytes to overhead instead of 8. Both the direct call and
// the command refuse to cut it, yet the direct call still reports its usable size.
TEST(DlmallocShrink, OwnMappingsAreNeverShrunk) {
    void* first = dlmalloc_malloc(100);
    void* big = dlmalloc_malloc(300000);
    std::size_t received = 0;
    EXPECT_FALSE(dlmalloc_shrink(big, 1000, 1000, &received, 1));
    EXPECT_EQ(received, dlmalloc_chunksize(big) - 16);
    auto r = dlmalloc_allocation_command(cmd_shrink_in_place, 1, 1, 1000, 1000, &received, big);
    EXPECT_EQ(r.block, nullptr);
    dlmalloc_free(big);
    dlmalloc_free(first);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(AllocationCommand, ShrinkCommands) {
    void* p = dlmalloc_malloc(1000);
    void* guard = dlmalloc_malloc(16);
    std::size_t received = 0;
    // For shrinking the order is turned round: preferred 100 lies below limit 500. The try command
    // returns the block and the size it would reach, 104, but cuts nothing; reused stays 0
    // although the pointer is the same.
    auto r = dlmalloc_allocation_command(cmd_try_shrink_in_place, 1, 1, 500, 100, &received, p);
    EXPECT_EQ(r.block, p);
    EXPECT_EQ(r.reused, 0);
    EXPECT_EQ(received, 104u);
    EXPECT_EQ(dlmalloc_size(p), 1000u);
    r = dlmalloc_allocation_command(cmd_shrink_in_place, 1, 1, 500, 100, &received, p);
    EXPECT_EQ(r.block, p);
    EXPECT_EQ(dlmalloc_size(p), 104u);
    r = dlmalloc_allocation_command(cmd_shrink_in_place, 1, 1, 500, 100, &received, nullptr);
    EXPECT_EQ(r.block, nullptr);
    dlmalloc_free(p);
    dlmalloc_free(guard);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}
