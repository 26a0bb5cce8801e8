#pragma once

// The runtime's aligned heap blocks.

#include <cstddef>

#include <quelm/win32/config.hpp>

namespace quelm::win32 {

// A block of `size` bytes whose address is a multiple of `alignment` (a power
// of two; smaller values than a pointer are raised to one). Returns null and
// sets errno to EINVAL for an alignment that is not a power of two, or to
// ENOMEM when memory runs out. Free it with _aligned_free only.
QUELM_PLATFORM_DECL void* _aligned_malloc(std::size_t size, std::size_t alignment) noexcept;

// Frees a block of _aligned_malloc; null does nothing.
QUELM_PLATFORM_DECL void _aligned_free(void* block) noexcept;

}  // namespace quelm::win32
