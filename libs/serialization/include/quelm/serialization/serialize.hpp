#pragma once

// The serialize protocol. A class is made serializable in one of two ways:
//
//   a member   template <class Archive> void serialize(Archive& ar, unsigned version);
//   a free     template <class Archive> void serialize(Archive& ar, T& t, unsigned version);
//              in T's namespace or in quelm::serialization
//
// and either may split into save / load (split_member.hpp, split_free.hpp).
// The same function both saves and loads: `ar & x` is `ar << x` on an
// output archive and `ar >> x` on an input archive.
//
// load_construct_data(ar, T* storage, version) constructs an object that a
// pointer load creates, before its data is loaded; the default
// default-constructs it. A class without a default constructor provides its
// own (free, found like serialize), and save_construct_data to store what it
// needs.

#include <quelm/serialization/access.hpp>

namespace quelm::serialization {

template <class Archive, class T>
void serialize(Archive& ar, T& t, unsigned version) {
    access::serialize(ar, t, version);
}

template <class Archive, class T>
void save_construct_data(Archive&, T const*, unsigned) {}

template <class Archive, class T>
void load_construct_data(Archive&, T* t, unsigned) {
    access::construct<T>(t);
}

// Calls with argument-dependent lookup, so that a free function in T's own
// namespace is preferred to the defaults above.
template <class Archive, class T>
void serialize_adl(Archive& ar, T& t, unsigned version) {
    serialize(ar, t, version);
}
template <class Archive, class T>
void save_construct_data_adl(Archive& ar, T const* t, unsigned version) {
    save_construct_data(ar, t, version);
}
template <class Archive, class T>
void load_construct_data_adl(Archive& ar, T* t, unsigned version) {
    load_construct_data(ar, t, version);
}

}  // namespace quelm::serialization
