// The arena resource: block sizes asked of upstream, the initial buffer,
// alignment, release and destruction.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include <quelm/container/exceptions.hpp>
#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/monotonic_buffer_resource.hpp>

#include "recording_resource.hpp"

using namespace quelm::container;
using quelm::container::testing::recording_resource;
using sizes = std::vector<std::size_t>;

// Drives the arena over a recording upstream and compares the block sizes it asks for and the
// addresses it hands out. A request is served from the current buffer if it fits after alignment;
// otherwise the arena takes a larger block from upstream and doubles the size planned for the next
// one. Release and destruction send the blocks back, and the recorder checks their size and
// alignment. The null resource, which throws on any allocation, serves where upstream must not be
// needed or must fail.
TEST(MonotonicBuffer, BlockSizesDoubleFromTheFirst) {
    struct Case {
        std::vector<std::size_t> requests;
        sizes upstream;
    };
    // The usable size is a power of two, with 16 bytes on top. Third row: 1 byte takes 256 + 16 =
    // 272 and leaves 255; 300 does not fit, so 512 + 16 = 528, leaving 212; 600 then needs 1024 +
    // 16 = 1040. A large request skips sizes: 100000 goes straight to 131072 + 16.
    const Case cases[] = {
        {{256, 256, 512, 1024}, {272, 528, 1040, 2064}},
        {{1000, 2000}, {1040, 2064}},
        {{1, 300, 600}, {272, 528, 1040}},
        {{100000}, {131088}},
    };
    for (const auto& c : cases) {
        recording_resource upstream;
        {
            pmr::monotonic_buffer_resource arena(&upstream);
            EXPECT_EQ(arena.next_buffer_size(), 256u);
            for (std::size_t n : c.requests) {
                void* p = arena.do_allocate(n, 8);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
            }
            EXPECT_EQ(upstream.allocated_sizes(), c.upstream);
            for (auto const& call : upstream.allocations) EXPECT_EQ(call.alignment, 16u);
        }
        EXPECT_EQ(upstream.live_blocks(), 0u) << "destruction gives every block back";
        EXPECT_FALSE(upstream.mismatch);
    }
}

TEST(MonotonicBuffer, FirstRequestOfAThousandRaisesTheBlockSize) {
    recording_resource upstream;
    pmr::monotonic_buffer_resource arena(&upstream);
    arena.do_allocate(1000, 1);
    EXPECT_EQ(upstream.allocated_sizes(), sizes{1040});
    // 1000 was rounded up to 1024, and the next size doubles from there, not from 256.
    EXPECT_EQ(arena.next_buffer_size(), 2048u);
}

TEST(MonotonicBuffer, InitialSizes) {
    struct Case {
        std::size_t initial, next;
    };
    // Rounded up to a power of two, at least 16. Above 2^63 no larger power of two fits in 64
    // bits, so the size stays as given.
    const Case cases[] = {{0, 16},
                          {5, 16},
                          {16, 16},
                          {17, 32},
                          {1000, 1024},
                          {1024, 1024},
                          {(std::size_t{1} << 63) + 1, (std::size_t{1} << 63) + 1}};
    recording_resource upstream;
    for (const auto& c : cases) {
        pmr::monotonic_buffer_resource arena(c.initial, &upstream);
        EXPECT_EQ(arena.next_buffer_size(), c.next) << c.initial;
        EXPECT_EQ(arena.upstream_resource(), &upstream);
    }
    pmr::monotonic_buffer_resource defaulted(100, nullptr);
    EXPECT_EQ(defaulted.upstream_resource(), pmr::get_default_resource());
}

TEST(MonotonicBuffer, GivenBufferIsUsedFirstAndAgainAfterRelease) {
    alignas(16) static unsigned char buffer[300];
    recording_resource upstream;
    pmr::monotonic_buffer_resource arena(buffer, sizeof buffer, &upstream);
    EXPECT_EQ(arena.next_buffer_size(), 512u);
    EXPECT_EQ(arena.current_buffer(), buffer);
    void* a = arena.do_allocate(200, 8);
    EXPECT_EQ(a, buffer);
    EXPECT_TRUE(upstream.allocations.empty());
    arena.do_allocate(200, 8);  // does not fit the 100 left: a block
    EXPECT_EQ(upstream.allocated_sizes(), sizes{528});
    arena.do_allocate(400, 8);
    EXPECT_EQ(upstream.allocated_sizes(), (sizes{528, 1040}));

    arena.release();
    EXPECT_EQ(upstream.live_blocks(), 0u);
    // Release goes back to 256, not to the 512 that followed from the buffer's size.
    EXPECT_EQ(arena.next_buffer_size(), 256u);
    EXPECT_EQ(arena.current_buffer(), buffer);
    // Exactly fills the rewound buffer, so the single byte after it needs a block of 256 + 16. The
    // recorder keeps its earlier entries, hence three sizes.
    EXPECT_EQ(arena.do_allocate(300, 1), buffer);
    arena.do_allocate(1, 1);
    EXPECT_EQ(upstream.allocated_sizes(), (sizes{528, 1040, 272}));
    EXPECT_FALSE(upstream.mismatch);
}

