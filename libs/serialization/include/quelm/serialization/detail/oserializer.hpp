/*
 * Turns a C++ value into calls on an output archive, with the route chosen at compile time from
 * the type's traits. A class object reaches the engine as an untyped address plus a shared
 * oserializer, whose save_data restores the type and runs the class's serialize function. A
 * pointer is first resolved to the object's dynamic type, and the pointer serializer for that type
 * then writes construction data followed by the object, which re-enters the archive through its <<
 * operator. Saving a derived object through a base pointer depends on that type's pointer
 * serializer already being in the map kept for the archive type.
 */
#pragma once

// The output side of the front end: the serializers that the engine calls
// for class T with archive type Archive, and save(), which sends a value of
// any kind where it belongs: primitives to the format, class objects to the
// engine (or straight to serialize() for untracked classes without class
// information), pointers through the engine's pointer protocol.

#include <type_traits>
#include <typeinfo>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_oarchive.hpp>
#include <quelm/serialization/extended_type_info_typeid.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/serialize.hpp>
#include <quelm/serialization/singleton.hpp>
#include <quelm/serialization/traits.hpp>
#include <quelm/serialization/void_cast.hpp>

namespace quelm::archive::detail {

template <class Archive, class T>
class oserializer : public basic_oserializer {
public:
    oserializer() : basic_oserializer(serialization::type_info_of<T>()) {}

    void save_data(basic_oarchive& ar, void const* x) const override {
        // The const is cast away because the same serialize function also loads, and so takes a
        // mutable object.
        serialization::serialize_adl(static_cast<Archive&>(ar),
                                     *static_cast<T*>(const_cast<void*>(x)),
                                     serialization::version<T>::value);
    }
    bool has_class_info() const override {
        return serialization::implementation_level<T>::value >= serialization::object_class_info;
    }
    bool tracking_level(unsigned) const override {
        // A selectively tracked class counts as tracked only once a pointer_oserializer for the
        // same Archive and T has called set_bpos. Code that saves a T through a pointer therefore
        // also changes how objects of T saved by value are tracked.
        auto const level = serialization::tracking_level<T>::value;
        return level == serialization::track_always ||
               (level == serialization::track_selectively && get_bpos() != nullptr);
    }
    version_type class_version() const override {
        return version_type(serialization::version<T>::value);
    }
    bool is_polymorphic() const override { return std::is_polymorphic_v<T>; }
};

template <class Archive, class T>
class pointer_oserializer : public basic_pointer_oserializer {
public:
    pointer_oserializer() : basic_pointer_oserializer(serialization::type_info_of<T>()) {
        object_oserializer().set_bpos(this);
        archive_serializer_map<Archive>::insert(this);
    }
    ~pointer_oserializer() override { archive_serializer_map<Archive>::erase(this); }

    basic_oserializer const& get_basic_serializer() const override {
        return object_oserializer();
    }
    void save_pointee(basic_oarchive& ar, void const* x) const override {
        auto& archive = static_cast<Archive&>(ar);
        T const* t = static_cast<T const*>(x);
        // Construction data must precede the object: the loader needs it to construct the T before
        // it can read the contents into it.
        serialization::save_construct_data_adl(archive, t, serialization::version<T>::value);
        archive << serialization::make_nvp(nullptr, *t);
    }

private:
    static oserializer<Archive, T> const& object_oserializer() {
        return serialization::singleton<oserializer<Archive, T>>::get_const_instance();
    }
};

// The pointer serializer of T for Archive, created while the module loads.
template <class Archive, class T>
basic_pointer_oserializer const& registered_pointer_oserializer() {
    serialization::load_time_instance<pointer_oserializer<Archive, T>>::use();
    return serialization::singleton<pointer_oserializer<Archive, T>>::get_const_instance();
}

// Saves the pointee under its dynamic type. For a Base* to a Derived, true_eti describes Derived,
// the address is adjusted to the start of the Derived, and the Derived serializer from the map
// does the writing.
template <class Archive, class T>
void save_pointer(Archive& ar, T const* t) {
    static_assert(std::is_class_v<T>, "only pointers to class objects are serialized");
    if (!t) {
        // A null pointer is stored as class id -1 alone, with no object after it.
        static_cast<basic_oarchive&>(ar).write_id(class_id_type(-1));
        ar.end_preamble();
        return;
    }
    // Without a virtual function, typeid would give only the static type, so the pointee is saved
    // as a plain T.
    if constexpr (!std::is_polymorphic_v<T>) {
        ar.save_pointer(t, &registered_pointer_oserializer<Archive, T>());
    } else {
        auto const& this_eti = serialization::type_info_of<T>();
        auto const* true_eti =
            static_cast<serialization::typeid_system::extended_type_info_typeid_0 const&>(this_eti)
                .get_extended_type_info(typeid(*t));
        if (!true_eti)
            throw archive_exception(archive_exception::unregistered_class,
                                    "derived class not registered or exported");
        // An abstract T can't be the dynamic type of an object, so no pointer serializer is
        // instantiated for it.
        if constexpr (!std::is_abstract_v<T>) {
            if (*true_eti == this_eti) {
                ar.save_pointer(t, &registered_pointer_oserializer<Archive, T>());
                return;
            }
        }
        // With multiple inheritance a base subobject may start at another address than the whole
        // object. The serializer casts the void pointer straight to the derived type, so it must
        // get the most-derived address.
        void const* most_derived = serialization::void_downcast(*true_eti, this_eti, t);
        if (!most_derived)
            throw archive_exception(archive_exception::unregistered_void_cast,
                                    true_eti->get_key() ? true_eti->get_key() : true_eti->debug_name(),
                                    this_eti.get_key() ? this_eti.get_key() : this_eti.debug_name());
        auto const* bpos = static_cast<basic_pointer_oserializer const*>(
            archive_serializer_map<Archive>::find(*true_eti));
        // A type can be known to the type registry and still have no pointer serializer for this
        // particular Archive.
        if (!bpos)
            throw archive_exception(archive_exception::unregistered_class,
                                    "derived class not registered or exported");
        ar.save_pointer(most_derived, bpos);
    }
}

template <class Archive, class T>
void save(Archive& ar, T const& t) {
    if constexpr (serialization::is_nvp<T>::value) {
        save(ar, t.const_value());
    } else if constexpr (std::is_pointer_v<T>) {
        save_pointer(ar, static_cast<std::remove_pointer_t<T> const*>(t));
    } else if constexpr (serialization::implementation_level<T>::value ==
                         serialization::primitive_type) {
        // load() reads an enum back through the same underlying type, so changing that type
        // changes the stored format.
        if constexpr (std::is_enum_v<T>)
            ar.save(static_cast<std::underlying_type_t<T>>(t));
        else
            ar.save(t);
    } else {
        static_assert(serialization::implementation_level<T>::value !=
                          serialization::not_serializable,
                      "this type cannot be serialized");
        // This condition must stay identical to the one in load(), or the two sides disagree about
        // what was written. No version is stored on this path; the loader passes its own current
        // version to serialize.
        if constexpr (serialization::implementation_level<T>::value ==
                          serialization::object_serializable &&
                      serialization::tracking_level<T>::value == serialization::track_never) {
            serialization::serialize_adl(ar, const_cast<T&>(t), serialization::version<T>::value);
        } else {
            ar.save_object(&t, serialization::singleton<oserializer<Archive, T>>::get_const_instance());
        }
    }
}

}  // namespace quelm::archive::detail
