#pragma once

// A member serialize() that calls the class's save() const on output and
// load() on input:
//
//   template <class Archive> void save(Archive& ar, unsigned version) const;
//   template <class Archive> void load(Archive& ar, unsigned version);
//   QUELM_SERIALIZATION_SPLIT_MEMBER()

#include <quelm/serialization/access.hpp>

namespace quelm::serialization {

template <class Archive, class T>
void split_member(Archive& ar, T& t, unsigned version) {
    if constexpr (Archive::is_saving::value)
        access::member_save(ar, static_cast<T const&>(t), version);
    else
        access::member_load(ar, t, version);
}

}  // namespace quelm::serialization

#define QUELM_SERIALIZATION_SPLIT_MEMBER()                                   \
    template <class Archive>                                                 \
    void serialize(Archive& ar, unsigned version) {                          \
        ::quelm::serialization::split_member(ar, *this, version);            \
    }
