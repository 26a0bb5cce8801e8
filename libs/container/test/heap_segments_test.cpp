// How the heap gets memory from the system and gives it back: direct
// mappings, growing a segment at its end or its start, separate segments,
// trimming and releasing empty segments. Regions are placed on purpose so
// that each road is taken.

#include <cstring>
#include <vector>

#include "heap_test_support.hpp"

using namespace quelm::container;
using namespace quelm::container::testing;
namespace d = quelm::container::detail;
namespace w = quelm::win32;

namespace {

w::MEMORY_BASIC_INFORMATION query(void const* p) {
    w::MEMORY_BASIC_INFORMATION info{};
    w::VirtualQuery(p, &info, sizeof info);
    return info;
}

// Makes the heap's next region start at `at`; the request must need it.
void* allocate_placed(char* at, std::size_t n) {
    EXPECT_LT(heap().top_size, d::request_size(n)) << "the top would serve it";
    w::testing::place_next_region(at);
    void* p = dlmalloc_malloc(n);
    w::testing::place_next_region(nullptr);
    return p;
}

}  // namespace

TEST(HeapDirectMap, LargeBlocksGetARegionOfTheirOwnOnceTheHeapHasOne) {
    if (!heap_is_pristine()) GTEST_SKIP() << "needs a fresh heap (ctest runs each test alone)";
    void* first = dlmalloc_malloc(300000);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(d::is_mapped(d::chunk_of(first))) << "the first segment serves the first request";
    EXPECT_EQ(w::testing::region_count(), 1u);

    std::size_t regions = w::testing::region_count();
    std::size_t footprint = dlmalloc_footprint();
    void* big = dlmalloc_malloc(262144);
    ASSERT_NE(big, nullptr);
    d::chunk* c = d::chunk_of(big);
    EXPECT_TRUE(d::is_mapped(c));
    EXPECT_EQ(dlmalloc_size(big), dlmalloc_chunksize(big) - 16);
    EXPECT_GE(dlmalloc_size(big), 262144u);
    EXPECT_EQ(w::testing::region_count(), regions + 1);
    w::MEMORY_BASIC_INFORMATION info = query(big);
    EXPECT_EQ(static_cast<char*>(info.AllocationBase) + c->previous_size,
              reinterpret_cast<char*>(c));
    std::size_t region_size = 327680;  // 262144 + 24 + 63 rounded up to 64 KiB
    EXPECT_EQ(dlmalloc_footprint(), footprint + region_size);
    // The tail behind the chunk stays inside the region.
    EXPECT_EQ(d::chunk_at(c, d::size_of(c))->size_word, d::fencepost);
    EXPECT_LE(reinterpret_cast<char*>(c) + d::size_of(c) + 32,
              static_cast<char*>(info.AllocationBase) + region_size);
    std::memset(big, 0xEE, dlmalloc_size(big));
    expect_footprint_matches_regions();
    std::size_t most = w::testing::region_bytes();

    dlmalloc_free(big);
    EXPECT_EQ(dlmalloc_malloc_stats().max_system_bytes, most) << "the peak stays";
    EXPECT_EQ(w::testing::region_count(), regions);
    EXPECT_EQ(query(info.AllocationBase).State, w::MEM_FREE);
    EXPECT_EQ(dlmalloc_footprint(), footprint);
    dlmalloc_free(first);
    expect_footprint_matches_regions();
    EXPECT_HEAP_SOUND();
}

TEST(HeapDirectMap, FailedMappingFallsBackToTheSegments) {
    dlmalloc_free(dlmalloc_malloc(1));
    w::testing::scoped_failure failure("VirtualAlloc", w::ERROR_NOT_ENOUGH_MEMORY, 1);
    void* p = dlmalloc_malloc(300000);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(d::is_mapped(d::chunk_of(p)));
    dlmalloc_free(p);
    EXPECT_HEAP_SOUND();
    expect_footprint_matches_regions();
}

