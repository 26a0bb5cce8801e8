/*
 * Allocates and frees aligned blocks through posix_memalign, reporting failures as null with errno
 * set.
 */
#include <cerrno>
#include <cstdlib>

#include <quelm/win32/aligned_memory.hpp>

#include "failure.hpp"

namespace quelm::win32 {

void* _aligned_malloc(std::size_t size, std::size_t alignment) noexcept {
    // A runtime call: an injected failure stands for running out of memory.
    if (detail::injected_failure("_aligned_malloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    // posix_memalign refuses alignments below pointer size, so 1, 2 and 4 are raised to 8 on a
    // 64-bit platform.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* block = nullptr;
    int error = ::posix_memalign(&block, alignment, size == 0 ? 1 : size);
    if (error != 0) {
        // posix_memalign returns its error code instead of setting errno.
        errno = error;
        return nullptr;
    }
    return block;
}

void _aligned_free(void* block) noexcept {
    std::free(block);
}

}  // namespace quelm::win32
