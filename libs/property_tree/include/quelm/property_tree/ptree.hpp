#pragma once

// basic_ptree: a recursive key/value tree. Every node holds a datum and an
// ordered list of named children; children are reached by paths of keys
// ("<xmlattr>/id", see string_path.hpp).
//
//     quelm::property_tree::ptree tree;
//     tree.put("graph/<xmlattr>/id", std::string("G"));
//     std::string id = tree.get("graph/<xmlattr>/id", "");
//
// Children keep two orders at once: iteration runs in insertion order, and
// lookups by key (find, paths) find the earliest inserted child of that key,
// in logarithmic time. Keys compare with KeyCompare (bytewise for strings).
// Copying a tree copies every child and keeps both orders; swap exchanges
// two trees without touching their children. Copy, destruction and path
// walks use no recursion, so depth costs no stack.
//
// Errors are thrown wrapped (quelm::wrapexcept): ptree_bad_path when a path
// leads nowhere (get_child, get without a default), ptree_bad_data when a
// translator refuses a value. Allocation failure propagates as std::bad_alloc
// and leaves the tree that was being changed as it was.

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <quelm/property_tree/detail/ptree_arena.hpp>
#include <quelm/property_tree/detail/ptree_links.hpp>
#include <quelm/property_tree/exceptions.hpp>
#include <quelm/property_tree/id_translator.hpp>
#include <quelm/property_tree/string_path.hpp>

namespace quelm::property_tree {

namespace detail {
template <class Ptree>
class ptree_builder;
}

template <class Key, class Data, class KeyCompare = std::less<Key>>
class basic_ptree {
    struct entry;

public:
    using key_type = Key;
    using data_type = Data;
    using key_compare = KeyCompare;
    using self_type = basic_ptree;
    using value_type = std::pair<Key const, basic_ptree>;
    using size_type = std::size_t;
    using path_type = typename path_of<Key>::type;

    template <class Value, class Link>
    class basic_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        basic_iterator() noexcept = default;
        // An iterator converts to a const_iterator.
        template <class V, class L>
        basic_iterator(basic_iterator<V, L> const& other) noexcept : link_(other.link_) {}

        reference operator*() const noexcept { return static_cast<entry*>(unconst())->value; }
        pointer operator->() const noexcept { return &**this; }
        basic_iterator& operator++() noexcept {
            link_ = link_->next;
            return *this;
        }
        basic_iterator operator++(int) noexcept {
            basic_iterator old = *this;
            ++*this;
            return old;
        }
        basic_iterator& operator--() noexcept {
            link_ = link_->previous;
            return *this;
        }
        basic_iterator operator--(int) noexcept {
            basic_iterator old = *this;
            --*this;
            return old;
        }
        template <class V, class L>
        bool operator==(basic_iterator<V, L> const& other) const noexcept {
            return link_ == other.link_;
        }
        template <class V, class L>
        bool operator!=(basic_iterator<V, L> const& other) const noexcept {
            return link_ != other.link_;
        }

    private:
        friend class basic_ptree;
        template <class, class>
        friend class basic_iterator;
        explicit basic_iterator(Link* link) noexcept : link_(link) {}
        detail::ptree_links* unconst() const noexcept { return const_cast<detail::ptree_links*>(link_); }
        Link* link_ = nullptr;
    };
    using iterator = basic_iterator<value_type, detail::ptree_links>;
    using const_iterator = basic_iterator<value_type const, detail::ptree_links const>;

    basic_ptree();
    explicit basic_ptree(data_type const& data);
    basic_ptree(basic_ptree const& other);
    basic_ptree& operator=(basic_ptree const& other);
    ~basic_ptree();

    // Exchanges data and children; no child is copied.
    void swap(basic_ptree& other) noexcept;

    size_type size() const noexcept { return children_->size(); }
    bool empty() const noexcept { return children_->size() == 0; }

    // The children in insertion order.
    iterator begin() noexcept { return iterator(children_->header.next); }
    iterator end() noexcept { return iterator(&children_->header); }
    const_iterator begin() const noexcept { return const_iterator(children_->header.next); }
    const_iterator end() const noexcept { return const_iterator(&children_->header); }

    // Adds a copy of (key, child) after every child, and in key order after
    // every child of an equal key; returns the new entry, whose tree may be
    // filled in place.
    value_type& append_child(key_type const& key, basic_ptree const& child);

    // The earliest inserted child of `key`, or end().
    iterator find(key_type const& key);
    const_iterator find(key_type const& key) const;

    data_type& data() noexcept { return data_; }
    data_type const& data() const noexcept { return data_; }

