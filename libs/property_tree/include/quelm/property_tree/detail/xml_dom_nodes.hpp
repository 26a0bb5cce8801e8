#pragma once

// Nodes, attributes and the node pool of the in-place XML parser. Names and
// values point into the caller's buffer: a (pointer, size) pair that is also
// NUL-terminated there once the node is complete. A missing name or value
// reads as the empty string.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace quelm::property_tree::detail::xml_dom {

enum class dom_node_kind { document = 0, element = 1, text = 2, cdata = 3, comment = 4 };

class dom_node;
class dom_sink;

class dom_attribute {
public:
    char const* name() const noexcept { return name_ ? name_ : ""; }
    char const* value() const noexcept { return value_ ? value_ : ""; }
    std::size_t name_size() const noexcept { return name_size_; }
    std::size_t value_size() const noexcept { return value_size_; }
    dom_node* parent() const noexcept { return parent_; }
    dom_attribute* previous_attribute() const noexcept { return previous_; }
    dom_attribute* next_attribute() const noexcept { return next_; }

private:
    friend class dom_sink;
    friend class dom_node;

    char* name_ = nullptr;
    char* value_ = nullptr;
    std::size_t name_size_ = 0;
    std::size_t value_size_ = 0;
    dom_node* parent_ = nullptr;
    dom_attribute* previous_ = nullptr;
    dom_attribute* next_ = nullptr;
};

class dom_node {
public:
    explicit dom_node(dom_node_kind kind) noexcept : kind_(kind) {}
    dom_node(dom_node const&) = delete;
    dom_node& operator=(dom_node const&) = delete;

    dom_node_kind kind() const noexcept { return kind_; }
    char const* name() const noexcept { return name_ ? name_ : ""; }
    char const* value() const noexcept { return value_ ? value_ : ""; }
    std::size_t name_size() const noexcept { return name_size_; }
    std::size_t value_size() const noexcept { return value_size_; }
    dom_node* parent() const noexcept { return parent_; }
    dom_node* first_child() const noexcept { return first_child_; }
    dom_node* last_child() const noexcept { return last_child_; }
    dom_node* previous_sibling() const noexcept { return previous_; }
    dom_node* next_sibling() const noexcept { return next_; }
    dom_attribute* first_attribute() const noexcept { return first_attribute_; }
    dom_attribute* last_attribute() const noexcept { return last_attribute_; }

    // Links `child` after the current last child.
    void append_child(dom_node* child) noexcept {
        child->parent_ = this;
        child->previous_ = last_child_;
        child->next_ = nullptr;
        if (last_child_)
            last_child_->next_ = child;
        else
            first_child_ = child;
        last_child_ = child;
    }

    // Links `attribute` after the current last attribute.
    void append_attribute(dom_attribute* attribute) noexcept {
        attribute->parent_ = this;
        attribute->previous_ = last_attribute_;
        attribute->next_ = nullptr;
        if (last_attribute_)
            last_attribute_->next_ = attribute;
        else
            first_attribute_ = attribute;
        last_attribute_ = attribute;
    }

private:
    friend class dom_sink;

    char* name_ = nullptr;
    std::size_t name_size_ = 0;
    char* value_ = nullptr;
    std::size_t value_size_ = 0;
    dom_node* parent_ = nullptr;
    dom_node_kind kind_;
    dom_node* first_child_ = nullptr;
    dom_node* last_child_ = nullptr;
    dom_attribute* first_attribute_ = nullptr;
    dom_attribute* last_attribute_ = nullptr;
    dom_node* previous_ = nullptr;
    dom_node* next_ = nullptr;
};

// Bump allocator for nodes and attributes: a 64 KiB area inside the owner is
// used first, then heap blocks of at least 64 KiB. Nothing is freed singly;
// the blocks go, newest first, when the pool is destroyed.
class node_pool {
public:
    static constexpr std::size_t static_size = 65536;
    static constexpr std::size_t alignment = 8;

    node_pool() noexcept : position_(static_area_), end_(static_area_ + static_size) {}
    node_pool(node_pool const&) = delete;
    node_pool& operator=(node_pool const&) = delete;
    ~node_pool() { release(); }

    dom_node* make_node(dom_node_kind kind) { return new (allocate(sizeof(dom_node))) dom_node(kind); }
    dom_attribute* make_attribute() { return new (allocate(sizeof(dom_attribute))) dom_attribute(); }

    // 8-byte aligned storage of `size` bytes, valid until the pool dies.
    // Sizes are rounded up to the alignment, so the position stays aligned.
    void* allocate(std::size_t size) {
        size = (size + alignment - 1) & ~(alignment - 1);
        char* start = position_;
        if (static_cast<std::size_t>(end_ - start) < size) start = new_block(size);
        position_ = start + size;
        return start;
    }

    // Heap blocks in use (for tests).
    std::size_t heap_blocks() const noexcept {
        std::size_t count = 0;
        for (char* block = newest_block_; block; block = *reinterpret_cast<char**>(align(block)))
            ++count;
        return count;
    }

private:
    // Covers the link word and the worst-case alignment of link and area.
    static constexpr std::size_t block_overhead = 22;

    static char* align(char* p) noexcept {
        auto const value = reinterpret_cast<std::uintptr_t>(p);
        return p + ((alignment - value % alignment) % alignment);
    }

    char* new_block(std::size_t size) {
        std::size_t const area = std::max(static_size, size);
        char* block = static_cast<char*>(::operator new(area + block_overhead));
        char* link = align(block);
        *reinterpret_cast<char**>(link) = newest_block_;
        newest_block_ = block;
        char* start = align(link + sizeof(char*));
        end_ = block + area + block_overhead;
        return start;
    }

    void release() noexcept {
        while (newest_block_) {
            char* previous = *reinterpret_cast<char**>(align(newest_block_));
            ::operator delete(newest_block_);
            newest_block_ = previous;
        }
    }

    alignas(alignment) char static_area_[static_size];
    char* position_;
    char* end_;
    char* newest_block_ = nullptr;
};

}  // namespace quelm::property_tree::detail::xml_dom
