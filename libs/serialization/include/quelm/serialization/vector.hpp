#pragma once

// std::vector: the element count (collection_size_type), then each element.
//
// Loading never trusts the count for memory: elements that hold no tracked
// object (is_address_free) are appended one by one, so the vector grows
// only as far as the input really reaches. Other elements must stay where
// they are loaded (tracked objects are known by address, and pointers loaded
// later may point at them), so the vector reserves its storage once for the
// count, which the format's load(collection_size_type&) bounds by what its
// input can still hold where the input can tell; the elements are still made
// one at a time as they load, so the memory in use follows the input on
// every stream (a claim beyond what the system can reserve raises
// std::bad_alloc at once).

#include <cstddef>
#include <vector>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::serialization {

template <class Archive, class T, class A>
void serialize(Archive& ar, std::vector<T, A>& v, unsigned) {
    if constexpr (Archive::is_saving::value) {
        collection_size_type count(v.size());
        ar << make_nvp("count", count);
        if constexpr (std::is_same_v<T, bool>) {
            for (bool b : v) ar << make_nvp("item", b);
        } else {
            for (T const& item : v) ar << make_nvp("item", item);
        }
    } else {
        collection_size_type count;
        ar >> make_nvp("count", count);
        std::size_t const n = count;
        v.clear();
        if (n > v.max_size()) throw archive::archive_exception(archive::archive_exception::input_stream_error);
        if constexpr (is_address_free<T>::value) {
            constexpr std::size_t first_reserve = 4096;
            v.reserve(n < first_reserve ? n : first_reserve);
            for (std::size_t i = 0; i < n; ++i) {
                T item{};
                ar >> make_nvp("item", item);
                v.push_back(std::move(item));
            }
        } else {
            // The storage is reserved for the count at once and never moves,
            // but elements are made one by one as they load: only the
            // memory of elements the input really holds is ever touched.
            v.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                v.emplace_back();
                ar >> make_nvp("item", v.back());
            }
        }
    }
}

template <class T, class A>
struct implementation_level<std::vector<T, A>> {
    static constexpr level_type value = object_serializable;
};
template <class T, class A>
struct tracking_level<std::vector<T, A>> {
    static constexpr tracking_type value = track_never;
};

}  // namespace quelm::serialization
