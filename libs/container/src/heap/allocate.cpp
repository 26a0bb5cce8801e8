// Allocation, freeing and aligned allocation inside the heap's segments.

#include "heap/heap_state.hpp"
#include "heap/small_bins.hpp"

namespace quelm::container::detail {

namespace {

heap_state& h = global_heap;

// Undefined for zero, so callers test their mask first.
inline std::uint32_t lowest_bit_index(std::uint32_t bits) noexcept {
    return static_cast<std::uint32_t>(__builtin_ctz(bits));
}

// Hands out the front nb bytes of free chunk c of size s; a remainder of a
// whole chunk or more becomes the victim, a smaller one goes with the block.
void* split_to_victim(chunk* c, std::size_t s, std::size_t nb) noexcept {
    std::size_t rest = s - nb;
    // For nb 48, a chunk of 64 leaves 16 and is handed out whole, while one of 96 leaves a victim
    // of 48.
    if (rest < min_chunk) {
        set_in_use_after_in_use(c, s);
    } else {
        // The previous-in-use bit can be set outright: release_chunk merges free neighbours, so
        // the chunk before a free one is in use.
        c->size_word = nb | flag_bits;
        chunk* r = chunk_at(c, nb);
        set_free(r, rest);
        replace_victim(r, rest);
    }
    return user_pointer(c);
}

// Smallest chunk of the lowest non-empty tree bin, for a small request.
void* tree_malloc_small(std::size_t nb) noexcept {
    std::uint32_t i = lowest_bit_index(h.tree_bits);
    tree_chunk* best = h.tree_roots[i];
    tree_chunk* t = best;
    // Cannot wrap: tree chunks have at least 256 bytes and a small request needs at most 240.
    std::size_t best_rest = size_of(reinterpret_cast<chunk*>(t)) - nb;
    // Left subtrees hold the sizes with a 0 in the branching bit, so the smallest size lies on the
    // path that goes right only where there is no left child.
    while ((t = t->child[0] ? t->child[0] : t->child[1]) != nullptr) {
        std::size_t rest = size_of(reinterpret_cast<chunk*>(t)) - nb;
        if (rest < best_rest) {
            best_rest = rest;
            best = t;
        }
    }
    if (!at_or_above_lowest(best)) heap_corrupted();
    unlink_tree(best);
    return split_to_victim(reinterpret_cast<chunk*>(best), best_rest + nb, nb);
}

// Best fit in the trees for a large request; null when the victim fits better.
void* tree_malloc_large(std::size_t nb) noexcept {
    tree_chunk* best = nullptr;
    // A chunk that is too small wraps to a rest of at least 2^64 - nb and so never wins. For nb
    // 544, a chunk of 528 gives 2^64 - 16 and loses, while one of 560 gives 16.
    std::size_t best_rest = std::size_t{0} - nb;  // any fit is better
    std::uint32_t i = tree_index(nb);
    tree_chunk* t = h.tree_roots[i];
    if (t) {
        // Moves the first branching bit of this bin to bit 63. For nb 544 the bin is 2 and the
        // shift 56, so bits 7, 6 and 5 steer the descent left, left, right.
        std::size_t key = nb << tree_key_shift(i);
        tree_chunk* untaken_right = nullptr;  // deepest right subtree not followed
        for (;;) {
            std::size_t rest = size_of(reinterpret_cast<chunk*>(t)) - nb;
            if (rest < best_rest) {
                best = t;
                best_rest = rest;
                if (rest == 0) break;
            }
            tree_chunk* right = t->child[1];
            t = t->child[key >> 63];
            if (right && right != t) untaken_right = right;
            if (!t) {
                // The path for nb has ended. The sizes in this subtree all exceed nb, and the
                // deepest such subtree holds the smallest of them.
                t = untaken_right;
                break;
            }
            key <<= 1;
        }
    }
    if (!t && !best) {
        // Clears bins 0 to i; for i = 2 the mask is 7. For i = 31 the shift yields 0, the mask
        // covers all bins and none remains. Any chunk in a higher bin fits, and the lowest such
        // bin has the smallest.
        std::uint32_t above = h.tree_bits & ~((2u << i) - 1);
        if (above) t = h.tree_roots[lowest_bit_index(above)];
    }
    while (t) {
        std::size_t rest = size_of(reinterpret_cast<chunk*>(t)) - nb;
        if (rest < best_rest) {
            best_rest = rest;
            best = t;
        }
        t = t->child[0] ? t->child[0] : t->child[1];
    }
    // When the victim is smaller than nb the subtraction wraps to a huge value, so the tree chunk
    // wins. On a tie the victim is used.
    if (!best || best_rest >= h.victim_size - nb) return nullptr;
    if (!at_or_above_lowest(best)) heap_corrupted();
    chunk* c = reinterpret_cast<chunk*>(best);
    unlink_tree(best);
    if (best_rest < min_chunk) {
        set_in_use_after_in_use(c, best_rest + nb);
    } else {
        c->size_word = nb | flag_bits;
        chunk* r = chunk_at(c, nb);
        set_free(r, best_rest);
        bin_chunk(r, best_rest);
    }
    return user_pointer(c);
}

void* from_victim(std::size_t nb) noexcept {
    chunk* c = h.victim;
    std::size_t rest = h.victim_size - nb;
    // A victim of 112 serves nb 80 and lives on with 32 bytes; for nb 96 the 16 left over are too
    // few for a chunk, so all 112 go out.
    if (rest >= min_chunk) {
        chunk* r = chunk_at(c, nb);
        h.victim = r;
        h.victim_size = rest;
        set_free(r, rest);
        c->size_word = nb | flag_bits;
    } else {
        std::size_t whole = h.victim_size;
        h.victim = nullptr;
        h.victim_size = 0;
        set_in_use_after_in_use(c, whole);
    }
    return user_pointer(c);
}

// The free chunk [c, c + s) has free or in-use neighbours; merge, bin and
// optionally trim. `freeing` distinguishes a user free from return_chunk.
// Inlined into both callers so that `freeing` folds away and the free path
// pays no second call.
__attribute__((always_inline)) inline void release_chunk(chunk* c, std::size_t s, bool freeing) noexcept {
    chunk* next = chunk_at(c, s);
    if (!has_previous_in_use(c)) {
        std::size_t previous = c->previous_size;
        // A mapped chunk has neither flag, so it lands in this branch. Its previous_size is the
        // distance back to the start of its region.
        if (is_mapped(c)) {
            std::size_t length = previous + s + mapped_tail;
            if (release_region(bytes(c) - previous, length)) subtract_footprint(length);
            return;
        }
        chunk* before = chunk_below(c, previous);
        if (!at_or_above_lowest(before)) heap_corrupted();
        s += previous;
        c = before;
        // The victim is in no bin, so it must not be unbinned. If the chunk behind is in use,
        // growing the victim is all that remains to do.
        if (c != h.victim) {
            unbin_chunk(c, previous);
        } else if ((next->size_word & flag_bits) == flag_bits) {
            h.victim_size = s;
            next->size_word &= ~previous_in_use;
            set_free(c, s);
            return;
        }
    }
    // A user free also requires that the chunk behind still records this one as in use; a cleared
    // bit means it was already free.
    if (freeing ? (next <= c || !has_previous_in_use(next)) : !at_or_above_lowest(next))
        heap_corrupted();
    if (!has_current_in_use(next)) {
        if (next == h.top) {
            h.top_size += s;
            h.top = c;
            c->size_word = h.top_size | previous_in_use;
            // The backward merge may have drawn the victim into the top; left set, it would hand
            // out the same memory twice.
            if (c == h.victim) {
                h.victim = nullptr;
                h.victim_size = 0;
            }
            if (freeing && h.top_size > h.trim_trigger) trim_top(0);
            return;
        }
        if (next == h.victim) {
            h.victim_size += s;
            h.victim = c;
            set_free(c, h.victim_size);
            return;
        }
        std::size_t next_size = size_of(next);
        s += next_size;
        unbin_chunk(next, next_size);
        set_free(c, s);
        if (c == h.victim) {
            h.victim_size = s;
            return;
        }
    } else {
        // Tells the chunk behind that its previous_size is now valid and that it may merge
        // backwards.
        next->size_word &= ~previous_in_use;
        set_free(c, s);
        if (c == h.victim) {
            h.victim_size = s;
            return;
        }
    }
    if (is_small(s)) {
        insert_small(c, s);
    } else {
        insert_tree(reinterpret_cast<tree_chunk*>(c), s);
        if (freeing && --h.release_countdown == 0) release_empty_segments();
    }
}

}  // namespace

void* from_top(std::size_t nb) noexcept {
    chunk* c = h.top;
    h.top_size -= nb;
    h.top = chunk_at(c, nb);
    h.top->size_word = h.top_size | previous_in_use;
    c->size_word = nb | flag_bits;
    return user_pointer(c);
}

// Tries the exact small bin, then the victim if it fits, larger small bins, the trees, the top and
// finally the system. A large request tries the trees first, then the victim, the top and the
// system.
void* heap_malloc_unlocked(std::size_t n) noexcept {
    std::size_t nb;
    if (n <= small_request_limit) {
        nb = request_size(n);
        std::uint32_t i = small_index(nb);
        std::uint32_t bits = h.small_bits >> i;
        if (bits & 3u) {
            i += ~bits & 1u;  // odd bins never hold chunks, but look anyway
            chunk* head = small_head(i);
            chunk* c = head->forward;
            if (!at_or_above_lowest(c)) heap_corrupted();
            unlink_first_small(head, c, i);
            set_in_use_after_in_use(c, static_cast<std::size_t>(i) << 3);
            return user_pointer(c);
        }
        if (nb > h.victim_size) {
            if (bits != 0) {
                // Bits are relative to i. A request of 100 needs 112 bytes, bin 14; if bin 18 is
                // the next filled one, its 144-byte chunk is split and leaves 32.
                std::uint32_t j = i + lowest_bit_index(bits & ~1u);
                chunk* head = small_head(j);
                chunk* c = head->forward;
                if (!at_or_above_lowest(c)) heap_corrupted();
                unlink_first_small(head, c, j);
                return split_to_victim(c, static_cast<std::size_t>(j) << 3, nb);
            }
            if (h.tree_bits != 0) return tree_malloc_small(nb);
        }
    } else if (n >= largest_request) {
        // Near 2^64 request_size would wrap to a small value; this one exceeds what the victim or
        // top can hold.
        nb = max_size_value;
    } else {
        nb = request_size(n);
        if (h.tree_bits != 0)
            if (void* p = tree_malloc_large(nb)) return p;
    }
    if (nb <= h.victim_size) return from_victim(nb);
    // Strictly less, so that the top keeps a header of its own.
    if (nb < h.top_size) return from_top(nb);
    return grow_heap_from_system(nb);
}

// The heap argument only supplies the lock; the work is done on global_heap.
void* heap_malloc(heap_state& heap, std::size_t n) noexcept {
    ensure_params();
    heap_guard guard(heap);
    return heap_malloc_unlocked(n);
}

void heap_free_unlocked(void* p) noexcept {
    if (!p) return;
    chunk* c = chunk_of(p);
    if (!at_or_above_lowest(c) || !is_in_use(c)) heap_corrupted();
    release_chunk(c, size_of(c), true);
}

void return_chunk(chunk* c, std::size_t s) noexcept {
    release_chunk(c, s, false);
}

void* heap_memalign_unlocked(std::size_t alignment, std::size_t n) noexcept {
    if (alignment < min_chunk) alignment = min_chunk;
    if (alignment & (alignment - 1)) {
        if (alignment > (max_size_value >> 1) + 1) return nullptr;  // no power of two above it
        std::size_t a = min_chunk;
        while (a < alignment) a <<= 1;
        alignment = a;
    }
    if (alignment >= largest_request || n >= largest_request - alignment) return nullptr;
    std::size_t nb = request_size(n);
    // The extra room covers the worst lead, alignment + 16. For alignment 64 and n 100, nb is 112
    // and the chunk gets 208 bytes.
    void* m = heap_malloc_unlocked(nb + alignment + min_chunk - in_use_overhead);
    if (!m) return nullptr;
    chunk* c = chunk_of(m);
    if (reinterpret_cast<std::uintptr_t>(m) % alignment != 0) {
        auto aligned = (reinterpret_cast<std::uintptr_t>(m) + alignment - 1) & ~(alignment - 1);
        chunk* start = chunk_of(reinterpret_cast<void*>(aligned));
        // A lead below 32 bytes cannot be a chunk, so the start moves up by one alignment, which
        // is at least 32: a lead of 16 becomes 80.
        if (static_cast<std::size_t>(bytes(start) - bytes(c)) < min_chunk)
            start = chunk_at(start, alignment);
        std::size_t lead = static_cast<std::size_t>(bytes(start) - bytes(c));
        std::size_t rest = size_of(c) - lead;
        if (is_mapped(c)) {
            // Keeps the distance to the region's start right, so that freeing the aligned block
            // releases the whole region.
            start->previous_size = c->previous_size + lead;
            start->size_word = rest;
        } else {
            start->size_word = rest | current_in_use;
            set_in_use(start, rest);
            // Needs the header of start in place, since it sets the previous-in-use bit there;
            // return_chunk clears that bit again once the lead is free.
            set_in_use(c, lead);
            return_chunk(c, lead);
        }
        c = start;
    }
    if (!is_mapped(c)) {
        std::size_t size = size_of(c);
        if (size > nb + min_chunk) {
            chunk* tail = chunk_at(c, nb);
            set_in_use(c, nb);
            // Must follow set_in_use on c, which ORs a bit into whatever bytes lay here.
            tail->size_word = previous_in_use;  // set_in_use keeps this bit
            set_in_use(tail, size - nb);
            return_chunk(tail, size - nb);
        }
    }
    return user_pointer(c);
}

void* heap_memalign(heap_state& heap, std::size_t alignment, std::size_t n) noexcept {
    ensure_params();
    heap_guard guard(heap);
    return heap_memalign_unlocked(alignment, n);
}

}  // namespace quelm::container::detail
