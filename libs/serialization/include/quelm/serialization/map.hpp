#pragma once

// std::map: the element count, then each (key, value) pair. On load each
// pair is read into a temporary and moved into the map; the archive is told
// where the value went (reset_object_address), so that pointers to it
// loaded later point into the map.

#include <cstddef>
#include <map>
#include <utility>

#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>
#include <quelm/serialization/utility.hpp>

namespace quelm::serialization {

template <class Archive, class K, class V, class C, class A>
void serialize(Archive& ar, std::map<K, V, C, A>& m, unsigned) {
    if constexpr (Archive::is_saving::value) {
        collection_size_type count(m.size());
        ar << make_nvp("count", count);
        for (auto const& item : m) ar << make_nvp("item", item);
    } else {
        collection_size_type count;
        ar >> make_nvp("count", count);
        std::size_t const n = count;
        m.clear();
        auto hint = m.begin();
        for (std::size_t i = 0; i < n; ++i) {
            std::pair<K, V> item{};
            ar >> make_nvp("item", item);
            hint = m.emplace_hint(hint, std::move(item.first), std::move(item.second));
            ar.reset_object_address(&hint->second, &item.second);
            ++hint;
        }
    }
}

template <class K, class V, class C, class A>
struct implementation_level<std::map<K, V, C, A>> {
    static constexpr level_type value = object_serializable;
};
template <class K, class V, class C, class A>
struct tracking_level<std::map<K, V, C, A>> {
    static constexpr tracking_type value = track_never;
};

}  // namespace quelm::serialization
