/*
 * Checks the aligned allocator's contract: boundary and usable size, refusal of bad alignments,
 * and the errno left by a failure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <quelm/win32/aligned_memory.hpp>
#include <quelm/win32/testing.hpp>

using namespace quelm::win32;
namespace win32 = quelm::win32;

TEST(AlignedMalloc, GivesWritableBlocksOnTheAskedBoundary) {
    struct Case {
        std::size_t size, alignment;
    };
    // Covers a size of zero, which must still yield a block, and sizes that are no multiple of
    // their alignment, such as 3 on 2.
    const Case cases[] = {{0, 16}, {1, 1}, {48, 16}, {100, 64}, {4096, 4096}, {3, 2}};
    for (const auto& c : cases) {
        void* block = _aligned_malloc(c.size, c.alignment);
        ASSERT_NE(block, nullptr) << c.size << " bytes on " << c.alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u) << c.alignment;
        std::memset(block, 0xA5, c.size);
        _aligned_free(block);
    }
}

TEST(AlignedMalloc, RejectsAlignmentsThatAreNoPowerOfTwo) {
    for (std::size_t alignment : {0, 3, 24, 100}) {
        // Cleared each time, so that EINVAL must come from this call and not from the previous
        // one.
        errno = 0;
        EXPECT_EQ(_aligned_malloc(16, alignment), nullptr) << alignment;
        EXPECT_EQ(errno, EINVAL) << alignment;
    }
}

TEST(AlignedMalloc, InjectedFailureRunsOutOfMemory) {
    // The armed code does not reach the caller, who sees ENOMEM in errno.
    win32::testing::scoped_failure failure("_aligned_malloc", 1);
    errno = 0;
    EXPECT_EQ(_aligned_malloc(16, 16), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    void* block = _aligned_malloc(16, 16);
    EXPECT_NE(block, nullptr) << "only the armed call fails";
    _aligned_free(block);
    // Freeing null must be harmless.
    _aligned_free(nullptr);
}
