#pragma once

// Shared pieces of the white-box heap tests.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>

#include <quelm/container/dlmalloc.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/virtual_memory.hpp>

#include "heap/heap_state.hpp"
#include "heap_walker.hpp"

namespace quelm::container::testing {

inline constexpr std::size_t granule = 65536;

inline detail::heap_state& heap() {
    return detail::global_heap;
}

// An address range nothing is mapped in, for placing the heap's regions.
inline char* free_hole(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    ::munmap(p, size);
    return static_cast<char*>(p);
}

inline bool heap_is_pristine() {
    return heap().top == nullptr;
}

// In this binary only the heap maps regions, so the layer's totals are the
// heap's.
inline void expect_footprint_matches_regions() {
    EXPECT_EQ(dlmalloc_footprint(), win32::testing::region_bytes());
    EXPECT_GE(dlmalloc_malloc_stats().max_system_bytes, dlmalloc_footprint());
}

#define EXPECT_HEAP_SOUND() EXPECT_EQ(::quelm::container::testing::check_heap(), "")

}  // namespace quelm::container::testing
