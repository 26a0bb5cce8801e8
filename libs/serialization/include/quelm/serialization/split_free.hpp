#pragma once

// A free serialize() that calls free save(ar, t const&, version) on output
// and load(ar, t&, version) on input (both found by argument-dependent
// lookup or in quelm::serialization):
//
//   QUELM_SERIALIZATION_SPLIT_FREE(my::type)   // at namespace scope, outside any namespace

namespace quelm::serialization {

template <class Archive, class T>
void split_free(Archive& ar, T& t, unsigned version) {
    if constexpr (Archive::is_saving::value)
        save(ar, static_cast<T const&>(t), version);
    else
        load(ar, t, version);
}

}  // namespace quelm::serialization

#define QUELM_SERIALIZATION_SPLIT_FREE(T)                                     \
    namespace quelm::serialization {                                          \
    template <class Archive>                                                  \
    inline void serialize(Archive& ar, T& t, unsigned version) {              \
        split_free(ar, t, version);                                           \
    }                                                                         \
    }
