#pragma once

// polymorphic_allocator<T>: a standard allocator that draws from a
// memory_resource, so that standard containers run on any resource:
//
//   pmr::unsynchronized_pool_resource pool;
//   std::vector<int, pmr::polymorphic_allocator<int>> v(&pool);
//
// The allocator does not own its resource, which must outlive every block it
// handed out. Copies share the resource, but a container's copy draws from
// the default resource, as with the standard's twin; elements are built
// without the allocator being passed on to them.

#include <cstddef>
#include <limits>
#include <new>

#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/memory_resource.hpp>

namespace quelm::container::pmr {

template <class T>
class polymorphic_allocator {
public:
    using value_type = T;

    // The default resource of the moment.
    polymorphic_allocator() noexcept : m_resource(get_default_resource()) {}
    // `r` must not be null.
    polymorphic_allocator(memory_resource* r) noexcept : m_resource(r) {}
    polymorphic_allocator(polymorphic_allocator const&) = default;
    template <class U>
    polymorphic_allocator(polymorphic_allocator<U> const& other) noexcept
        : m_resource(other.resource()) {}
    polymorphic_allocator& operator=(polymorphic_allocator const&) = delete;

    // Room for n objects of T, aligned for T; std::bad_array_new_length when
    // n * sizeof(T) cannot be represented, else what the resource throws.
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(m_resource->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        m_resource->deallocate(p, n * sizeof(T), alignof(T));
    }

    polymorphic_allocator select_on_container_copy_construction() const noexcept {
        return polymorphic_allocator();
    }

    memory_resource* resource() const noexcept { return m_resource; }

private:
    memory_resource* m_resource;
};

template <class T, class U>
bool operator==(polymorphic_allocator<T> const& a, polymorphic_allocator<U> const& b) noexcept {
    return *a.resource() == *b.resource();
}
template <class T, class U>
bool operator!=(polymorphic_allocator<T> const& a, polymorphic_allocator<U> const& b) noexcept {
    return !(a == b);
}

}  // namespace quelm::container::pmr
