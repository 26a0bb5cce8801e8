#pragma once

// Small bins: exact sizes below 256 bytes, last in first out, each a ring
// through its pseudo-chunk head. They sit on every allocation and free, so
// they are inline here rather than calls into bins.cpp. Every unlink checks
// that the links it rewires point back and lie inside the heap; a mismatch
// ends the process.

#include "heap/heap_state.hpp"

namespace quelm::container::detail {

inline void insert_small(chunk* c, std::size_t s) noexcept {
    heap_state& h = global_heap;
    std::uint32_t i = small_index(s);
    chunk* head = small_head(i);
    chunk* first = head;
    if (!(h.small_bits & (1u << i))) {
        h.small_bits |= 1u << i;
    } else {
        first = head->forward;
        if (!at_or_above_lowest(first)) heap_corrupted();
    }
    head->forward = c;
    first->backward = c;
    c->forward = first;
    c->backward = head;
}

inline void unlink_first_small(chunk* head, chunk* c, std::uint32_t i) noexcept {
    chunk* after = c->forward;
    if (after == head) {
        global_heap.small_bits &= ~(1u << i);
    } else if (!at_or_above_lowest(after) || after->backward != c) {
        heap_corrupted();
    }
    after->backward = head;
    head->forward = after;
}

inline void unlink_small(chunk* c, std::size_t s) noexcept {
    std::uint32_t i = small_index(s);
    chunk* head = small_head(i);
    chunk* after = c->forward;
    chunk* before = c->backward;
    if (after != head && (!at_or_above_lowest(after) || after->backward != c)) heap_corrupted();
    if (before != head && (!at_or_above_lowest(before) || before->forward != c)) heap_corrupted();
    if (after == before) global_heap.small_bits &= ~(1u << i);
    after->backward = before;
    before->forward = after;
}

inline void bin_chunk(chunk* c, std::size_t s) noexcept {
    if (is_small(s))
        insert_small(c, s);
    else
        insert_tree(reinterpret_cast<tree_chunk*>(c), s);
}

inline void unbin_chunk(chunk* c, std::size_t s) noexcept {
    if (is_small(s))
        unlink_small(c, s);
    else
        unlink_tree(reinterpret_cast<tree_chunk*>(c));
}

inline void replace_victim(chunk* c, std::size_t s) noexcept {
    heap_state& h = global_heap;
    if (h.victim_size != 0) bin_chunk(h.victim, h.victim_size);
    h.victim_size = s;
    h.victim = c;
}

}  // namespace quelm::container::detail
