#pragma once

// The operators every archive offers to serializer code:
//
//   oa << x;  oa & x;      save x (a value, a pointer or a name-value pair)
//   ia >> x;  ia & x;      load x
//   ar.register_type<T>(); give class T its id and pointer serializer now, so
//                          that a T reached through a base pointer can be
//                          saved and loaded without an export key
//
// Archive is the most-derived archive class; each operator hands the value
// to Archive's save_override / load_override, which a format may overload
// (for example to write an element name for a name-value pair).

#include <type_traits>

#include <quelm/serialization/detail/iserializer.hpp>
#include <quelm/serialization/detail/oserializer.hpp>

namespace quelm::serialization {
// An empty base of every archive: it makes argument-dependent lookup search
// this namespace, so that serialize / save / load overloads declared here
// after the front end's own templates (those for the standard types, or a
// program's) are found when a serializer is instantiated.
struct archive_lookup_anchor {};
}  // namespace quelm::serialization

namespace quelm::archive::detail {

template <class Archive>
class interface_oarchive : public serialization::archive_lookup_anchor {
public:
    using is_saving = std::true_type;
    using is_loading = std::false_type;

    Archive* This() { return static_cast<Archive*>(this); }

    template <class T>
    Archive& operator<<(T const& t) {
        This()->save_override(t);
        return *This();
    }
    template <class T>
    Archive& operator&(T const& t) {
        return *This() << t;
    }
    template <class T>
    basic_pointer_oserializer const* register_type(T const* = nullptr) {
        basic_pointer_oserializer const& bpos = registered_pointer_oserializer<Archive, T>();
        This()->register_basic_serializer(bpos.get_basic_serializer());
        return &bpos;
    }
    template <class Helper>
    Helper& get_helper(void const* key) {
        return This()->template find_helper<Helper>(key);
    }

protected:
    interface_oarchive() = default;
};

template <class Archive>
class interface_iarchive : public serialization::archive_lookup_anchor {
public:
    using is_saving = std::false_type;
    using is_loading = std::true_type;

    Archive* This() { return static_cast<Archive*>(this); }

    template <class T>
    Archive& operator>>(T& t) {
        This()->load_override(t);
        return *This();
    }
    template <class T>
    Archive& operator>>(serialization::nvp<T> const& t) {
        This()->load_override(t);
        return *This();
    }
    template <class T>
    Archive& operator&(T& t) {
        return *This() >> t;
    }
    template <class T>
    Archive& operator&(serialization::nvp<T> const& t) {
        return *This() >> t;
    }
    template <class T>
    basic_pointer_iserializer const* register_type(T* = nullptr) {
        basic_pointer_iserializer const& bpis = registered_pointer_iserializer<Archive, T>();
        This()->register_basic_serializer(bpis.get_basic_serializer());
        return &bpis;
    }
    template <class Helper>
    Helper& get_helper(void const* key) {
        return This()->template find_helper<Helper>(key);
    }

protected:
    interface_iarchive() = default;
};

}  // namespace quelm::archive::detail
