/*
 * Tests allocation, release and query of memory regions built on mmap. The library keeps its own
 * registry of regions, so the tests compare region_count and VirtualQuery answers with the
 * pointers they got, even where neighbouring regions form one mapping for the kernel. Hooks choose
 * the address of the next region or force a failure. Each test releases the regions it made, using
 * the base address and size zero.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/virtual_memory.hpp>

using namespace quelm::win32;
namespace vm_testing = quelm::win32::testing;

namespace {

// 64 KiB, the allocation granularity of Windows, and a whole number of 4096-byte pages.
constexpr SIZE_T granule = 65536;

// With a null address the library chooses the place; otherwise the region is requested at that
// address.
char* reserve(SIZE_T size, void* at = nullptr) {
    return static_cast<char*>(VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

// An address range nothing is mapped in, for placing regions side by side.
char* free_hole(SIZE_T size) {
    // Mapping and unmapping lets the kernel pick a free range. Nothing holds it after the return,
    // so it must be used before other memory is mapped.
    void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    ::munmap(p, size);
    return static_cast<char*>(p);
}

MEMORY_BASIC_INFORMATION query(void const* p) {
    MEMORY_BASIC_INFORMATION info{};
    // Success is the number of bytes written, which is the full structure size, not a plain true.
    EXPECT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
    return info;
}

}  // namespace

TEST(VirtualAlloc, GivesZeroedWritablePagesRoundedUp) {
    char* p = reserve(5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
    // 5000 bytes round up to two pages, so the bytes up to 8192 must be zeroed and writable as
    // well.
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 8192);
    EXPECT_EQ(query(p).RegionSize, 8192u);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, RejectsWhatItDoesNotServe) {
    struct Case {
        SIZE_T size;
        DWORD type;
        DWORD protect;
    };
    const Case cases[] = {
        {0, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE},
        {4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS},
        {4096, MEM_DECOMMIT, PAGE_READWRITE},
        {4096, MEM_COMMIT, PAGE_READWRITE},  // commit needs an existing region
    };
    for (const auto& c : cases) {
        // Cleared in each pass so that the code seen below belongs to this call.
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr)
            << c.size << ' ' << c.type;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.size << ' ' << c.type;
    }
}

TEST(VirtualAlloc, InjectedFailureReturnsNull) {
    vm_testing::scoped_failure failure("VirtualAlloc", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(reserve(granule), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(VirtualFree, ReleasesOnlyWholeRegionsByTheirBase) {
    // The first region takes the first 64 KiB and the second the next two, which leaves the last
    // quarter free.
    char* hole = free_hole(4 * granule);
    vm_testing::place_next_region(hole);
    char* first = reserve(granule);
    ASSERT_EQ(first, hole);
    char* second = reserve(2 * granule, hole + granule);  // right behind the first
    ASSERT_EQ(second, hole + granule);
    SIZE_T regions = vm_testing::region_count();

    // Linux sees one mapping; the registry still sees two regions.
    EXPECT_EQ(query(first + 100).AllocationBase, first);
    // The size counts from the page of the queried address to the end of its region, so it stops
    // at 65536 although the next region follows directly.
    EXPECT_EQ(query(first + 100).RegionSize, granule);
    EXPECT_EQ(query(second + granule).AllocationBase, second);
    EXPECT_EQ(query(second + granule).RegionSize, granule);

    // An address inside a region is not its base, and the next call fails because MEM_RELEASE
    // takes size zero only. Neither attempt, nor the refused decommit, may change the registry.
    EXPECT_FALSE(VirtualFree(second + granule, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_FALSE(VirtualFree(first, granule, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(VirtualFree(first, 0, MEM_DECOMMIT));
    EXPECT_EQ(vm_testing::region_count(), regions);

    ASSERT_TRUE(VirtualFree(first, 0, MEM_RELEASE));
    EXPECT_EQ(query(first).State, MEM_FREE);
    // A free range is measured the same way, from the address up to where the second region
    // begins.
    EXPECT_EQ(query(first).RegionSize, granule);  // up to the next region
    second[0] = 1;                                // still mapped
    EXPECT_EQ(query(second).State, MEM_COMMIT);
    ASSERT_TRUE(VirtualFree(second, 0, MEM_RELEASE));
    // The base is no longer registered, so a second release fails and does not lower the count
    // again.
    EXPECT_FALSE(VirtualFree(second, 0, MEM_RELEASE));
    EXPECT_EQ(vm_testing::region_count(), regions - 2);
}

TEST(VirtualAlloc, PlacementOntoATakenRangeFails) {
    char* p = reserve(granule);
    ASSERT_NE(p, nullptr);
    // One page into the live region, so the requested range overlaps it and must be refused, not
    // moved or mapped over it.
    vm_testing::place_next_region(p + 4096);
    EXPECT_EQ(reserve(granule), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    // MEM_COMMIT alone works inside an existing region and returns the address of the page, which
    // stays part of the same region.
    EXPECT_EQ(VirtualAlloc(p + 4096, 100, MEM_COMMIT, PAGE_READWRITE), p + 4096);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(VirtualQuery, ReportsRegionFromThePageOfTheAddress) {
    char* p = reserve(3 * 4096);
    ASSERT_NE(p, nullptr);
    // The address rounds down to the second page, offset 4096, which leaves two of the three
    // pages: 8192 bytes.
    MEMORY_BASIC_INFORMATION info = query(p + 4096 + 17);
    EXPECT_EQ(info.BaseAddress, p + 4096);
    EXPECT_EQ(info.AllocationBase, p);
    EXPECT_EQ(info.RegionSize, 2 * 4096u);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    EXPECT_EQ(info.Type, MEM_PRIVATE);
    // A buffer one byte too small gives zero.
    EXPECT_EQ(VirtualQuery(p, &info, sizeof info - 1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

// Regions the system places without MEM_TOP_DOWN follow one another upward,
// as on Windows; releasing the newest lets the next take its place; a taken
// range above, or a top-down region, does not derail the run.
TEST(VirtualAlloc, RegionsWithoutTopDownFollowOneAnotherUpward) {
    // Only the order matters, not where the first one lands: with it at offset 0, the second
    // covers 64 to 192 KiB and the third starts at 192 KiB.
    char* first = reserve(granule);
    char* second = reserve(2 * granule);
    char* third = reserve(granule);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(second, first + granule);
    EXPECT_EQ(third, second + 2 * granule);

    ASSERT_TRUE(VirtualFree(third, 0, MEM_RELEASE));
    char* again = reserve(granule);
    EXPECT_EQ(again, third) << "the released newest region's place is taken again";

    char* top_down = static_cast<char*>(
        VirtualAlloc(nullptr, granule, MEM_TOP_DOWN | MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(top_down, nullptr);
    EXPECT_NE(top_down, again + granule);
    char* after = reserve(granule);
    EXPECT_EQ(after, again + granule) << "a top-down region leaves the run alone";

    // Something else mapped right above: the next region goes elsewhere.
    void* blocker = ::mmap(after + granule, granule, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE does not replace an existing mapping, so an equal address proves that
    // the blocker took exactly the place the next region would get.
    ASSERT_EQ(blocker, after + granule);
    char* elsewhere = reserve(granule);
    ASSERT_NE(elsewhere, nullptr);
    // The new region must lie wholly below `after` or wholly above the blocker, overlapping
    // neither.
    EXPECT_TRUE(elsewhere + granule <= after || elsewhere >= after + 2 * granule);
    EXPECT_EQ(query(elsewhere).AllocationBase, elsewhere);
    char* follows = reserve(granule);
    EXPECT_EQ(follows, elsewhere + granule) << "a new run starts there";
    ::munmap(blocker, granule);

    // `third` is left out because it was already released and its address now belongs to `again`.
    // The blocker never entered the registry, so munmap removes it instead.
    for (char* p : {first, second, again, top_down, after, elsewhere, follows})
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE)) << static_cast<void*>(p);
}
