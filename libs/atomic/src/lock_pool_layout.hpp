#pragma once

// The pool's records. Internal; the tests read them to check the invariants.

#include <cstddef>
#include <cstdint>

#include "pool_sync.hpp"

namespace quelm::atomics::detail::lock_pool {

inline constexpr std::size_t entry_count = 256;

// The condition one waited-on address sleeps on, shared by its waiters.
struct wait_state {
    std::uint64_t count;  // waiters holding it
    std::uint64_t index;  // its position in the list's states
    pool_condition cv;
};

// One block of (capacity + 1) x 16 bytes: this header, then `capacity`
// addresses, then `capacity` state pointers. The first `size` addresses are
// the distinct addresses waited on under the entry, state i belonging to
// address i. Addresses from `size` on are null; states from `size` on are
// cached for reuse up to the first null. The capacity is even (2, 4, 8, ...),
// so an address search may read one slot past an odd `size`.
struct wait_state_list {
    std::uint64_t size;
    std::uint64_t capacity;

    void const volatile** addrs() noexcept {
        return reinterpret_cast<void const volatile**>(this + 1);
    }
    wait_state** states() noexcept {
        return reinterpret_cast<wait_state**>(reinterpret_cast<unsigned char*>(this + 1) +
                                              capacity * sizeof(void*));
    }
};
static_assert(sizeof(wait_state_list) == 16);

// An entry on its own cache line, so that two locks never share one.
struct alignas(64) lock_pool_entry {
    pool_lock lock;
    wait_state_list* list;    // null until the first waiter
    unsigned char destroyed;  // set by the exit cleanup
};
static_assert(sizeof(lock_pool_entry) == 64);

}  // namespace quelm::atomics::detail::lock_pool