    // The node that `path` reaches, or null; reduces `path` on the way.
    basic_ptree* follow_path(path_type& path);
    basic_ptree const* follow_path(path_type& path) const;

    // The node that `path` reaches; throws ptree_bad_path "No such node".
    basic_ptree& get_child(path_type const& path);
    basic_ptree const& get_child(path_type const& path) const;

    // This node's data through a translator; throws ptree_bad_data when the
    // translator refuses it. The forms with a default return the default then.
    template <class Type, class Translator>
    Type get_value(Translator translator) const;
    template <class Type = data_type>
    Type get_value() const {
        return get_value<Type>(typename translator_between<data_type, Type>::type());
    }
    template <class Type, class Translator>
    Type get_value(Type const& default_value, Translator translator) const;
    template <class Type>
    Type get_value(Type const& default_value) const {
        return get_value(default_value, typename translator_between<data_type, Type>::type());
    }

    // The data of the node that `path` reaches, translated. Without a default
    // a missing node throws ptree_bad_path; with one, it gives the default.
    template <class Type = data_type>
    Type get(path_type const& path) const {
        return get_child(path).template get_value<Type>();
    }
    template <class Type, class Translator>
    Type get(path_type const& path, Type const& default_value, Translator translator) const;
    template <class Type>
    Type get(path_type const& path, Type const& default_value) const {
        return get(path, default_value, typename translator_between<data_type, Type>::type());
    }
    // A text default (such as "") gives the data type itself.
    template <class Char, class = std::enable_if_t<std::is_constructible_v<data_type, Char const*>>>
    data_type get(path_type const& path, Char const* default_value) const {
        return get(path, data_type(default_value));
    }

    // Stores `value` as this node's data through a translator; throws
    // ptree_bad_data (leaving the data as it was) when it is refused.
    template <class Type, class Translator>
    void put_value(Type const& value, Translator translator);
    template <class Type>
    void put_value(Type const& value) {
        put_value(value, typename translator_between<data_type, Type>::type());
    }

    // Stores `value` in the node that `path` reaches, creating the missing
    // nodes of the path (each last among its siblings); returns that node.
    template <class Type, class Translator>
    basic_ptree& put(path_type const& path, Type const& value, Translator translator);
    template <class Type>
    basic_ptree& put(path_type const& path, Type const& value) {
        return put(path, value, typename translator_between<data_type, Type>::type());
    }

    // The children container, for structural checks in tests.
    detail::ptree_children const& children_for_test() const noexcept { return *children_; }
    static value_type const& entry_value_for_test(detail::ptree_links const* link) noexcept {
        return static_cast<entry const*>(link)->value;
    }

    // A node with `source`'s data and no children (the copy's building block).
    basic_ptree(basic_ptree const& source, detail::shallow_copy_tag);

    // An empty node whose children container comes from `arena` (for readers
    // that build a whole tree at once, through detail::ptree_builder).
    explicit basic_ptree(detail::ptree_arena& arena);

private:
    template <class>
    friend class detail::ptree_builder;

    // Links a made entry last in both orders of this node's children.
    void link_child(entry* added) noexcept;
    static void release_container(detail::ptree_children* children, detail::ptree_piece_releaser& releaser) noexcept;

    static detail::ptree_links* lower_bound(detail::ptree_children const& children, key_type const& key);
    static void copy_children(detail::ptree_children const& source, detail::ptree_children& target);
    static void destroy_children(detail::ptree_children* children) noexcept;

    data_type data_;
    detail::ptree_children* children_;
};

template <class Key, class Data, class KeyCompare>
struct basic_ptree<Key, Data, KeyCompare>::entry : detail::ptree_links {
    entry(key_type const& key, basic_ptree const& child) : value(key, child) {}
    // A key of `key_size` bytes and an empty tree whose container comes from
    // `arena`; the entry itself too.
    template <class Char>
    entry(Char const* key, std::size_t key_size, detail::ptree_arena& arena)
        : value(std::piecewise_construct, std::forward_as_tuple(key, key_size), std::forward_as_tuple(arena)) {
        set_from_arena();
    }
    entry(key_type const& key, basic_ptree const& source, detail::shallow_copy_tag tag)
        : value(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(source, tag)) {}
    value_type value;
};

template <class Key, class Data, class KeyCompare>
void swap(basic_ptree<Key, Data, KeyCompare>& a, basic_ptree<Key, Data, KeyCompare>& b) noexcept {
    a.swap(b);
}

using ptree = basic_ptree<std::string, std::string>;

}  // namespace quelm::property_tree

#include <quelm/property_tree/detail/ptree_implementation.hpp>
