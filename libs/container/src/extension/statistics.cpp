// Heap walks for the usage figures, trimming and the tunable parameters.

#include <quelm/container/dlmalloc.hpp>

#include "heap/heap_state.hpp"

namespace quelm::container {

using namespace detail;

namespace {

// Running total of a heap walk, both members starting at zero, so a heap without free chunks
// reports 0 and 0.
struct free_space {
    std::size_t bytes = 0;
    std::size_t chunks = 0;
};

// Free chunks of every segment, not counting the top. The caller holds the lock.
free_space walk_free_chunks() noexcept {
    free_space found;
    for (segment_record* s = &global_heap.segment; s; s = s->next) {
        char* end = s->base + s->size;
        // Stops at the top, a fencepost or the segment's end, whichever comes first. The victim is
        // counted too: it is a free chunk, though it sits in no bin.
        for (chunk* c = first_chunk_at(s->base); bytes(c) >= s->base && bytes(c) < end &&
                                                 c != global_heap.top && c->size_word != fencepost;
             c = next_chunk(c)) {
            if (!has_current_in_use(c)) {
                found.bytes += size_of(c);
                ++found.chunks;
            }
        }
    }
    return found;
}

std::size_t footprint() noexcept {
    return global_heap.footprint.load(std::memory_order_relaxed);
}

}  // namespace

std::size_t dlmalloc_allocated_memory() noexcept {
    // Must precede the guard, which reads the lock flag that init_allocator_params sets.
    ensure_params();
    heap_guard guard(global_heap);
    if (!global_heap.top) return 0;
    free_space free = walk_free_chunks();
    // Footprint 65536, top 40000 and two free chunks of 1008 bytes together give unused 41088,
    // in_use 24448 and a result of 24448 - 160 = 24288.
    std::size_t unused = global_heap.top_size + top_foot + free.bytes;
    std::size_t in_use = footprint() > unused ? footprint() - unused : 0;
    // 80 bytes of bookkeeping per free chunk; never wraps below zero.
    std::size_t bookkeeping = top_foot * free.chunks;
    return in_use > bookkeeping ? in_use - bookkeeping : 0;
}

allocator_stats dlmalloc_malloc_stats() noexcept {
    ensure_params();
    heap_guard guard(global_heap);
    if (!global_heap.top) return {0, 0, 0};
    free_space free = walk_free_chunks();
    return {global_heap.peak_footprint.load(std::memory_order_relaxed), footprint(),
            footprint() - (global_heap.top_size + top_foot) - free.bytes};
}

bool dlmalloc_trim(std::size_t pad) noexcept {
    ensure_params();
    return heap_trim(pad);
}

int dlmalloc_mallopt(int parameter, int value) noexcept {
    // Runs first so that a later first-time setup cannot replace the value stored here with its
    // default.
    ensure_params();
    // Sign extension turns -1 into 2^64 - 1, the largest possible threshold.
    auto v = static_cast<std::size_t>(static_cast<std::int64_t>(value));
    switch (parameter) {
        case -1:
            params.trim_threshold = v;
            return 1;
        case -2:
            // With 4096-byte pages 65536 passes, but 6144 fails because 6144 & 6143 is 4096. Zero
            // and negative values are refused too.
            if (v < params.page_size || (v & (v - 1)) != 0) return 0;
            params.granularity = v;
            return 1;
        case -3:
            params.direct_map_threshold = v;
            return 1;
        default:
            return 0;
    }
}

}  // namespace quelm::container
