#pragma once

// A global operator new that fails on request, and a count of live blocks,
// for tests that walk every allocation failure point. Include it in exactly
// one source file of a test binary: it replaces the binary's operator new.
//
//   failing_new::allocations_until_failure = n;  // the (n+1)-th allocation throws
//   ... failing_new::live_blocks ...              // blocks not yet freed

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <new>

namespace failing_new {

inline long live_blocks = 0;
inline long allocations_until_failure = -1;  // -1: never fail

}  // namespace failing_new

void* operator new(std::size_t size) {
    if (failing_new::allocations_until_failure == 0) throw std::bad_alloc();
    if (failing_new::allocations_until_failure > 0) --failing_new::allocations_until_failure;
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    ++failing_new::live_blocks;
    return block;
}

void operator delete(void* block) noexcept {
    if (!block) return;
    --failing_new::live_blocks;
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
