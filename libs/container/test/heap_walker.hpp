#pragma once

// Test-only: checks every invariant of the process heap and reports the first
// one broken ("" when the heap is sound). The caller must not run heap
// operations concurrently.

#include <cstddef>
#include <string>

namespace quelm::container::testing {

std::string check_heap();

// Bytes in directly mapped chunks, as the walker cannot find them itself:
// the caller passes what it knows it holds.
std::string check_heap_footprint(std::size_t mapped_bytes);

}  // namespace quelm::container::testing
