// Tree bins: bitwise tries of rings of equal sizes, for free chunks of 256
// bytes or more (the small bins are in heap/small_bins.hpp). Every unlink
// checks that the links it rewires point back and lie inside the heap; a
// mismatch ends the process.

#include "heap/heap_state.hpp"

namespace quelm::container::detail {

namespace {

inline bool ok(void const* p) noexcept {
    return at_or_above_lowest(p);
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

}  // namespace quelm::container::detail
