#pragma once

// The links that keep one child entry in both orders of its container: a
// doubly linked ring in insertion order and a red-black tree in key order.
// The container's header is the ring's sentinel (next = first, previous =
// last) and the tree's anchor (parent = root, the root's parent = header,
// right = the last entry in key order, null when there is none; its left
// word holds the number of entries).
// Entries are only ever inserted, never erased one by one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quelm::property_tree::detail {

struct shallow_copy_tag {};

// Five words: the parent link shares its word with the colour and with where
// the piece lives, in the two low bits that alignment leaves free.
struct ptree_links {
    ptree_links() noexcept : left(nullptr) {}
    ptree_links(ptree_links const&) = delete;
    ptree_links& operator=(ptree_links const&) = delete;

    ptree_links* parent() const noexcept { return reinterpret_cast<ptree_links*>(parent_word & ~flag_bits); }
    void set_parent(ptree_links* link) noexcept {
        parent_word = reinterpret_cast<std::uintptr_t>(link) | (parent_word & flag_bits);
    }
    bool red() const noexcept { return (parent_word & red_bit) != 0; }
    void set_red(bool red) noexcept { parent_word = (parent_word & ~red_bit) | (red ? red_bit : 0); }
    // Where the entry (or, in a container's header, the container) lives: a
    // ptree_arena block, or a block of its own from operator new.
    bool from_arena() const noexcept { return (parent_word & arena_bit) != 0; }
    void set_from_arena() noexcept { parent_word |= arena_bit; }

    static constexpr std::uintptr_t red_bit = 1;
    static constexpr std::uintptr_t arena_bit = 2;
    static constexpr std::uintptr_t flag_bits = red_bit | arena_bit;

    std::uintptr_t parent_word = 0;
    union {
        ptree_links* left;  // an entry's
        std::size_t count;  // a container header's: how many entries it holds
    };
    ptree_links* right = nullptr;
    ptree_links* previous = this;
    ptree_links* next = this;
};

static_assert(alignof(ptree_links) > ptree_links::flag_bits, "the flags need the low bits of a link");

// The container of one node's children: nothing but the header.
struct ptree_children {
    ptree_children() noexcept { header.count = 0; }

    ptree_links header;

    std::size_t size() const noexcept { return header.count; }
    ptree_links* root() const noexcept { return header.parent(); }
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
        other.header.set_parent(nullptr);
        other.header.right = nullptr;
        other.header.count = 0;
    }
};

// The header's left word holds the count, so rotations and the rebalance
// below never read or write a header's `left`: a node whose parent is the
// header is the root, which they test first.
inline void rotate_left(ptree_links* x, ptree_links& header) noexcept {
    ptree_links* y = x->right;
    x->right = y->left;
    if (y->left) y->left->set_parent(x);
    ptree_links* const up = x->parent();
    y->set_parent(up);
    if (x == header.parent())
        header.set_parent(y);
    else if (x == up->left)
        up->left = y;
    else
        up->right = y;
    y->left = x;
    x->set_parent(y);
}

inline void rotate_right(ptree_links* x, ptree_links& header) noexcept {
    ptree_links* y = x->left;
    x->left = y->right;
    if (y->right) y->right->set_parent(x);
    ptree_links* const up = x->parent();
    y->set_parent(up);
    if (x == header.parent())
        header.set_parent(y);
    else if (x == up->right)
        up->right = y;
    else
        up->left = y;
    y->right = x;
    x->set_parent(y);
}

// Links `x` as the `left` (or right) child of `parent` (the header for an
// empty tree) and restores the red-black rules.
inline void insert_and_rebalance(ptree_links* x, ptree_links* parent, bool left,
                                 ptree_links& header) noexcept {
    x->set_parent(parent);
    x->left = x->right = nullptr;
    x->set_red(true);
    if (parent == &header)
        header.set_parent(x);
    else if (left)
        parent->left = x;
    else
        parent->right = x;

    while (x != header.parent() && x->parent()->red()) {
        ptree_links* const up = x->parent();
        ptree_links* const grandparent = up->parent();
        if (up == grandparent->left) {
            ptree_links* uncle = grandparent->right;
            if (uncle && uncle->red()) {
                up->set_red(false);
                uncle->set_red(false);
                grandparent->set_red(true);
                x = grandparent;
            } else {
                if (x == up->right) {
                    x = up;
                    rotate_left(x, header);
                }
                x->parent()->set_red(false);
                grandparent->set_red(true);
                rotate_right(grandparent, header);
            }
        } else {
            ptree_links* uncle = grandparent->left;
            if (uncle && uncle->red()) {
                up->set_red(false);
                uncle->set_red(false);
                grandparent->set_red(true);
                x = grandparent;
            } else {
                if (x == up->left) {
                    x = up;
                    rotate_right(x, header);
                }
                x->parent()->set_red(false);
                grandparent->set_red(true);
                rotate_left(grandparent, header);
            }
        }
    }
    header.parent()->set_red(false);
}

// Gives `target` (whose ring already holds the copies, in the same order as
// `source`'s ring) exactly the tree shape and colours of `source`, through a
// table of (source entry, copy) pairs; no key is compared.
inline void copy_tree_shape(ptree_children const& source, ptree_children& target) {
    using pair = std::pair<ptree_links const*, ptree_links*>;
    std::vector<pair> table;
    table.reserve(source.size());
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
        entry.second->set_parent(copy_of(entry.first->parent()));
        entry.second->left = copy_of(entry.first->left);
        entry.second->right = copy_of(entry.first->right);
        entry.second->set_red(entry.first->red());
    }
    target.header.set_parent(copy_of(source.root()));
    target.header.right = copy_of(source.header.right);
    target.header.count = source.size();
}

}  // namespace quelm::property_tree::detail