TEST(MonotonicBuffer, BufferSizesChooseTheNextBlock) {
    struct Case {
        std::size_t buffer_size, next;
    };
    // The next size lies strictly above both the buffer's size and 256: 512 gives 1024, and 0
    // still gives 512. The largest size_t has no power of two above it and is kept.
    const Case cases[] = {
        {0, 512}, {300, 512}, {512, 1024}, {1000, 1024}, {~std::size_t{0}, ~std::size_t{0}}};
    for (const auto& c : cases) {
        pmr::monotonic_buffer_resource arena(nullptr, c.buffer_size, pmr::null_memory_resource());
        EXPECT_EQ(arena.next_buffer_size(), c.next) << c.buffer_size;
    }
}

TEST(MonotonicBuffer, RemainingStorageCountsTheAlignmentWaste) {
    alignas(256) static unsigned char buffer[124];
    // The start is 8 bytes past a 256-byte boundary: aligning to 16 wastes 8 of the 100, and
    // aligning to 256 would skip 248, more than there is.
    pmr::monotonic_buffer_resource arena(buffer + 8, 100, pmr::null_memory_resource());
    std::size_t wasted = 0;
    EXPECT_EQ(arena.remaining_storage(16, wasted), 92u);
    EXPECT_EQ(wasted, 8u);
    EXPECT_EQ(arena.remaining_storage(8), 100u);
    EXPECT_EQ(arena.remaining_storage(), 100u);
    EXPECT_EQ(arena.remaining_storage(256, wasted), 0u);
}

TEST(MonotonicBuffer, ZeroByteAlignedRequestNeverStepsPastTheBuffer) {
    // 20 bytes: 17 used leaves 3, and aligning to 16 would skip 15.
    alignas(16) static unsigned char storage[64];
    unsigned char* buffer = storage;
    recording_resource upstream;
    pmr::monotonic_buffer_resource arena(buffer, 20, &upstream);
    EXPECT_EQ(arena.do_allocate(17, 1), buffer);
    void* zero = arena.do_allocate(0, 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zero) % 16, 0u);
    // A remainder of 3 - 15 would wrap to a huge value, and these 100 bytes would seem to fit. The
    // storage is longer than the 20 bytes lent, so a pointer carved at offset 32 falls inside the
    // range tested below.
    void* next = arena.do_allocate(100, 1);
    EXPECT_TRUE(next < buffer || next >= buffer + 64) << "carved past the buffer's end";
    EXPECT_EQ(upstream.allocated_sizes(), sizes{528});
}

TEST(MonotonicBuffer, FailuresThrowAndChangeNothing) {
    recording_resource upstream;
    pmr::monotonic_buffer_resource arena(&upstream);
    EXPECT_THROW(arena.do_allocate(8, 32), std::bad_alloc);
    // With the 16 extra bytes the sum would wrap round to 5, so the request must be refused before
    // upstream is asked.
    EXPECT_THROW(arena.do_allocate(~std::size_t{0} - 10, 8), bad_alloc);
    EXPECT_TRUE(upstream.allocations.empty());

    pmr::monotonic_buffer_resource failing(pmr::null_memory_resource());
    EXPECT_THROW(failing.do_allocate(10, 8), std::bad_alloc);
    // A failed upstream call leaves no trace: the size doubles only once a block has arrived.
    EXPECT_EQ(failing.current_buffer(), nullptr);
    EXPECT_EQ(failing.next_buffer_size(), 256u);
    EXPECT_TRUE(arena.do_is_equal(arena));
    EXPECT_FALSE(arena.do_is_equal(failing));
}

// A resource never hands out null, not even for 0 bytes: with no current
// buffer (fresh, given none, or after release) the request takes a block.
TEST(MonotonicBuffer, ZeroBytesWithoutABufferStillGiveAPointer) {
    recording_resource upstream;
    pmr::monotonic_buffer_resource fresh(&upstream);
    pmr::monotonic_buffer_resource sized(64, &upstream);
    pmr::monotonic_buffer_resource no_buffer(nullptr, 0, &upstream);
    for (pmr::monotonic_buffer_resource* arena : {&fresh, &sized, &no_buffer}) {
        for (std::size_t alignment : {1, 8, 16}) {
            void* p = arena->do_allocate(0, alignment);
            EXPECT_NE(p, nullptr) << alignment;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
        }
        arena->release();
        EXPECT_NE(arena->do_allocate(0, 16), nullptr) << "after release";
    }
    // Two sizes per arena: its three requests for 0 bytes share the first block, and after release
    // the next block is 256 + 16 again. Hence 64 + 16 = 80 and 512 + 16 = 528 are each followed by
    // 272.
    EXPECT_EQ(upstream.allocated_sizes(), (sizes{272, 272, 80, 272, 528, 272}));
}
