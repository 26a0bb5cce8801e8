#pragma once

// Member definitions of basic_ptree (included by ptree.hpp).

#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include <quelm/exception/detail/error_info_container.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/property_tree/ptree.hpp>

namespace quelm::property_tree {

namespace detail {

// A readable name of T for error texts.
template <class T>
std::string type_name() {
    if constexpr (std::is_same_v<T, std::string>)
        return "std::string";
    else
        return exception_detail::demangled_name(typeid(T));
}

// Where ptree_bad_path leaves get_child from.
inline source_location const& get_child_location() noexcept {
    static constexpr source_location location(
        "libs/property_tree/include/quelm/property_tree/detail/ptree_implementation", "get_child", 578);
    return location;
}

}  // namespace detail

template <class K, class D, class C>
basic_ptree<K, D, C>::basic_ptree() : children_(new detail::ptree_children) {}

template <class K, class D, class C>
basic_ptree<K, D, C>::basic_ptree(data_type const& data) : data_(data), children_(new detail::ptree_children) {}

template <class K, class D, class C>
basic_ptree<K, D, C>::basic_ptree(basic_ptree const& source, detail::shallow_copy_tag)
    : data_(source.data_), children_(new detail::ptree_children) {}

template <class K, class D, class C>
basic_ptree<K, D, C>::basic_ptree(detail::ptree_arena& arena)
    : children_(new (arena.allocate(sizeof(detail::ptree_children))) detail::ptree_children) {
    children_->header.set_from_arena();
}

template <class K, class D, class C>
basic_ptree<K, D, C>::basic_ptree(basic_ptree const& other) : basic_ptree(other, detail::shallow_copy_tag()) {
    // Delegation has made this a complete object: when the copy fails, the
    // destructor tears down what was copied so far.
    copy_children(*other.children_, *children_);
}

template <class K, class D, class C>
basic_ptree<K, D, C>& basic_ptree<K, D, C>::operator=(basic_ptree const& other) {
    if (this != &other) basic_ptree(other).swap(*this);
    return *this;
}

template <class K, class D, class C>
basic_ptree<K, D, C>::~basic_ptree() {
    // Null only for an entry's tree that destroy_children is taking apart.
    if (children_) destroy_children(children_);
}

template <class K, class D, class C>
void basic_ptree<K, D, C>::swap(basic_ptree& other) noexcept {
    using std::swap;
    swap(data_, other.data_);
    swap(children_, other.children_);
}

template <class K, class D, class C>
void basic_ptree<K, D, C>::release_container(detail::ptree_children* children,
                                             detail::ptree_piece_releaser& releaser) noexcept {
    bool const from_arena = children->header.from_arena();
    children->~ptree_children();
    releaser.release(children, sizeof(detail::ptree_children), from_arena);
}

// Tears a container down without recursion: before an entry dies, its
// children move into this ring right after it, so every entry destroyed has
// no children of its own, and the walk visits the tree depth first, in the
// order a reader made it (and laid it out in memory). Entries and containers
// go back where they came from (the heap or an arena block).
template <class K, class D, class C>
void basic_ptree<K, D, C>::destroy_children(detail::ptree_children* children) noexcept {
    detail::ptree_piece_releaser releaser;
    detail::ptree_links* const header = &children->header;
    for (detail::ptree_links* link = header->next; link != header;) {
        entry* doomed = static_cast<entry*>(link);
        detail::ptree_children* const own = doomed->value.second.children_;
        children->splice_ring_after(link, *own);
        link = link->next;
        doomed->value.second.children_ = nullptr;
        release_container(own, releaser);
        bool const from_arena = doomed->from_arena();
        doomed->~entry();
        releaser.release(doomed, sizeof(entry), from_arena);
    }
    release_container(children, releaser);
}

// Level by level through a work list of (source, copy) containers: each
// container's entries are made with their data and empty children, linked in
// the source's insertion order and given the source's tree shape; their own
// children follow later. On failure the caller destroys the partial copy,
// whose rings are complete at every step.
template <class K, class D, class C>
void basic_ptree<K, D, C>::copy_children(detail::ptree_children const& source, detail::ptree_children& target) {
    std::vector<std::pair<detail::ptree_children const*, detail::ptree_children*>> work{{&source, &target}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        if (from->ring_empty()) continue;
        for (detail::ptree_links const* link = from->header.next; link != &from->header; link = link->next) {
            value_type const& original = static_cast<entry const*>(link)->value;
            auto* copy = new entry(original.first, original.second, detail::shallow_copy_tag());
            to->link_last(copy);
            ++to->header.count;
            if (!original.second.children_->ring_empty())
                work.emplace_back(original.second.children_, copy->value.second.children_);
        }
        detail::copy_tree_shape(*from, *to);
    }
}

template <class K, class D, class C>
typename basic_ptree<K, D, C>::value_type& basic_ptree<K, D, C>::append_child(key_type const& key,
                                                                              basic_ptree const& child) {
    auto* added = new entry(key, child);
    link_child(added);
    return added->value;
}

// Walks the key-order tree from its root, left when the new key is less than
// a node's key and right otherwise: the new entry goes after every equal key.
// A key not less than the last one in key order (siblings that come sorted,
// or all of one name) goes right after that entry without a walk.
template <class K, class D, class C>
void basic_ptree<K, D, C>::link_child(entry* added) noexcept {
    C const compare;
    key_type const& key = added->value.first;
    detail::ptree_links& header = children_->header;
    detail::ptree_links* parent = &header;
    bool left = true;
    if (header.right && !compare(key, static_cast<entry*>(header.right)->value.first)) {
        parent = header.right;
        left = false;
    } else {
        for (detail::ptree_links* node = header.parent(); node;) {
            parent = node;
            left = compare(key, static_cast<entry*>(node)->value.first);
            node = left ? node->left : node->right;
        }
    }
    bool const last_in_key_order = parent == &header || (parent == header.right && !left);
    detail::insert_and_rebalance(added, parent, left, header);
    if (last_in_key_order) header.right = added;
    children_->link_last(added);
    ++header.count;
}

template <class K, class D, class C>
detail::ptree_links* basic_ptree<K, D, C>::lower_bound(detail::ptree_children const& children, key_type const& key) {
    C const compare;
    detail::ptree_links const* found = nullptr;
    for (detail::ptree_links const* node = children.root(); node;) {
        if (!compare(static_cast<entry const*>(node)->value.first, key)) {
            found = node;
            node = node->left;
        } else {
            node = node->right;
        }
    }
    if (found && compare(key, static_cast<entry const*>(found)->value.first)) found = nullptr;
    return const_cast<detail::ptree_links*>(found);
}

template <class K, class D, class C>
typename basic_ptree<K, D, C>::iterator basic_ptree<K, D, C>::find(key_type const& key) {
    detail::ptree_links* found = lower_bound(*children_, key);
    return found ? iterator(found) : end();
}

template <class K, class D, class C>
typename basic_ptree<K, D, C>::const_iterator basic_ptree<K, D, C>::find(key_type const& key) const {
    detail::ptree_links* found = lower_bound(*children_, key);
    return found ? const_iterator(found) : end();
}

template <class K, class D, class C>
basic_ptree<K, D, C>* basic_ptree<K, D, C>::follow_path(path_type& path) {
    basic_ptree* node = this;
    while (!path.empty()) {
        detail::ptree_links* found = lower_bound(*node->children_, path.reduce());
        if (!found) return nullptr;
        node = &static_cast<entry*>(found)->value.second;
    }
    return node;
}

template <class K, class D, class C>
basic_ptree<K, D, C> const* basic_ptree<K, D, C>::follow_path(path_type& path) const {
    return const_cast<basic_ptree*>(this)->follow_path(path);
}

template <class K, class D, class C>
basic_ptree<K, D, C>& basic_ptree<K, D, C>::get_child(path_type const& path) {
    path_type walked = path;
    basic_ptree* node = follow_path(walked);
    if (!node) throw_wrapped(ptree_bad_path("No such node", path), detail::get_child_location());
    return *node;
}

template <class K, class D, class C>
basic_ptree<K, D, C> const& basic_ptree<K, D, C>::get_child(path_type const& path) const {
    return const_cast<basic_ptree*>(this)->get_child(path);
}

template <class K, class D, class C>
template <class Type, class Translator>
Type basic_ptree<K, D, C>::get_value(Translator translator) const {
    if (auto value = translator.get_value(data_)) return *value;
    throw_wrapped(ptree_bad_data("conversion of data to type \"" + detail::type_name<Type>() + "\" failed", data_),
                  QUELM_CURRENT_LOCATION);
}

template <class K, class D, class C>
template <class Type, class Translator>
Type basic_ptree<K, D, C>::get_value(Type const& default_value, Translator translator) const {
    if (auto value = translator.get_value(data_)) return *value;
    return default_value;
}

template <class K, class D, class C>
template <class Type, class Translator>
Type basic_ptree<K, D, C>::get(path_type const& path, Type const& default_value, Translator translator) const {
    path_type walked = path;
    basic_ptree const* node = follow_path(walked);
    return node ? node->get_value(default_value, translator) : default_value;
}

template <class K, class D, class C>
template <class Type, class Translator>
void basic_ptree<K, D, C>::put_value(Type const& value, Translator translator) {
    if (auto data = translator.put_value(value)) {
        data_ = *data;
        return;
    }
    throw_wrapped(ptree_bad_data("conversion of type \"" + detail::type_name<Type>() + "\" to data failed", value),
                  QUELM_CURRENT_LOCATION);
}

template <class K, class D, class C>
template <class Type, class Translator>
basic_ptree<K, D, C>& basic_ptree<K, D, C>::put(path_type const& path, Type const& value, Translator translator) {
    path_type walked = path;
    basic_ptree* node = this;
    while (!walked.empty()) {
        key_type key = walked.reduce();
        detail::ptree_links* found = lower_bound(*node->children_, key);
        node = found ? &static_cast<entry*>(found)->value.second : &node->append_child(key, basic_ptree()).second;
    }
    node->put_value(value, translator);
    return *node;
}

namespace detail {

// Builds a tree in bulk: every entry and children container it makes comes
// from one arena, and is released to it when it dies, whatever tree holds it
// then. Trees built so behave as any other (copies are made on the heap).
template <class Ptree>
class ptree_builder {
public:
    // A new last child of `parent` with the key [key, key + key_size), empty data
    // and no children.
    Ptree& append(Ptree& parent, char const* key, std::size_t key_size) {
        using entry = typename Ptree::entry;
        void* const memory = arena_.allocate(sizeof(entry));
        entry* made;
        try {
            made = new (memory) entry(key, key_size, arena_);
        } catch (...) {
            ptree_arena::release(memory, 1);
            throw;
        }
        parent.link_child(made);
        return made->value.second;
    }

private:
    ptree_arena arena_;
};

}  // namespace detail

}  // namespace quelm::property_tree
