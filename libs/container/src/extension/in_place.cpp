// Changing a block's size where it lies: growing forward into free space
// behind it, backward into free space before it, shrinking, and the
// allocation command that combines them with a fresh allocation.

#include <initializer_list>

#include <quelm/container/dlmalloc.hpp>

#include "extension/in_use_counter.hpp"
#include "heap/heap_state.hpp"
#include "heap/small_bins.hpp"

namespace quelm::container::detail {

namespace {

// Resizes live blocks without moving their contents, by taking space from or giving space to the
// neighbouring chunks. dlmalloc_grow and allocation_command_impl take the heap lock and go through
// resize_in_place for forward growth; the command can also extend a block downward or allocate a
// new one, and leaves shrinking to dlmalloc_shrink. The helpers in the unnamed namespace expect
// the lock to be held already. They keep top, victim and the bins consistent, while the code that
// calls resize_in_place adjusts the in-use counter from the chunk's size before and after.
heap_state& h = global_heap;

// Aborts unless c is a live block whose neighbour behind it knows so.
void check_live_block(chunk* c) noexcept {
    if (!at_or_above_lowest(c) || !is_in_use(c)) heap_corrupted();
    chunk* next = next_chunk(c);
    // A size of zero, or one that wraps round the address space, would put the next chunk at or
    // below c.
    if (next <= c || !has_previous_in_use(next)) heap_corrupted();
}

// Resizes c in place to a chunk size between m and p (m <= p) where possible;
// returns c or null. Never moves the block, never remaps a mapping.
chunk* resize_in_place(chunk* c, std::size_t m, std::size_t p) noexcept {
    check_live_block(c);
    std::size_t old_size = size_of(c);
    // A mapped chunk is only accepted as it stands: its size must exceed p, or failing that m, by
    // at least 8 bytes and by no more than two granularities.
    if (is_mapped(c)) {
        for (std::size_t want : {p, m})
            if (!is_small(want) && old_size >= want + 8 &&
                old_size - want <= 2 * params.granularity)
                return c;
        return nullptr;
    }
    chunk* next = chunk_at(c, old_size);
    if (old_size >= m) {
        std::size_t new_size = old_size < p ? old_size : p;
        std::size_t rest = old_size - new_size;
        // A tail smaller than min_chunk cannot stand as a chunk of its own, so it stays part of c.
        if (rest >= min_chunk) {
            chunk* r = chunk_at(c, new_size);
            set_in_use(c, new_size);
            set_in_use(r, rest);
            return_chunk(r, rest);
        }
        return c;
    }
    if (next == h.top) {
        std::size_t total = old_size + h.top_size;
        // Top must never become empty, so an exact fit is refused. Sizes are multiples of 16, so
        // total > m guarantees that total - 16 still covers m. With old_size 48, top_size 64, m 80
        // and p 128, total is 112, c grows to 96 and top keeps 16.
        if (total <= m) return nullptr;
        std::size_t new_size = p < total ? p : total - 16;
        c->size_word = (c->size_word & previous_in_use) | new_size | current_in_use;
        h.top = chunk_at(c, new_size);
        h.top_size = total - new_size;
        h.top->size_word = h.top_size | previous_in_use;
        return c;
    }
    if (next == h.victim) {
        std::size_t total = old_size + h.victim_size;
        // Unlike top, the victim may be used up entirely, so an exact fit is enough here.
        if (total < m) return nullptr;
        std::size_t new_size = total < p ? total : p;
        std::size_t rest = total - new_size;
        if (rest < min_chunk) {
            set_in_use(c, total);
            h.victim = nullptr;
            h.victim_size = 0;
        } else {
            // What follows c stays free, so only c's own word is rewritten, keeping its
            // previous-in-use bit. The remainder becomes the victim at its new address.
            c->size_word = (c->size_word & previous_in_use) | new_size | current_in_use;
            chunk* r = chunk_at(c, new_size);
            set_free(r, rest);
            h.victim = r;
            h.victim_size = rest;
        }
        return c;
    }
    if (!has_current_in_use(next)) {
        std::size_t next_size = size_of(next);
        std::size_t total = old_size + next_size;
        if (total < m) return nullptr;
        // Done only after the size check, so that a refusal leaves the bins untouched, and before
        // c grows over the header of the free chunk.
        unbin_chunk(next, next_size);
        std::size_t new_size = total < p ? total : p;
        std::size_t rest = total - new_size;
        if (rest < min_chunk) {
            set_in_use(c, total);
        } else {
            chunk* r = chunk_at(c, new_size);
            set_in_use(c, new_size);
            // r starts in the middle of the former free chunk, where no valid header exists, so
            // its word is started afresh with c in use before it.
            r->size_word = previous_in_use;
            set_in_use(r, rest);
            return_chunk(r, rest);
        }
        return c;
    }
    return nullptr;
}

// Also true for 0, but allocation_command_core turns away an object size of 0 before this is
// asked.
constexpr bool is_power_of_two(std::size_t n) noexcept {
    return (n & (n - 1)) == 0;
}

std::size_t round_up_to(std::size_t n, std::size_t unit) noexcept {
    return (n + unit - 1) / unit * unit;
}

std::size_t gcd(std::size_t a, std::size_t b) noexcept {
    while (b != 0) {
        std::size_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Distance D to move the block's start down so that `target` bytes hold whole
// objects, and the unit M in which a whole free neighbour may be taken. False
// when no 16-aligned distance exists.
bool backward_distance(std::size_t s, std::size_t target, std::size_t whole, std::size_t& d,
                       std::size_t& m) noexcept {
    // Positive, because the caller gets here only when the usable size is below limit, and limit
    // is not above preferred.
    std::size_t need = target - whole;
    if (is_power_of_two(s)) {
        if (target % s != 0) heap_corrupted();  // not a whole number of objects
        m = s > 16 ? s : 16;
        d = round_up_to(need, m);
    } else if (s % 16 == 0) {
        // Both sizes are whole objects, so the difference is already a multiple of s and therefore
        // of 16.
        m = s;
        d = need;
    } else if (s % 16 == 8) {
        m = 2 * s;
        // An odd number of objects is off by 8, and one more object repairs it: for s = 24 and
        // need = 72, 72 % 16 is 8, so d becomes 96.
        d = need + (need % 16 != 0 ? s : 0);
    } else if (s % 8 == 4) {
        m = 4 * s;
        d = need;
        // Adds the objects missing to reach a multiple of four, which makes d a multiple of 16.
        // For s = 12 and need = 36, q is 1 and d becomes 48; for s = 20 and need = 20, q is 1 and
        // three objects are added, giving 80.
        if (std::size_t q = (need % 16) / 4) d += ((s & 8) ? q : 4 - q) * s;
    } else {
        // The least common multiple of s and 16: for s = 6 the gcd is 2 and m is 48.
        m = s / gcd(s, 16) * 16;
        d = round_up_to(need, m);
    }
    return d % chunk_alignment == 0;
}

// The in-place part of the allocation command for block b.
void* allocation_command_core(unsigned command, void* b, std::size_t limit, std::size_t preferred,
                              std::size_t* received, std::size_t object_size,
                              bool only_preferred) noexcept {
    chunk* c = chunk_of(b);
    std::size_t usable = usable_size(c);
    *received = usable;
    if (usable >= limit) return b;
    if (!at_or_above_lowest(c) || !is_in_use(c)) heap_corrupted();
    // Turned away before request_size rounds the sizes up.
    if (limit >= largest_request || preferred >= largest_request) return nullptr;

    std::size_t old_size = size_of(c);
    if (command & cmd_expand_forward) {
        if (resize_in_place(c, request_size(limit), request_size(preferred))) {
            *received = usable_size(c);
            count_in_use(size_of(c) - old_size);
            return b;
        }
    }
    // previous_size describes the chunk below only while that chunk is free, so the in-use bit
    // must be tested before it is read.
    if (!(command & cmd_expand_backward) || has_previous_in_use(c) || is_mapped(c) ||
        object_size == 0)
        return nullptr;
    chunk* q = chunk_below(c, c->previous_size);
    if (!at_or_above_lowest(q)) heap_corrupted();
    // Only the backward step depends on the pass: the first aims at preferred, the last at limit.
    // Forward growth accepts anything from limit upward in both.
    std::size_t target = only_preferred ? preferred : limit;
    // Bytes behind the last whole object do not count: 40 usable bytes of 12-byte objects give 36.
    std::size_t whole = usable - usable % object_size;
    std::size_t d, unit;
    if (!backward_distance(object_size, target, whole, d, unit)) return nullptr;

    std::size_t q_size = size_of(q);
    if (q_size < d) return nullptr;
    chunk* start;
    if (q_size < d + min_chunk) {
        // What would remain of q is too small for a chunk, so all of it must go. The start then
        // moves by q_size, which has to be a whole number of objects and not just d.
        if (q_size % unit != 0) return nullptr;
        if (q == h.victim) {
            h.victim = nullptr;
            h.victim_size = 0;
        } else {
            unbin_chunk(q, q_size);
        }
        start = q;
        // The chunk below q is in use, since free neighbours are kept merged, so both flags are
        // set.
        start->size_word = (old_size + q_size) | flag_bits;
    } else {
        std::size_t keep = q_size - d;
        bool was_victim = q == h.victim;
        if (!was_victim) unbin_chunk(q, q_size);
        set_free(q, keep);
        start = chunk_at(q, keep);
        // The previous-in-use bit stays clear because the front part of q is still free. A victim
        // keeps its address and changes only its size; any other chunk is binned again under the
        // new size.
        start->size_word = (old_size + d) | current_in_use;
        if (was_victim)
            h.victim_size = keep;
        else
            bin_chunk(q, keep);
    }
    *received = usable_size(start);
    // Nothing has been copied: the old contents still lie at the old address, above the returned
    // pointer.
    count_in_use(size_of(start) - old_size);
    return user_pointer(start);
}

}  // namespace

allocation_command_result allocation_command_impl(unsigned command, std::size_t object_size,
                                                  std::size_t alignment, std::size_t limit,
                                                  std::size_t preferred, std::size_t* received,
                                                  void* reuse) noexcept {
    ensure_params();
    // Handled before the guard because dlmalloc_shrink takes the heap lock itself. Here preferred
    // is the smaller size and limit the larger, the reverse of the order required below.
    if (command & (cmd_shrink_in_place | cmd_try_shrink_in_place)) {
        bool ok = reuse && dlmalloc_shrink(reuse, preferred, limit, received,
                                           (command & cmd_shrink_in_place) != 0);
        return {ok ? reuse : nullptr, 0};
    }
    *received = 0;
    if (preferred < limit) return {nullptr, 0};
    constexpr unsigned expand = cmd_expand_forward | cmd_expand_backward;

    heap_guard guard(h);
    if (reuse && (command & expand)) {
        if (void* x = allocation_command_core(command, reuse, limit, preferred, received,
                                              object_size, true))
            return {x, 1};
    }
    // Tried after extending towards preferred and before extending backward for limit alone. The 0
    // returned beside the block tells the caller that it is new and that `reuse` is still a
    // separate live block.
    if (command & cmd_allocate_new) {
        auto allocate = [alignment](std::size_t n) {
            return alignment <= chunk_alignment ? heap_malloc_unlocked(n)
                                                : heap_memalign_unlocked(alignment, n);
        };
        void* p = allocate(preferred);
        if (!p && limit != preferred) p = allocate(limit);
        if (p) {
            count_in_use(size_of(chunk_of(p)));
            *received = usable_size(chunk_of(p));
            return {p, 0};
        }
    }
    if (reuse && (command & expand)) {
        void* x =
            allocation_command_core(command, reuse, limit, preferred, received, object_size, false);
        return {x, x ? 1 : 0};
    }
    return {nullptr, 0};
}

}  // namespace quelm::container::detail

namespace quelm::container {

using namespace detail;

bool dlmalloc_grow(void* p, std::size_t min, std::size_t preferred,
                   std::size_t* received) noexcept {
    heap_guard guard(global_heap);
    if (min >= largest_request || preferred >= largest_request || preferred < min) return false;
    chunk* c = chunk_of(p);
    check_live_block(c);
    std::size_t old_size = size_of(c);
    // Already big enough: success without change (growing never shrinks).
    if (usable_size(c) >= min || resize_in_place(c, request_size(min), request_size(preferred))) {
        *received = usable_size(c);
        // Adds 0 when the block was already big enough.
        count_in_use(size_of(c) - old_size);
        return true;
    }
    return false;
}

// Cuts the block down to the chunk size for `size` if the tail can form a chunk. With commit 0
// nothing changes, and *received tells what a real shrink would leave; on failure it holds the
// present usable size.
bool dlmalloc_shrink(void* p, std::size_t size, std::size_t limit, std::size_t* received,
                     int commit) noexcept {
    heap_guard guard(global_heap);
    chunk* c = chunk_of(p);
    *received = usable_size(c);
    if (size >= largest_request || limit >= largest_request) return false;
    if (size < 23) size = 23;
    if (limit < size) return false;
    check_live_block(c);
    std::size_t nb = request_size(size);
    std::size_t old_size = size_of(c);
    if (old_size < nb || is_mapped(c)) return false;
    std::size_t rest = old_size - nb;
    if (rest < min_chunk) return false;
    if (commit) {
        chunk* r = chunk_at(c, nb);
        set_in_use(c, nb);
        r->size_word = previous_in_use;
        set_in_use(r, rest);
        // heap_free_unlocked does not touch the counter, so the tail is subtracted here.
        count_given_back(rest);
        heap_free_unlocked(user_pointer(r));
    }
    *received = nb - in_use_overhead;
    return true;
}

}  // namespace quelm::container
