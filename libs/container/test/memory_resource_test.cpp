// The process-wide resources and the library's exceptions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <quelm/container/exceptions.hpp>
#include <quelm/container/pmr/global_resource.hpp>

#include "recording_resource.hpp"

using namespace quelm::container;
using quelm::container::testing::recording_resource;

TEST(GlobalResources, SingletonsAreEqualOnlyToThemselves) {
    pmr::memory_resource* nd = pmr::new_delete_resource();
    pmr::memory_resource* null = pmr::null_memory_resource();
    ASSERT_NE(nd, nullptr);
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(nd, pmr::new_delete_resource());
    EXPECT_TRUE(nd->do_is_equal(*nd));
    EXPECT_TRUE(null->do_is_equal(*null));
    EXPECT_FALSE(nd->do_is_equal(*null));
    EXPECT_FALSE(null->do_is_equal(*nd));
    // A resource of an unrelated type must compare unequal too, not just the other singleton.
    recording_resource other;
    EXPECT_FALSE(nd->do_is_equal(other));
}

TEST(GlobalResources, NewDeleteServesEveryAlignment) {
    pmr::memory_resource* nd = pmr::new_delete_resource();
    // The range runs from no alignment need at all to 4096, and 100 bytes is a multiple of none of
    // the larger values.
    for (std::size_t alignment : {1, 8, 16, 32, 64, 4096}) {
        void* p = nd->do_allocate(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << alignment;
        std::memset(p, 1, 100);
        // Deallocation gets the same size and alignment as the allocation.
        nd->do_deallocate(p, 100, alignment);
    }
}

TEST(GlobalResources, NullResourceAlwaysFails) {
    pmr::memory_resource* null = pmr::null_memory_resource();
    EXPECT_THROW(null->do_allocate(1, 1), std::bad_alloc);
    // Even a request for zero bytes must throw rather than return a pointer.
    EXPECT_THROW(null->do_allocate(0, 16), std::bad_alloc);
    // Passes as long as nothing is thrown.
    null->do_deallocate(nullptr, 0, 1);
}

TEST(DefaultResource, StartsAsNewDeleteAndIsReplacedAtomically) {
    // Relies on no earlier test in the process leaving another default installed.
    EXPECT_EQ(pmr::get_default_resource(), pmr::new_delete_resource());
    recording_resource mine;
    EXPECT_EQ(pmr::set_default_resource(&mine), pmr::new_delete_resource());
    EXPECT_EQ(pmr::get_default_resource(), &mine);
    // Setting null brings back the new-delete resource, and the call still returns the one it
    // replaced.
    EXPECT_EQ(pmr::set_default_resource(nullptr), &mine);
    EXPECT_EQ(pmr::get_default_resource(), pmr::new_delete_resource());

    // Concurrent swaps: every reader sees one of the installed values.
    recording_resource other;
    std::thread writer([&] {
        for (int i = 0; i < 10000; ++i) pmr::set_default_resource(i % 2 ? &mine : &other);
    });
    for (int i = 0; i < 10000; ++i) {
        pmr::memory_resource* r = pmr::get_default_resource();
        // The new-delete resource is allowed because the reader may run before the writer's first
        // swap.
        ASSERT_TRUE(r == &mine || r == &other || r == pmr::new_delete_resource());
    }
    // The writer must be done before the reset. Its last pass, i = 9999, installs mine, a local
    // that dies with this test, so the default may not stay there.
    writer.join();
    pmr::set_default_resource(nullptr);
}

TEST(ContainerExceptions, MessagesAndTypes) {
    try {
        // Caught through the library's base class, which checks the inheritance as well as the
        // text.
        throw bad_alloc();
    } catch (exception const& e) {
        EXPECT_STREQ(e.what(), "quelm::container::bad_alloc thrown");
    }
    EXPECT_STREQ(exception().what(), "unknown quelm::container exception");
    EXPECT_STREQ(exception("custom").what(), "custom");
    // Binding to the const reference keeps the temporary alive, and what() is reached through
    // std::exception.
    std::exception const& base = bad_alloc();
    EXPECT_STREQ(base.what(), "quelm::container::bad_alloc thrown");
}
