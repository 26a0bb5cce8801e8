#pragma once

// The polymorphic memory resource: the abstract base of every resource.

#include <cstddef>

#include <quelm/container/config.hpp>

namespace quelm::container::pmr {

class QUELM_CONTAINER_DECL memory_resource {
public:
    virtual ~memory_resource() = default;

    // `alignment` must be a power of two. A block goes back to the resource it
    // came from, with the same size and alignment. do_is_equal is true when
    // blocks of one resource may be given back to the other.
    virtual void* do_allocate(std::size_t bytes, std::size_t alignment) = 0;
    virtual void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) = 0;
    virtual bool do_is_equal(memory_resource const& other) const noexcept = 0;
};

}  // namespace quelm::container::pmr
