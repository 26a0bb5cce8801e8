#pragma once

// std::pair: first, then second.

#include <type_traits>
#include <utility>

#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::serialization {

template <class Archive, class F, class S>
void serialize(Archive& ar, std::pair<F, S>& p, unsigned) {
    // A map's key is const in its value type; it is loaded before insertion.
    ar & make_nvp("first", const_cast<std::remove_const_t<F>&>(p.first));
    ar & make_nvp("second", p.second);
}

template <class F, class S>
struct implementation_level<std::pair<F, S>> {
    static constexpr level_type value = object_serializable;
};
template <class F, class S>
struct tracking_level<std::pair<F, S>> {
    static constexpr tracking_type value = track_never;
};

}  // namespace quelm::serialization
