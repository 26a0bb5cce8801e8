#pragma once

// The polymorphic memory resource: the abstract base of every resource.

#include <cstddef>

#include <quelm/container/config.hpp>

namespace quelm::container::pmr {

class QUELM_CONTAINER_DECL memory_resource {
public:
    virtual ~memory_resource() = default;

    // The front callers use: each calls the matching do_ operation, with the
    // fundamental alignment when none is given.
    void* allocate(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
        return do_allocate(bytes, alignment);
    }
    void deallocate(void* p, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
        do_deallocate(p, bytes, alignment);
    }
    bool is_equal(memory_resource const& other) const noexcept { return do_is_equal(other); }

    // `alignment` must be a power of two. A block goes back to the resource it
    // came from, with the same size and alignment. do_is_equal is true when
    // blocks of one resource may be given back to the other.
    virtual void* do_allocate(std::size_t bytes, std::size_t alignment) = 0;
    virtual void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) = 0;
    virtual bool do_is_equal(memory_resource const& other) const noexcept = 0;
};

// Two resources are equal when they are one object or say so.
inline bool operator==(memory_resource const& a, memory_resource const& b) noexcept {
    return &a == &b || a.is_equal(b);
}
inline bool operator!=(memory_resource const& a, memory_resource const& b) noexcept {
    return !(a == b);
}

}  // namespace quelm::container::pmr
