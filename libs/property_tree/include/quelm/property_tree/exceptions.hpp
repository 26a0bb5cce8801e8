#pragma once

// Errors of the property tree. All derive from ptree_error (a
// std::runtime_error); the tree throws them wrapped (quelm::wrapexcept), so
// they are also caught as quelm::exception.

#include <stdexcept>
#include <string>

#include <quelm/any.hpp>
#include <quelm/system/config.hpp>

namespace quelm::property_tree {

class QUELM_SYMBOL_VISIBLE ptree_error : public std::runtime_error {
public:
    explicit ptree_error(std::string const& text) : std::runtime_error(text) {}
};

// A datum that its translator could not convert; holds a copy of the datum.
class QUELM_SYMBOL_VISIBLE ptree_bad_data : public ptree_error {
public:
    template <class T>
    ptree_bad_data(std::string const& text, T const& data) : ptree_error(text), data_(data) {}

    // The datum, when it is a T; else null.
    template <class T>
    T const* data() const noexcept {
        return any_cast<T>(&data_);
    }

private:
    any data_;
};

// A path that leads nowhere. The text is `message` + " (" + path + ")";
// holds a copy of the path (text, separator and cursor).
class QUELM_SYMBOL_VISIBLE ptree_bad_path : public ptree_error {
public:
    template <class Path>
    ptree_bad_path(std::string const& message, Path const& path)
        : ptree_error(message + " (" + path.dump() + ")"), path_(path) {}

    // The path, when it is a Path; else null.
    template <class Path>
    Path const* path() const noexcept {
        return any_cast<Path>(&path_);
    }

private:
    any path_;
};

}  // namespace quelm::property_tree
