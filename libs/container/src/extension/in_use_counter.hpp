#pragma once

// Chunk bytes handed out through the exported functions and not given back.
// Written only while heap_lock is held (so a plain load and store suffice);
// read without the lock, which is why it is atomic.

#include <atomic>
#include <cstddef>

#include <quelm/container/dlmalloc.hpp>

namespace quelm::container::detail {

extern std::atomic<std::size_t> in_use_counter;

inline void count_in_use(std::size_t n) noexcept {
    in_use_counter.store(in_use_counter.load(std::memory_order_relaxed) + n,
                         std::memory_order_relaxed);
}
inline void count_given_back(std::size_t n) noexcept {
    in_use_counter.store(in_use_counter.load(std::memory_order_relaxed) - n,
                         std::memory_order_relaxed);
}

// The body of dlmalloc_allocation_command.
allocation_command_result allocation_command_impl(unsigned command, std::size_t object_size,
                                                  std::size_t alignment, std::size_t limit,
                                                  std::size_t preferred, std::size_t* received,
                                                  void* reuse) noexcept;

}  // namespace quelm::container::detail
