// Small bins (exact sizes, last in first out) and tree bins (bitwise tries of
// rings of equal sizes). Every unlink checks that the links it rewires point
// back and lie inside the heap; a mismatch ends the process.

#include "heap/heap_state.hpp"

namespace quelm::container::detail {

namespace {

inline bool ok(void const* p) noexcept {
    return at_or_above_lowest(p);
}

}  // namespace

void insert_small(chunk* c, std::size_t s) noexcept {
    heap_state& h = global_heap;
    std::uint32_t i = small_index(s);
    chunk* head = small_head(i);
    chunk* first = head;
    if (!(h.small_bits & (1u << i))) {
        h.small_bits |= 1u << i;
    } else {
        first = head->forward;
        if (!ok(first)) heap_corrupted();
    }
    head->forward = c;
    first->backward = c;
    c->forward = first;
    c->backward = head;
}

void unlink_first_small(chunk* head, chunk* c, std::uint32_t i) noexcept {
    chunk* after = c->forward;
    if (after == head) {
        global_heap.small_bits &= ~(1u << i);
    } else if (!ok(after) || after->backward != c) {
        heap_corrupted();
    }
    after->backward = head;
    head->forward = after;
}

namespace {

void unlink_small(chunk* c, std::size_t s) noexcept {
    std::uint32_t i = small_index(s);
    chunk* head = small_head(i);
    chunk* after = c->forward;
    chunk* before = c->backward;
    if (after != head && (!ok(after) || after->backward != c)) heap_corrupted();
    if (before != head && (!ok(before) || before->forward != c)) heap_corrupted();
    if (after == before) global_heap.small_bits &= ~(1u << i);
    after->backward = before;
    before->forward = after;
}

}  // namespace

void insert_tree(tree_chunk* x, std::size_t s) noexcept {
    heap_state& h = global_heap;
    std::uint32_t i = tree_index(s);
    tree_chunk** root = &h.tree_roots[i];
    x->index = i;
    x->child[0] = x->child[1] = nullptr;
    if (!(h.tree_bits & (1u << i))) {
        h.tree_bits |= 1u << i;
        *root = x;
        x->parent = reinterpret_cast<tree_chunk*>(root);  // any non-null mark: linked in the trie
        x->forward = x->backward = x;
        return;
    }
    tree_chunk* t = *root;
    std::size_t key = s << tree_key_shift(i);
    for (;;) {
        if (size_of(reinterpret_cast<chunk*>(t)) != s) {
            tree_chunk** slot = &t->child[key >> 63];
            key <<= 1;
            if (*slot) {
                t = *slot;
            } else if (ok(slot)) {
                *slot = x;
                x->parent = t;
                x->forward = x->backward = x;
                return;
            } else {
                heap_corrupted();
            }
        } else {
            tree_chunk* after = t->forward;
            if (!ok(t) || !ok(after)) heap_corrupted();
            t->forward = after->backward = x;
            x->forward = after;
            x->backward = t;
            x->parent = nullptr;
            return;
        }
    }
}

void unlink_tree(tree_chunk* x) noexcept {
    heap_state& h = global_heap;
    tree_chunk* parent = x->parent;
    tree_chunk* replacement;
    if (x->backward != x) {
        tree_chunk* after = x->forward;
        replacement = x->backward;
        if (!ok(after) || after->backward != x || replacement->forward != x) heap_corrupted();
        after->backward = replacement;
        replacement->forward = after;
    } else {
        tree_chunk** slot = &x->child[1];
        replacement = *slot;
        if (!replacement) {
            slot = &x->child[0];
            replacement = *slot;
        }
        if (replacement) {
            // The rightmost-deepest leaf below x takes x's place.
            for (;;) {
                tree_chunk** deeper = &replacement->child[1];
                if (!*deeper) deeper = &replacement->child[0];
                if (!*deeper) break;
                slot = deeper;
                replacement = *deeper;
            }
            if (!ok(slot)) heap_corrupted();
            *slot = nullptr;
        }
    }
    if (!parent) return;  // a ring member that was not in the trie
    tree_chunk** root = &h.tree_roots[x->index];
    if (x == *root) {
        *root = replacement;
        if (!replacement) h.tree_bits &= ~(1u << x->index);
    } else if (ok(parent)) {
        if (parent->child[0] == x)
            parent->child[0] = replacement;
        else if (parent->child[1] == x)
            parent->child[1] = replacement;
        else
            heap_corrupted();
    } else {
        heap_corrupted();
    }
    if (!replacement) return;
    if (!ok(replacement)) heap_corrupted();
    replacement->parent = parent;
    for (int side = 0; side < 2; ++side) {
        if (tree_chunk* child = x->child[side]) {
            if (!ok(child)) heap_corrupted();
            replacement->child[side] = child;
            child->parent = replacement;
        }
    }
}

void bin_chunk(chunk* c, std::size_t s) noexcept {
    if (is_small(s))
        insert_small(c, s);
    else
        insert_tree(reinterpret_cast<tree_chunk*>(c), s);
}

void unbin_chunk(chunk* c, std::size_t s) noexcept {
    if (is_small(s))
        unlink_small(c, s);
    else
        unlink_tree(reinterpret_cast<tree_chunk*>(c));
}

void replace_victim(chunk* c, std::size_t s) noexcept {
    heap_state& h = global_heap;
    if (h.victim_size != 0) bin_chunk(h.victim, h.victim_size);
    h.victim_size = s;
    h.victim = c;
}

}  // namespace quelm::container::detail
