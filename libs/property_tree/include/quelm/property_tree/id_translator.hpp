#pragma once

// Translators turn a tree's data (and a path's key text) into values and
// back. A translator has `internal_type` and `external_type` and two
// operations that return an empty optional when the conversion fails:
//     std::optional<external_type> get_value(internal_type const&);
//     std::optional<internal_type> put_value(external_type const&);
// id_translator is the identity and never fails.

#include <optional>

namespace quelm::property_tree {

template <class T>
struct id_translator {
    using internal_type = T;
    using external_type = T;

    std::optional<T> get_value(T const& value) const { return value; }
    std::optional<T> put_value(T const& value) const { return value; }
};

// The translator used when none is given: only between a type and itself.
template <class Internal, class External>
struct translator_between;

template <class T>
struct translator_between<T, T> {
    using type = id_translator<T>;
};

}  // namespace quelm::property_tree
