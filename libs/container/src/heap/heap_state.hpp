#pragma once

// The process heap's state and its internal operations. Everything here works
// on `global_heap`; heap fields are plain data guarded by `heap_lock`, except
// the words that are read without it (footprint, flags), which are atomics.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "heap/chunk.hpp"

namespace quelm::container::detail {

inline constexpr std::uint32_t heap_flag_direct_map = 1;
inline constexpr std::uint32_t heap_flag_lock = 2;
inline constexpr std::uint32_t heap_flag_noncontiguous = 4;

inline constexpr std::uint32_t segment_from_virtual_alloc = 1;

struct segment_record {
    char* base;
    std::size_t size;
    segment_record* next;
    std::uint32_t flags;
};
static_assert(sizeof(segment_record) <= segment_record_chunk - chunk_header);

struct heap_state {
    std::uint32_t small_bits;
    std::uint32_t tree_bits;
    std::size_t victim_size;
    std::size_t top_size;
    char* lowest_address;
    chunk* victim;
    chunk* top;
    std::size_t trim_trigger;
    std::size_t release_countdown;
    std::size_t check_value;
    // Bin i's head is a pseudo-chunk at word 2i: its forward and backward words
    // are words 2i + 2 and 2i + 3, overlapping the next head's header.
    chunk* small_lists[2 * small_bin_count + 2];
    tree_chunk* tree_roots[tree_bin_count];
    std::atomic<std::size_t> footprint;
    std::atomic<std::size_t> peak_footprint;
    std::atomic<std::uint32_t> flags;
    std::atomic<std::uint32_t> lock;
    segment_record segment;
};

struct allocator_params {
    std::atomic<std::uint64_t> check_value;  // non-zero once set
    std::size_t page_size;
    std::size_t granularity;
    std::size_t direct_map_threshold;
    std::size_t trim_threshold;
    std::uint32_t default_flags;
};

extern heap_state global_heap;
extern allocator_params params;
extern std::atomic<std::uint32_t> params_lock;

// Spin lock over a 32-bit word: 0 free, 1 taken. No yield or back-off.
inline void spin_acquire(std::atomic<std::uint32_t>& word) noexcept {
    while (word.exchange(1, std::memory_order_acquire) != 0) {
        while (word.load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
    }
}

inline void spin_release(std::atomic<std::uint32_t>& word) noexcept {
    word.store(0, std::memory_order_release);
}

void init_allocator_params() noexcept;
inline void ensure_params() noexcept {
    if (params.check_value.load(std::memory_order_acquire) == 0) init_allocator_params();
}

// Holds heap_lock for a scope when the heap's lock flag is set.
class heap_guard {
public:
    explicit heap_guard(heap_state& h) noexcept
        : lock_(h.flags.load(std::memory_order_relaxed) & heap_flag_lock ? &h.lock : nullptr) {
        if (lock_) spin_acquire(*lock_);
    }
    ~heap_guard() {
        if (lock_) spin_release(*lock_);
    }
    heap_guard(heap_guard const&) = delete;
    heap_guard& operator=(heap_guard const&) = delete;

private:
    std::atomic<std::uint32_t>* lock_;
};

[[noreturn]] void heap_corrupted() noexcept;

inline bool at_or_above_lowest(void const* p) noexcept {
    return bytes(p) >= global_heap.lowest_address;
}
inline chunk* small_head(std::uint32_t i) noexcept {
    return reinterpret_cast<chunk*>(&global_heap.small_lists[2 * i]);
}

// Allocation and freeing; the unlocked forms expect the caller to hold the lock.
void* heap_malloc(heap_state& h, std::size_t bytes) noexcept;
void* heap_malloc_unlocked(std::size_t bytes) noexcept;
void heap_free_unlocked(void* p) noexcept;
void* heap_memalign(heap_state& h, std::size_t alignment, std::size_t bytes) noexcept;
void* heap_memalign_unlocked(std::size_t alignment, std::size_t bytes) noexcept;
void return_chunk(chunk* c, std::size_t s) noexcept;
// Cuts nb bytes (below top_size) from the front of the top.
void* from_top(std::size_t nb) noexcept;

// Bins: the tree bins in heap/bins.cpp, the small bins and the calls that
// choose between them in heap/small_bins.hpp.
void insert_tree(tree_chunk* c, std::size_t s) noexcept;
void unlink_tree(tree_chunk* c) noexcept;

// System memory (heap/system.cpp).
void* grow_heap_from_system(std::size_t nb) noexcept;
void set_up_top(chunk* start, std::size_t size) noexcept;
bool trim_top(std::size_t pad) noexcept;
bool heap_trim(std::size_t pad) noexcept;
std::size_t release_empty_segments() noexcept;
bool release_region(char* address, std::size_t length) noexcept;
segment_record* segment_holding(void const* p) noexcept;
void add_footprint(std::size_t n) noexcept;
void subtract_footprint(std::size_t n) noexcept;

}  // namespace quelm::container::detail