TEST(HeapSegments, AppendPrependAndSeparateSegments) {
    if (!heap_is_pristine()) GTEST_SKIP() << "needs a fresh heap (ctest runs each test alone)";
    ASSERT_EQ(dlmalloc_mallopt(-3, 1 << 30), 1);  // no direct mappings here
    char* hole = free_hole(64 * granule * 4);
    char* base = hole + 64 * granule;

    // First segment: 100 000 bytes need 128 KiB.
    std::vector<void*> blocks;
    blocks.push_back(allocate_placed(base, 100000));
    ASSERT_EQ(heap().segment.base, base);
    ASSERT_EQ(heap().segment.size, 2 * granule);

    // A region right behind it extends the same segment.
    blocks.push_back(allocate_placed(base + 2 * granule, 200000));
    EXPECT_EQ(heap().segment.base, base);
    EXPECT_EQ(heap().segment.size, 6 * granule);
    EXPECT_EQ(heap().segment.next, nullptr);
    EXPECT_HEAP_SOUND();

    // A region right before it: the segment grows down and serves the request
    // from the region's start.
    char* below = base - 4 * granule;
    void* prepended = allocate_placed(below, 200000);
    EXPECT_EQ(prepended, below + 16);
    blocks.push_back(prepended);
    EXPECT_EQ(heap().segment.base, below);
    EXPECT_EQ(heap().segment.size, 10 * granule);
    EXPECT_EQ(heap().segment.next, nullptr);
    EXPECT_HEAP_SOUND();

    // A region elsewhere becomes a segment of its own; the old one is closed
    // with a record chunk and fenceposts.
    char* far = hole + 160 * granule;
    char* old_end = below + 10 * granule;
    blocks.push_back(allocate_placed(far, 200000));
    EXPECT_EQ(heap().segment.base, far);
    EXPECT_EQ(heap().segment.size, 4 * granule);
    d::segment_record* older = heap().segment.next;
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->base, below);
    EXPECT_EQ(older->size, 10 * granule);
    EXPECT_EQ(older->next, nullptr);
    d::chunk* record = d::chunk_of(older);
    EXPECT_EQ(d::size_of(record), 48u);
    EXPECT_TRUE(d::has_current_in_use(record));
    EXPECT_GE(reinterpret_cast<char*>(record), old_end - 95);
    for (char* w = reinterpret_cast<char*>(record) + 48 + 8; w < old_end; w += 8)
        EXPECT_EQ(*reinterpret_cast<std::size_t*>(w), d::fencepost);
    EXPECT_HEAP_SOUND();
    expect_footprint_matches_regions();
    std::size_t before_release = dlmalloc_footprint();

    // Freed, the older segment goes back whole, region by region (three
    // regions made it), while the newest segment always stays.
    for (void* p : blocks) dlmalloc_free(p);
    EXPECT_HEAP_SOUND();
    EXPECT_TRUE(dlmalloc_trim(0));
    EXPECT_EQ(heap().segment.next, nullptr);
    EXPECT_EQ(dlmalloc_footprint(), before_release - 10 * granule);
    for (char* region : {below, base, base + 2 * granule})
        EXPECT_EQ(query(region).State, w::MEM_FREE) << static_cast<void*>(region);
    EXPECT_EQ(heap().release_countdown, 4095u);
    expect_footprint_matches_regions();
    EXPECT_HEAP_SOUND();
    EXPECT_TRUE(dlmalloc_all_deallocated());
}

