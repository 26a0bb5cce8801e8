// The resources behind standard containers: the memory_resource front,
// resource equality and polymorphic_allocator.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/monotonic_buffer_resource.hpp>
#include <quelm/container/pmr/polymorphic_allocator.hpp>
#include <quelm/container/pmr/synchronized_pool_resource.hpp>
#include <quelm/container/pmr/unsynchronized_pool_resource.hpp>

#include "recording_resource.hpp"

using namespace quelm::container;
using quelm::container::testing::recording_resource;

// Runs standard vectors on pools, an arena and a bare recorder, with polymorphic_allocator turning
// element counts into byte requests. vector_runs_on does the work for one resource; its caller
// then checks that upstream got its blocks back as they were given. Other tests cover the default
// alignment, resource equality and which resource a copied container uses. The default resource is
// global state, so the test that replaces it puts the old one back.
template <class T>
using pmr_vector = std::vector<T, pmr::polymorphic_allocator<T>>;

TEST(MemoryResourceFront, CallsTheOperationsWithTheFundamentalAlignment) {
    recording_resource r;
    void* p = r.allocate(40);
    void* q = r.allocate(8, 64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 64, 0u);
    r.deallocate(q, 8, 64);
    r.deallocate(p, 40);
    using call = recording_resource::call;
    EXPECT_EQ(r.allocations, (std::vector<call>{{40, alignof(std::max_align_t)}, {8, 64}}));
    EXPECT_EQ(r.deallocations, (std::vector<call>{{8, 64}, {40, alignof(std::max_align_t)}}));
    EXPECT_FALSE(r.mismatch);
    EXPECT_EQ(r.live_blocks(), 0u);
}

TEST(MemoryResourceFront, EqualityIsIdentityOrTheResourcesWord) {
    recording_resource a, b;
    pmr::memory_resource& nd = *pmr::new_delete_resource();
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(nd.is_equal(nd));
    EXPECT_FALSE(nd == *pmr::null_memory_resource());

    // A resource that calls every other of its kind equal.
    struct sociable : recording_resource {
        // Looks at the type, not the address, so two distinct objects compare equal, while a plain
        // recorder fails the cast.
        bool do_is_equal(pmr::memory_resource const& o) const noexcept override {
            return dynamic_cast<sociable const*>(&o) != nullptr;
        }
    } s1, s2;
    EXPECT_TRUE(s1 == s2);
    EXPECT_FALSE(s1 != s2);
    EXPECT_FALSE(s1 == a);
}

// A vector grows, shrinks and is copied on each kind of resource: the blocks
// come from that resource and the contents survive every reallocation.
template <class Resource>
void vector_runs_on(Resource& resource) {
    pmr_vector<std::uint64_t> v(&resource);
    for (std::uint64_t i = 0; i < 5000; ++i) v.push_back(i * 7);
    // Dropping the first 1000 elements shifts the values: v[0] is now 1000 * 7 = 7000.
    v.erase(v.begin(), v.begin() + 1000);
    v.shrink_to_fit();
    ASSERT_EQ(v.size(), 4000u);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], (i + 1000) * 7);
    EXPECT_EQ(v.get_allocator().resource(), &resource);

    // A plain copy would get its allocator from select_on_container_copy_construction and land on
    // the default resource, so the allocator is passed explicitly.
    pmr_vector<std::uint64_t> same(v, v.get_allocator());
    EXPECT_EQ(same, v);
    EXPECT_EQ(same.get_allocator().resource(), &resource);

    // Elements that allocate themselves, on the same resource.
    pmr_vector<pmr_vector<char>> nested(&resource);
    for (int i = 0; i < 100; ++i) {
        // The outer vector relocates the inner ones as it grows; they must keep both their
        // contents and their resource.
        nested.emplace_back(pmr_vector<char>(static_cast<std::size_t>(i), 'x', &resource));
    }
    EXPECT_EQ(nested[99].size(), 99u);
    EXPECT_EQ(nested[99].get_allocator().resource(), &resource);
}

TEST(PolymorphicAllocator, VectorsRunOnEveryResource) {
    {
        recording_resource upstream;
        {
            // The pool lives in an inner scope so that its destructor has returned the chunks
            // before upstream is counted. The same goes for the two cases below.
            pmr::unsynchronized_pool_resource pool(&upstream);
            vector_runs_on(pool);
        }
        EXPECT_EQ(upstream.live_blocks(), 0u);
        EXPECT_FALSE(upstream.mismatch);
    }
    {
        recording_resource upstream;
        {
            pmr::synchronized_pool_resource pool(&upstream);
            vector_runs_on(pool);
        }
        EXPECT_EQ(upstream.live_blocks(), 0u);
        EXPECT_FALSE(upstream.mismatch);
    }
    {
        recording_resource upstream;
        alignas(16) static unsigned char buffer[1000];
        {
            pmr::monotonic_buffer_resource arena(buffer, sizeof buffer, &upstream);
            vector_runs_on(arena);
            EXPECT_FALSE(upstream.allocations.empty()) << "the vector outgrew the buffer";
        }
        EXPECT_EQ(upstream.live_blocks(), 0u);
        EXPECT_FALSE(upstream.mismatch);
    }
    recording_resource plain;
    // With no pool or arena in between, nothing is released in bulk: the vectors must give back
    // each block themselves.
    vector_runs_on(plain);
    EXPECT_EQ(plain.live_blocks(), 0u);
    EXPECT_FALSE(plain.mismatch);
}

TEST(PolymorphicAllocator, AsksForTheTypesSizeAndAlignment) {
    struct alignas(32) wide {
        char bytes[48];
    };
    recording_resource r;
    pmr::polymorphic_allocator<wide> a(&r);
    wide* p = a.allocate(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    a.deallocate(p, 3);
    using call = recording_resource::call;
    // 48 bytes aligned to 32 pad out to a sizeof of 64, so three elements make 192 bytes.
    EXPECT_EQ(r.allocations, (std::vector<call>{{3 * 64, 32}}));
    EXPECT_EQ(r.deallocations, (std::vector<call>{{3 * 64, 32}}));
    // The count is 2^58, and 2^58 * 64 = 2^64 would wrap to 0, so it is rejected before the
    // resource is called.
    EXPECT_THROW(a.allocate(~std::size_t{0} / 64 + 1), std::bad_array_new_length);
    EXPECT_EQ(r.allocations.size(), 1u);
}

TEST(PolymorphicAllocator, DefaultsCopiesAndComparison) {
    recording_resource a, b;
    // Kept for the last line: the default is global, and a dies with this test.
    pmr::memory_resource* old = pmr::set_default_resource(&a);
    pmr::polymorphic_allocator<int> by_default;
    EXPECT_EQ(by_default.resource(), &a);

    pmr::polymorphic_allocator<int> on_b(&b);
    pmr::polymorphic_allocator<double> rebound(on_b);
    EXPECT_EQ(rebound.resource(), &b);
    // Allocators for different types compare by resource, and both of these sit on b.
    EXPECT_TRUE(rebound == on_b);
    EXPECT_TRUE(by_default != on_b);
    // A container's copy draws from the default resource.
    EXPECT_EQ(on_b.select_on_container_copy_construction().resource(), &a);
    pmr_vector<int> v({1, 2, 3}, &b);
    pmr_vector<int> copy(v);
    EXPECT_EQ(copy.get_allocator().resource(), &a);
    pmr::set_default_resource(old);
}
