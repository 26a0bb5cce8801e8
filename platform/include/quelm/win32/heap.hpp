#pragma once

// The process heap: memory apart from the replaceable C++ free store.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

QUELM_PLATFORM_DECL HANDLE GetProcessHeap() noexcept;
// Null when out of memory (the heap is never told to raise exceptions).
// HEAP_ZERO_MEMORY zeroes the block. A size of 0 gives a unique block.
QUELM_PLATFORM_DECL LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) noexcept;
// Freeing null succeeds and does nothing.
QUELM_PLATFORM_DECL BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) noexcept;

}  // namespace quelm::win32
