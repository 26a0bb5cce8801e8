// Many blocks in one pass: node and array chains, freeing chains, and the
// roll-back when memory runs out part way.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <quelm/container/dlmalloc.hpp>

using namespace quelm::container;

namespace {

// An empty chain has last_link pointing at its own first, so the first append needs no special
// case. In a copy it would still point into the source, hence no copying.
struct chain {
    quelm_cont_memchain_impl c{0, nullptr, &c.first};
    chain() = default;
    chain(chain const&) = delete;

    std::vector<char*> blocks() const {
        std::vector<char*> out;
        // Each block's first word links to the next. The bound lets one block more than
        // block_count through, so a chain that is too long or runs in a circle ends the walk and
        // still shows as a size mismatch.
        for (void* p = c.first; p && out.size() <= c.block_count; p = *static_cast<void**>(p))
            out.push_back(static_cast<char*>(p));
        return out;
    }
};

// Blocks that follow each other directly in memory form one run.
std::vector<std::size_t> run_lengths(std::vector<char*> const& blocks) {
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // A block continues the run only if it starts exactly where the chunk before it in the
        // chain ends; with 32-byte chunks that is 32 bytes further on.
        if (i == 0 || blocks[i] != blocks[i - 1] + dlmalloc_chunksize(blocks[i - 1]))
            runs.push_back(0);
        ++runs.back();
    }
    return runs;
}

// Free chunks of the given sizes with in-use guards between them, so that
// each run or group lands in a hole of its own and shows as a separate run.
struct holes {
    std::vector<void*> guards;
    explicit holes(std::vector<std::size_t> const& chunk_sizes) {
        std::vector<void*> hole;
        for (std::size_t size : chunk_sizes) {
            // For a multiple of 16 from 32 up, size - 8 gives a chunk of exactly size bytes: 120 +
            // 8 = 128.
            hole.push_back(dlmalloc_malloc(size - 8));
            guards.push_back(dlmalloc_malloc(16));
        }
        // Freed in a second pass, as a hole opened inside the loop could serve the allocations
        // after it.
        for (void* p : hole) dlmalloc_free(p);
    }
    // Runs at the end of a table row, after the chain is freed, so that holes and guards merge
    // back before the next row.
    ~holes() {
        for (void* p : guards) dlmalloc_free(p);
    }
};

}  // namespace

