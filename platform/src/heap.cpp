/*
 * Serves one process heap from the C allocator; its handle is the address of a static char, so
 * that the other calls can recognise it by comparing pointers.
 */
#include <cstdlib>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/heap.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {
char process_heap;
}

HANDLE GetProcessHeap() noexcept {
    return &process_heap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) noexcept {
    if (DWORD e = detail::injected_failure("HeapAlloc")) return (detail::fail(e), nullptr);
    if (heap != &process_heap) return (detail::fail(ERROR_INVALID_HANDLE), nullptr);
    // A zero-byte request may make malloc return null, which would read as failure here.
    if (bytes == 0) bytes = 1;
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!block) detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) noexcept {
    if (heap != &process_heap) return detail::fail(ERROR_INVALID_HANDLE);
    std::free(block);
    return TRUE;
}

}  // namespace quelm::win32
