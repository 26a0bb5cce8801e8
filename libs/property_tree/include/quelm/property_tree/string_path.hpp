#pragma once

// string_path: a path of keys separated by one character ('/' by default),
// such as "<xmlattr>/id". reduce() hands out the keys one by one.
//
// The empty path names the node itself; a trailing separator names the same
// node as the path without it; an empty component (a leading separator or
// two in a row) names a child whose key is the empty string. Copies keep the
// cursor at the same offset. Printed (dump), a path is its whole text,
// however far it has been reduced.

#include <cstddef>
#include <string>

#include <quelm/property_tree/id_translator.hpp>

namespace quelm::property_tree {

template <class String, class Translator>
class string_path {
public:
    using key_type = typename Translator::external_type;
    using char_type = typename String::value_type;

    explicit string_path(char_type separator = char_type('/')) : separator_(separator) {}
    string_path(String value, char_type separator = char_type('/'))
        : value_(std::move(value)), separator_(separator) {}
    string_path(char_type const* value, char_type separator = char_type('/'))
        : value_(value), separator_(separator) {}

    // Takes the next key: the text up to the next separator (or the end);
    // the cursor moves past that separator. Call only when !empty().
    key_type reduce() {
        std::size_t const stop = value_.find(separator_, cursor_);
        String key = value_.substr(cursor_, stop == String::npos ? String::npos : stop - cursor_);
        cursor_ = stop == String::npos ? value_.size() : stop + 1;
        return *Translator().get_value(key);
    }

    bool empty() const noexcept { return cursor_ >= value_.size(); }
    // True when at most one key is left.
    bool single() const noexcept { return value_.find(separator_, cursor_) == String::npos; }

    char_type separator() const noexcept { return separator_; }
    String dump() const { return value_; }
    // Where the next key begins.
    std::size_t cursor() const noexcept { return cursor_; }

private:
    String value_;
    char_type separator_;
    std::size_t cursor_ = 0;
};

// The path type of trees whose keys are Key.
template <class Key>
struct path_of;

template <class Char, class Traits, class Alloc>
struct path_of<std::basic_string<Char, Traits, Alloc>> {
    using key = std::basic_string<Char, Traits, Alloc>;
    using type = string_path<key, id_translator<key>>;
};

}  // namespace quelm::property_tree
