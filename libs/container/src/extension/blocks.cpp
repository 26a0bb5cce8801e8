// The plain block functions of the extension interface and the spin-lock
// objects.

#include <new>

#include <quelm/container/dlmalloc.hpp>

#include "extension/in_use_counter.hpp"
#include "heap/heap_state.hpp"

namespace quelm::container {

using namespace detail;

namespace detail {
// Exposes the heap as plain allocate, free, query and lock functions. dlmalloc_malloc,
// dlmalloc_memalign and dlmalloc_free take the heap lock, call the unlocked heap routines and keep
// in_use_counter in step, while dlmalloc_alloc and dlmalloc_allocation_command forward to
// allocation_command_impl, which locks and counts for itself. The footprint and in-use queries
// read atomics without the lock, so with other threads running they give only a momentary value.
std::atomic<std::size_t> in_use_counter;
}

namespace {

std::atomic<std::uint32_t>& lock_word(void* lock) noexcept {
    return *static_cast<std::atomic<std::uint32_t>*>(lock);
}

}  // namespace

// The header of a block the caller owns is read without the lock; another
// thread may be flipping its previous-in-use bit under the lock, which never
// changes the size read here.
__attribute__((no_sanitize("thread"))) std::size_t dlmalloc_size(const void* p) noexcept {
    return usable_size(chunk_of(p));
}

__attribute__((no_sanitize("thread"))) std::size_t dlmalloc_chunksize(const void* p) noexcept {
    return size_of(chunk_of(p));
}

// Counts the size of the whole chunk, not n, because dlmalloc_free can read only the chunk size
// back from the header and must subtract the same amount.
void* dlmalloc_malloc(std::size_t n) noexcept {
    ensure_params();
    heap_guard guard(global_heap);
    void* p = heap_malloc_unlocked(n);
    if (p) count_in_use(size_of(chunk_of(p)));
    return p;
}

// Runs the allocation command with one-byte objects and no block to reuse: it tries `preferred`
// bytes, then `min`. On failure the result is null and *received is 0.
void* dlmalloc_alloc(std::size_t min, std::size_t preferred, std::size_t* received) noexcept {
    return allocation_command_impl(cmd_allocate_new, 1, 1, min, preferred, received, nullptr).block;
}

void* dlmalloc_memalign(std::size_t n, std::size_t alignment) noexcept {
    ensure_params();
    heap_guard guard(global_heap);
    void* p = alignment <= chunk_alignment ? heap_malloc_unlocked(n)
                                           : heap_memalign_unlocked(alignment, n);
    if (p) count_in_use(size_of(chunk_of(p)));
    return p;
}

void dlmalloc_free(void* p) noexcept {
    heap_guard guard(global_heap);
    if (!p) return;
    // The size must be read before the free, after which the header no longer belongs to this
    // block.
    count_given_back(size_of(chunk_of(p)));
    heap_free_unlocked(p);
}

allocation_command_result dlmalloc_allocation_command(unsigned command, std::size_t object_size,
                                                      std::size_t alignment, std::size_t limit,
                                                      std::size_t preferred, std::size_t* received,
                                                      void* reuse) noexcept {
    return allocation_command_impl(command, object_size, alignment, limit, preferred, received,
                                   reuse);
}

std::size_t dlmalloc_footprint() noexcept {
    return global_heap.footprint.load(std::memory_order_relaxed);
}

std::size_t dlmalloc_in_use_memory() noexcept {
    return in_use_counter.load(std::memory_order_relaxed);
}

bool dlmalloc_all_deallocated() noexcept {
    return in_use_counter.load(std::memory_order_relaxed) == 0;
}

int dlmalloc_malloc_check() noexcept {
    ensure_params();
    return 1;
}

void* dlmalloc_sync_create() noexcept {
    ensure_params();
    std::size_t received;
    // Four bytes hold the 32-bit lock word. The block counts as memory in use, so
    // dlmalloc_all_deallocated() stays false until the lock is destroyed.
    void* p = allocation_command_impl(cmd_allocate_new, 1, 1, 4, 4, &received, nullptr).block;
    if (p) new (p) std::atomic<std::uint32_t>(0);
    return p;
}

void dlmalloc_sync_destroy(void* lock) noexcept {
    if (lock) dlmalloc_free(lock);
}

bool dlmalloc_sync_lock(void* lock) noexcept {
    spin_acquire(lock_word(lock));
    return true;
}

void dlmalloc_sync_unlock(void* lock) noexcept {
    spin_release(lock_word(lock));
}

bool dlmalloc_global_sync_lock() noexcept {
    ensure_params();
    spin_acquire(params_lock);
    return true;
}

void dlmalloc_global_sync_unlock() noexcept {
    spin_release(params_lock);
}

}  // namespace quelm::container
