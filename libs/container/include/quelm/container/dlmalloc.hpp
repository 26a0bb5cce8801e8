#pragma once

// The process heap of libquelm_container and its extension interface.
//
// The heap is separate from malloc and from operator new: a block from one of
// these functions goes back through one of them. None of them throws; failure
// is a null pointer or false. Detected heap corruption or misuse (freeing a
// block twice or a pointer the heap never gave out) ends the process with
// abort(). Every function may be called from any thread, except
// dlmalloc_mallopt, which must not run while other threads use the heap.

#include <cstddef>

#include <quelm/container/config.hpp>

namespace quelm::container {

// A chain of blocks linked through their first word (a block's first 8 bytes
// hold the next block's address; the last link is null after an allocation).
// An empty chain is {0, nullptr, &first}.
struct quelm_cont_memchain_impl {
    std::size_t block_count;
    void* first;
    void** last_link;  // the last block's link word, or &first when empty
};

struct allocation_command_result {
    void* block;  // null on failure
    int reused;   // 1 when `block` is the given block changed in place
};

struct allocator_stats {
    std::size_t max_system_bytes;  // peak of system_bytes
    std::size_t system_bytes;      // bytes held from the system
    std::size_t in_use_bytes;      // system bytes minus the top chunk and every free chunk
};

// Allocation command bits; other bits are ignored.
inline constexpr unsigned cmd_allocate_new = 0x1;
inline constexpr unsigned cmd_expand_forward = 0x2;
inline constexpr unsigned cmd_expand_backward = 0x4;
inline constexpr unsigned cmd_shrink_in_place = 0x8;
inline constexpr unsigned cmd_try_shrink_in_place = 0x40;

// Usable bytes of a block (its chunk size less 8, less 16 when the block has a
// mapping of its own) and its chunk size. `p` must be a live block.
QUELM_CONTAINER_DECL std::size_t dlmalloc_size(const void* p) noexcept;
QUELM_CONTAINER_DECL std::size_t dlmalloc_chunksize(const void* p) noexcept;

// A block of at least n bytes, 16-byte aligned (n = 0 gives 24 usable bytes).
// Requests of 256 KiB or more get a mapping of their own once the heap has
// memory. Null when n >= 2^64 - 128 or memory runs out.
QUELM_CONTAINER_DECL void* dlmalloc_malloc(std::size_t n) noexcept;

// A block of `preferred` bytes, or else of `min` bytes; *received gets its
// usable size. Null (and *received 0) when preferred < min or memory runs out.
QUELM_CONTAINER_DECL void* dlmalloc_alloc(std::size_t min, std::size_t preferred,
                                          std::size_t* received) noexcept;

// A block of n bytes whose address is a multiple of `alignment`. Alignments up
// to 16 are always met; larger ones are raised to at least 32 and to a power
// of two.
QUELM_CONTAINER_DECL void* dlmalloc_memalign(std::size_t n, std::size_t alignment) noexcept;

// Gives a block back; null does nothing.
QUELM_CONTAINER_DECL void dlmalloc_free(void* p) noexcept;

// One locked pass that tries, in order: for cmd_shrink_in_place or
// cmd_try_shrink_in_place only dlmalloc_shrink(reuse, preferred, limit, ...)
// (committing for the former); otherwise growing `reuse` in place to
// `preferred` bytes (forward into free space behind it, backward into free
// space before it), a new block of `preferred` and then `limit` bytes
// (cmd_allocate_new, aligned to `alignment` when above 16), and growing in
// place to at least `limit` bytes. *received is set to the usable size of the
// result (0 when preferred < limit, which fails at once). A block grown
// backward starts lower: its old contents stay where they were, for the caller
// to move down; the distance is a whole number of `object_size` objects where
// the object size allows it (object sizes that are powers of two require
// `preferred`/`limit` to be whole numbers of objects: otherwise abort()). A
// new block never replaces `reuse`: the caller copies and frees.
QUELM_CONTAINER_DECL allocation_command_result dlmalloc_allocation_command(
    unsigned command, std::size_t object_size, std::size_t alignment, std::size_t limit,
    std::size_t preferred, std::size_t* received, void* reuse) noexcept;

// Grows p in place to at least `min` and at most about `preferred` bytes;
// true and *received = the usable size on success (also when p already has
// `min` bytes: it is never shrunk). False, and *received untouched, when the
// space behind p is not free or preferred < min.
QUELM_CONTAINER_DECL bool dlmalloc_grow(void* p, std::size_t min, std::size_t preferred,
                                        std::size_t* received) noexcept;

// Shrinks p in place to `size` bytes (at least 23) and gives the rest back;
// with commit 0 only tells whether it could. *received gets the usable size
// the block has (or would have). False when limit < size, the rest would be
// too small to stand alone, or p has a mapping of its own.
QUELM_CONTAINER_DECL bool dlmalloc_shrink(void* p, std::size_t size, std::size_t limit,
                                          std::size_t* received, int commit) noexcept;

// Appends n blocks of `element_size` bytes to the chain, carved from runs of
// `contiguous_elements` blocks (0: as many as fit in 4096 bytes; SIZE_MAX: one
// run) in one locked pass. All or nothing: on failure the chain and the heap
// are as they were.
QUELM_CONTAINER_DECL bool dlmalloc_multialloc_nodes(std::size_t n, std::size_t element_size,
                                                    std::size_t contiguous_elements,
                                                    quelm_cont_memchain_impl* chain) noexcept;

// Appends n blocks of counts[i] * element_size bytes to the chain, carving
// groups of neighbouring arrays from one chunk of up to
// contiguous_elements * element_size bytes (0: 4096 bytes; SIZE_MAX: no
// limit). All or nothing.
QUELM_CONTAINER_DECL bool dlmalloc_multialloc_arrays(std::size_t n, const std::size_t* counts,
                                                     std::size_t element_size,
                                                     std::size_t contiguous_elements,
                                                     quelm_cont_memchain_impl* chain) noexcept;

// Frees every block of the chain; the chain record itself is left as it is.
QUELM_CONTAINER_DECL void dlmalloc_multidealloc(quelm_cont_memchain_impl* chain) noexcept;

// Bytes held from the system.
QUELM_CONTAINER_DECL std::size_t dlmalloc_footprint() noexcept;

// Bytes held from the system less the top chunk and the free chunks, less 80
// bytes of bookkeeping per free chunk; never below 0.
QUELM_CONTAINER_DECL std::size_t dlmalloc_allocated_memory() noexcept;

QUELM_CONTAINER_DECL allocator_stats dlmalloc_malloc_stats() noexcept;

// Chunk bytes of the blocks handed out by these functions and not yet given
// back, and whether that is zero.
QUELM_CONTAINER_DECL std::size_t dlmalloc_in_use_memory() noexcept;
QUELM_CONTAINER_DECL bool dlmalloc_all_deallocated() noexcept;

// Gives free memory at the end of the heap, keeping `pad` bytes, and empty
// segments back to the system; true when anything went back.
QUELM_CONTAINER_DECL bool dlmalloc_trim(std::size_t pad) noexcept;

// -1: trim threshold, -2: growth granularity (a power of two, at least a page),
// -3: direct-mapping threshold. Returns 1 when set, 0 otherwise. Not
// thread-safe.
QUELM_CONTAINER_DECL int dlmalloc_mallopt(int parameter, int value) noexcept;

// Always 1.
QUELM_CONTAINER_DECL int dlmalloc_malloc_check() noexcept;

// Spin-lock objects in the heap: a 32-bit word, 0 free and 1 taken. No yield
// or back-off while waiting. dlmalloc_global_sync_lock takes the heap's
// parameter lock.
QUELM_CONTAINER_DECL void* dlmalloc_sync_create() noexcept;
QUELM_CONTAINER_DECL void dlmalloc_sync_destroy(void* lock) noexcept;
QUELM_CONTAINER_DECL bool dlmalloc_sync_lock(void* lock) noexcept;
QUELM_CONTAINER_DECL void dlmalloc_sync_unlock(void* lock) noexcept;
QUELM_CONTAINER_DECL bool dlmalloc_global_sync_lock() noexcept;
QUELM_CONTAINER_DECL void dlmalloc_global_sync_unlock() noexcept;

}  // namespace quelm::container
