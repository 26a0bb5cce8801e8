#pragma once

// The links that keep one child entry in both orders of its container: a
// doubly linked ring in insertion order and a red-black tree in key order.
// The container's header is the ring's sentinel (next = first, previous =
// last) and the tree's anchor (parent = root, the root's parent = header,
// right = the last entry in key order, null when there is none).
// Entries are only ever inserted, never erased one by one.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quelm::property_tree::detail {

struct shallow_copy_tag {};

struct ptree_links {
    ptree_links* parent = nullptr;
    ptree_links* left = nullptr;
    ptree_links* right = nullptr;
    bool red = false;
    // Where the entry (or, in a container's header, the container) lives: a
    // ptree_arena block, or a block of its own from operator new.
    bool from_arena = false;
    ptree_links* previous = this;
    ptree_links* next = this;
};

struct ptree_children {
    ptree_links header;
    std::size_t count = 0;

    bool ring_empty() const noexcept { return header.next == &header; }

    // Links `entry` last in insertion order.
    void link_last(ptree_links* entry) noexcept {
        entry->previous = header.previous;
        entry->next = &header;
        header.previous->next = entry;
        header.previous = entry;
    }

    // Moves every entry of `other`'s ring to just after `position` in this
    // ring, leaving `other` empty. Key order is not kept: for tear-down only.
    void splice_ring_after(ptree_links* position, ptree_children& other) noexcept {
        if (other.ring_empty()) return;
        ptree_links* first = other.header.next;
        ptree_links* last = other.header.previous;
        ptree_links* after = position->next;
        position->next = first;
        first->previous = position;
        last->next = after;
        after->previous = last;
        other.header.next = other.header.previous = &other.header;
        other.header.parent = other.header.right = nullptr;
        other.count = 0;
    }
};

inline void rotate_left(ptree_links* x, ptree_links& header) noexcept {
    ptree_links* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    if (x == header.parent)
        header.parent = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

inline void rotate_right(ptree_links* x, ptree_links& header) noexcept {
    ptree_links* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (x == header.parent)
        header.parent = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

// Links `x` as the `left` (or right) child of `parent` (the header for an
// empty tree) and restores the red-black rules.
inline void insert_and_rebalance(ptree_links* x, ptree_links* parent, bool left,
                                 ptree_links& header) noexcept {
    x->parent = parent;
    x->left = x->right = nullptr;
    x->red = true;
    if (parent == &header)
        header.parent = x;
    else if (left)
        parent->left = x;
    else
        parent->right = x;

    while (x != header.parent && x->parent->red) {
        ptree_links* grandparent = x->parent->parent;
        if (x->parent == grandparent->left) {
            ptree_links* uncle = grandparent->right;
            if (uncle && uncle->red) {
                x->parent->red = false;
                uncle->red = false;
                grandparent->red = true;
                x = grandparent;
            } else {
                if (x == x->parent->right) {
                    x = x->parent;
                    rotate_left(x, header);
                }
                x->parent->red = false;
                grandparent->red = true;
                rotate_right(grandparent, header);
            }
        } else {
            ptree_links* uncle = grandparent->left;
            if (uncle && uncle->red) {
                x->parent->red = false;
                uncle->red = false;
                grandparent->red = true;
                x = grandparent;
            } else {
                if (x == x->parent->left) {
                    x = x->parent;
                    rotate_right(x, header);
                }
                x->parent->red = false;
                grandparent->red = true;
                rotate_left(grandparent, header);
            }
        }
    }
    header.parent->red = false;
}

// Gives `target` (whose ring already holds the copies, in the same order as
// `source`'s ring) exactly the tree shape and colours of `source`, through a
// table of (source entry, copy) pairs; no key is compared.
inline void copy_tree_shape(ptree_children const& source, ptree_children& target) {
    using pair = std::pair<ptree_links const*, ptree_links*>;
    std::vector<pair> table;
    table.reserve(source.count);
    ptree_links const* s = source.header.next;
    ptree_links* t = target.header.next;
    for (; s != &source.header; s = s->next, t = t->next) table.emplace_back(s, t);
    std::sort(table.begin(), table.end(),
              [](pair const& a, pair const& b) { return std::less<>()(a.first, b.first); });
    auto copy_of = [&](ptree_links const* link) -> ptree_links* {
        if (!link) return nullptr;
        if (link == &source.header) return &target.header;
        auto found = std::lower_bound(
            table.begin(), table.end(), link,
            [](pair const& a, ptree_links const* b) { return std::less<>()(a.first, b); });
        return found->second;
    };
    for (pair const& entry : table) {
        entry.second->parent = copy_of(entry.first->parent);
        entry.second->left = copy_of(entry.first->left);
        entry.second->right = copy_of(entry.first->right);
        entry.second->red = entry.first->red;
    }
    target.header.parent = copy_of(source.header.parent);
    target.header.right = copy_of(source.header.right);
    target.count = source.count;
}

}  // namespace quelm::property_tree::detail