TEST(MultiallocNodes, RunsOfTheRequestedLength) {
    struct Case {
        std::size_t n, element, contiguous;
        std::vector<std::size_t> runs;
        std::size_t chunk;
    };
    // contiguous caps the nodes in a run: 10 nodes by 4 give 4, 4, 2. With 0 the cap comes from
    // bytes, so 32-byte chunks go 4096 / 32 = 128 to a run and 300 nodes give 128, 128, 44. The
    // largest size_t puts all nodes into one run, and 0 nodes succeed with an empty chain.
    const Case cases[] = {
        {10, 8, 4, {4, 4, 2}, 32},     {300, 8, 0, {128, 128, 44}, 32},  // 4096 bytes a run
        {3, 5000, 0, {1, 1, 1}, 5008},                                   // at least one node a run
        {50, 100, 50, {50}, 112},      {50, 100, ~std::size_t{0}, {50}, 112}, {0, 8, 0, {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> hole_sizes;
        for (std::size_t r : c.runs) hole_sizes.push_back(r * c.chunk);
        holes spaced(hole_sizes);
        chain ch;
        // Taken after the guards exist, so the later difference counts the nodes alone.
        std::size_t in_use = dlmalloc_in_use_memory();
        ASSERT_TRUE(dlmalloc_multialloc_nodes(c.n, c.element, c.contiguous, &ch.c)) << c.n;
        std::vector<char*> blocks = ch.blocks();
        ASSERT_EQ(blocks.size(), c.n);
        EXPECT_EQ(ch.c.block_count, c.n);
        EXPECT_EQ(run_lengths(blocks), c.runs) << c.n << ' ' << c.element << ' ' << c.contiguous;
        std::size_t counted = 0;
        for (char* b : blocks) {
            EXPECT_GE(dlmalloc_size(b), c.element);
            EXPECT_EQ(dlmalloc_chunksize(b), c.chunk);
            counted += dlmalloc_chunksize(b);
        }
        EXPECT_EQ(dlmalloc_in_use_memory() - in_use, counted);
        if (!blocks.empty()) {
            // last_link points to the last block's link word, which lies at the block's own
            // address and holds null as the end mark.
            EXPECT_EQ(static_cast<void*>(ch.c.last_link), static_cast<void*>(blocks.back()));
            EXPECT_EQ(*ch.c.last_link, nullptr);
        }
        dlmalloc_multidealloc(&ch.c);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(MultiallocNodes, RefusedRequestsAllocateNothing) {
    struct Case {
        std::size_t n, element, contiguous;
    };
    // In order: a run longer than the 10 nodes asked for, nodes of size 0, a node too large for a
    // chunk, and a total that overflows, since about 2^60 nodes of 80 bytes each exceed size_t.
    const Case cases[] = {
        {10, 8, 11},
        {10, 0, 0},
        {10, ~std::size_t{0} - 100, 0},
        {~std::size_t{0} / 16, 64, ~std::size_t{0}},
    };
    for (const auto& c : cases) {
        chain ch;
        EXPECT_FALSE(dlmalloc_multialloc_nodes(c.n, c.element, c.contiguous, &ch.c)) << c.n;
        EXPECT_EQ(ch.c.block_count, 0u);
        EXPECT_EQ(ch.c.first, nullptr);
        EXPECT_EQ(ch.c.last_link, &ch.c.first);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(MultiallocNodes, AppendsBehindWhatTheChainHolds) {
    chain ch;
    ASSERT_TRUE(dlmalloc_multialloc_nodes(2, 16, 0, &ch.c));
    char* second = ch.blocks()[1];
    ASSERT_TRUE(dlmalloc_multialloc_nodes(3, 16, 0, &ch.c));
    std::vector<char*> blocks = ch.blocks();
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[1], second);
    EXPECT_EQ(ch.c.block_count, 5u);
    dlmalloc_multidealloc(&ch.c);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(MultiallocArrays, GroupsNeighbouringArraysInOneChunk) {
    struct Case {
        std::vector<std::size_t> counts;
        std::size_t element, contiguous;
        std::vector<std::size_t> chunks, runs;
        std::vector<std::size_t> groups;  // chunk size of each group
    };
    // An array's chunk is count * element + 8, rounded up to 16: 10 * 8 + 8 = 88 gives 96, and
    // three of them a 288-byte group. contiguous counts elements, so 50 of 4 bytes allow 200 bytes
    // a group, too few for 400-byte arrays, which then lie alone.
    const Case cases[] = {
        {{1, 100}, 1, 0, {32, 112}, {2}, {144}},
        {{5000, 1, 1}, 1, 0, {5008, 32, 32}, {1, 2}, {5008, 64}},  // too large for a group: alone
        {{10, 10, 10}, 8, 0, {96, 96, 96}, {3}, {288}},
        {{100, 100, 100}, 4, 50, {416, 416, 416}, {1, 1, 1}, {416, 416, 416}},  // 200-byte groups
        {{0, 0}, 16, ~std::size_t{0}, {32, 32}, {2}, {64}},
    };
    for (const auto& c : cases) {
        holes spaced(c.groups);
        chain ch;
        ASSERT_TRUE(dlmalloc_multialloc_arrays(c.counts.size(), c.counts.data(), c.element,
                                               c.contiguous, &ch.c));
        std::vector<char*> blocks = ch.blocks();
        ASSERT_EQ(blocks.size(), c.counts.size());
        std::vector<std::size_t> chunks;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            chunks.push_back(dlmalloc_chunksize(blocks[i]));
            EXPECT_GE(dlmalloc_size(blocks[i]), c.counts[i] * c.element);
        }
        EXPECT_EQ(chunks, c.chunks) << c.counts.size() << " arrays of " << c.element;
        EXPECT_EQ(run_lengths(blocks), c.runs) << c.counts.size() << " arrays of " << c.element;
        dlmalloc_multidealloc(&ch.c);
    }
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(MultiallocArrays, RefusedRequestsLeaveTheChain) {
    chain ch;
    ASSERT_TRUE(dlmalloc_multialloc_nodes(1, 8, 0, &ch.c));
    void** last = ch.c.last_link;
    std::size_t in_use = dlmalloc_in_use_memory();
    // The third count times 4 overflows after two good ones, and the chain must still be as it
    // was. The next calls fail on an element size of 0 and on a group of nearly 2^64 bytes.
    const std::size_t bad_count[] = {1, 2, ~std::size_t{0} / 2};
    EXPECT_FALSE(dlmalloc_multialloc_arrays(3, bad_count, 4, 0, &ch.c));
    EXPECT_FALSE(dlmalloc_multialloc_arrays(3, bad_count, 0, 0, &ch.c));
    EXPECT_FALSE(dlmalloc_multialloc_arrays(1, bad_count, 4, ~std::size_t{0} / 4, &ch.c));
    EXPECT_EQ(ch.c.block_count, 1u);
    EXPECT_EQ(ch.c.last_link, last);
    EXPECT_EQ(*last, nullptr);
    EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
    dlmalloc_multidealloc(&ch.c);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(Multialloc, RollsBackWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow reservations make an address-space limit meaningless";
#endif
    // The chain holds three nodes beforehand, so the roll-back has to stop at the old end instead
    // of emptying it.
    chain before;
    ASSERT_TRUE(dlmalloc_multialloc_nodes(3, 16, 0, &before.c));
    // Built before the limit applies. 100000 arrays of 1000 bytes need about 100 MB, well above
    // the 64 MiB of headroom.
    std::vector<std::size_t> counts(100000, 1000);
    std::fflush(nullptr);
    // The limit is set in a child, because an ordinary process cannot raise a lowered hard limit
    // again.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each check that fails exits with its own code.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        if (pages == 0) ::_exit(10);
        rlimit limit{};
        // The limit covers all address space, so the present size, the first number in statm, is
        // added to the headroom.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * 4096 + (64 << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);

        quelm_cont_memchain_impl& c = before.c;
        void* first = c.first;
        void** last = c.last_link;
        std::size_t in_use = dlmalloc_in_use_memory();
        if (dlmalloc_multialloc_nodes(1000000, 1000, 0, &c)) ::_exit(12);
        if (c.block_count != 3 || c.first != first || c.last_link != last || *last) ::_exit(13);
        if (dlmalloc_in_use_memory() != in_use) ::_exit(14);
        if (dlmalloc_multialloc_arrays(counts.size(), counts.data(), 1, 0, &c)) ::_exit(15);
        if (c.block_count != 3 || c.first != first || c.last_link != last || *last) ::_exit(16);
        if (dlmalloc_in_use_memory() != in_use) ::_exit(17);
        // The heap still works within the limit.
        if (!dlmalloc_multialloc_nodes(100, 1000, 0, &c) || c.block_count != 103) ::_exit(18);
        dlmalloc_multidealloc(&c);
        ::_exit(dlmalloc_all_deallocated() ? 0 : 19);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child worked on its own copy of the heap, so the parent's three nodes are still there to
    // free.
    dlmalloc_multidealloc(&before.c);
    EXPECT_TRUE(dlmalloc_all_deallocated());
}