TEST(HeapTrim, GivesBackOnlyWholeTrailingRegions) {
    if (!heap_is_pristine()) GTEST_SKIP() << "needs a fresh heap (ctest runs each test alone)";
    ASSERT_EQ(dlmalloc_mallopt(-3, 1 << 30), 1);
    char* hole = free_hole(64 * granule);
    char* base = hole + 8 * granule;
    void* a = allocate_placed(base, 100000);                            // 2 granules
    void* b = allocate_placed(base + 2 * granule, 10 * granule - 200);  // 10 granules
    ASSERT_TRUE(a && b);
    ASSERT_EQ(heap().segment.size, 12 * granule);
    dlmalloc_free(b);
    dlmalloc_free(a);
    std::size_t top = heap().top_size;
    ASSERT_GT(top, 11 * granule);

    // Without a pad the last 11 granules would go, cutting into the first
    // region: nothing goes back.
    EXPECT_FALSE(dlmalloc_trim(0));
    EXPECT_EQ(heap().segment.size, 12 * granule);
    EXPECT_EQ(query(base + 2 * granule).State, w::MEM_COMMIT);

    // Exactly the trailing region of 10 granules goes.
    std::size_t pad_for_ten = top - 80 - 11 * granule;
    EXPECT_TRUE(dlmalloc_trim(pad_for_ten));
    EXPECT_EQ(heap().segment.size, 2 * granule);
    EXPECT_EQ(query(base + 2 * granule).State, w::MEM_FREE);
    EXPECT_EQ(query(base).State, w::MEM_COMMIT);
    EXPECT_EQ(heap().top_size, top - 10 * granule);
    expect_footprint_matches_regions();
    EXPECT_HEAP_SOUND();
}

TEST(HeapTrim, ALargeTopTrimsAfterAFreeAndAFailedTrimStopsTrying) {
    if (!heap_is_pristine()) GTEST_SKIP() << "needs a fresh heap (ctest runs each test alone)";
    ASSERT_EQ(dlmalloc_mallopt(-3, 1 << 30), 1);
    char* hole = free_hole(128 * granule);
    char* base = hole + 8 * granule;
    void* a = allocate_placed(base, 1000);  // one granule
    void* big = allocate_placed(base + granule, 3 << 20);
    ASSERT_TRUE(a && big);
    std::size_t footprint = dlmalloc_footprint();
    dlmalloc_free(big);  // the top passes 2 MiB: the appended region goes at once
    EXPECT_EQ(dlmalloc_footprint(), footprint - 49 * granule);
    EXPECT_EQ(query(base + granule).State, w::MEM_FREE);
    EXPECT_EQ(heap().segment.size, granule);
    expect_footprint_matches_regions();

    // A failing release leaves the memory with the heap and stops retries.
    big = allocate_placed(base + granule, 3 << 20);
    ASSERT_NE(big, nullptr);
    {
        w::testing::scoped_failure failure("VirtualQuery", w::ERROR_INVALID_PARAMETER, 100);
        dlmalloc_free(big);
    }
    EXPECT_EQ(dlmalloc_footprint(), footprint);
    EXPECT_EQ(heap().trim_trigger, ~std::size_t{0});
    EXPECT_HEAP_SOUND();
    expect_footprint_matches_regions();
    dlmalloc_free(a);
}

// Without any forced placement: the heap grows one region after another, in
// the layout the system really gives, and once everything is freed it gives
// back all but its first region (the last free already trims the top).
TEST(HeapTrim, AFreedHeapGivesItsMemoryBackInTheLayoutItGets) {
    if (!heap_is_pristine()) GTEST_SKIP() << "needs a fresh heap (ctest runs each test alone)";
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i) {
        blocks.push_back(dlmalloc_malloc(4000));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_GE(dlmalloc_footprint(), 8000000u);
    EXPECT_GT(w::testing::region_count(), 10u) << "grown region by region";
    EXPECT_EQ(heap().segment.next, nullptr) << "every region continued the one segment";
    expect_footprint_matches_regions();
    EXPECT_HEAP_SOUND();

    for (void* p : blocks) dlmalloc_free(p);
    EXPECT_HEAP_SOUND();
    EXPECT_LE(dlmalloc_footprint(), 2 * granule) << "the freed top was not given back";
    EXPECT_LE(w::testing::region_count(), 2u);
    expect_footprint_matches_regions();
    EXPECT_TRUE(dlmalloc_all_deallocated());

    // Allocated again, the regions continue where the released ones were.
    void* again = dlmalloc_malloc(1 << 20);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(heap().segment.next, nullptr);
    dlmalloc_free(again);
    EXPECT_LE(dlmalloc_footprint(), 2 * granule);
    EXPECT_HEAP_SOUND();
}
