#pragma once

// The input side of the front end: the serializers that the engine calls
// for class T with archive type Archive, and load(), the mirror of save().
//
// A smart pointer adopts the object that its own pointer load reached, and
// only when that load created it and no owner adopted it before
// (basic_iarchive::take_reached_object), so a crafted archive cannot make
// two owners free one object, nor an owner free an object it did not
// create (or a part of one).

#include <new>
#include <type_traits>
#include <utility>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_iarchive.hpp>
#include <quelm/serialization/extended_type_info_typeid.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/serialize.hpp>
#include <quelm/serialization/singleton.hpp>
#include <quelm/serialization/traits.hpp>
#include <quelm/serialization/void_cast.hpp>

namespace quelm::archive::detail {

template <class Archive, class T>
class iserializer : public basic_iserializer {
public:
    iserializer() : basic_iserializer(serialization::type_info_of<T>()) {}

    void load_data(basic_iarchive& ar, void* x, unsigned file_version) const override {
        if (file_version > serialization::version<T>::value)
            throw archive_exception(archive_exception::unsupported_class_version,
                                    get_eti().get_key() ? get_eti().get_key() : get_eti().debug_name());
        serialization::serialize_adl(static_cast<Archive&>(ar), *static_cast<T*>(x),
                                     file_version);
    }
    bool has_class_info() const override {
        return serialization::implementation_level<T>::value >= serialization::object_class_info;
    }
    bool tracking_level(unsigned) const override {
        auto const level = serialization::tracking_level<T>::value;
        return level == serialization::track_always ||
               (level == serialization::track_selectively && get_bpis_ptr() != nullptr);
    }
    version_type class_version() const override {
        return version_type(serialization::version<T>::value);
    }
    bool is_polymorphic() const override { return std::is_polymorphic_v<T>; }
    void destroy_object(void* x) const override {
        if constexpr (!std::is_abstract_v<T>) serialization::access::destroy(static_cast<T*>(x));
    }
};

template <class Archive, class T>
class pointer_iserializer : public basic_pointer_iserializer {
    static_assert(!std::is_abstract_v<T>, "an abstract class is never created");

public:
    pointer_iserializer() : basic_pointer_iserializer(serialization::type_info_of<T>()) {
        object_iserializer().set_bpis(this);
        archive_serializer_map<Archive>::insert(this);
    }
    ~pointer_iserializer() override { archive_serializer_map<Archive>::erase(this); }

    basic_iserializer const& get_basic_serializer() const override {
        return object_iserializer();
    }
    // The storage matches what `delete` of a T frees.
    void* allocate_object() const override {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return ::operator new(sizeof(T), std::align_val_t(alignof(T)));
        else
            return ::operator new(sizeof(T));
    }
    void load_pointee(basic_iarchive& ar, void* storage, unsigned file_version) const override {
        auto& archive = static_cast<Archive&>(ar);
        ar.next_object_pointer(storage);
        T* t = static_cast<T*>(storage);
        try {
            serialization::load_construct_data_adl(archive, t, file_version);
        } catch (...) {
            deallocate(storage);
            throw;
        }
        try {
            archive >> serialization::make_nvp(nullptr, *t);
        } catch (...) {
            t->~T();
            deallocate(storage);
            throw;
        }
    }

private:
    static iserializer<Archive, T> const& object_iserializer() {
        return serialization::singleton<iserializer<Archive, T>>::get_const_instance();
    }
    static void deallocate(void* storage) {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(storage, std::align_val_t(alignof(T)));
        else
            ::operator delete(storage);
    }
};

template <class Archive, class T>
basic_pointer_iserializer const& registered_pointer_iserializer() {
    serialization::load_time_instance<pointer_iserializer<Archive, T>>::use();
    return serialization::singleton<pointer_iserializer<Archive, T>>::get_const_instance();
}

template <class Archive>
basic_pointer_iserializer const* find_pointer_iserializer(
    serialization::extended_type_info const& eti) {
    return static_cast<basic_pointer_iserializer const*>(archive_serializer_map<Archive>::find(eti));
}

// Loads a pointer into `t`; returns the most-derived address of the object
// (null for a null pointer), which identifies the object whatever base `t`
// points to.
template <class Archive, class T>
void const* load_pointer(Archive& ar, T*& t) {
    static_assert(std::is_class_v<T>, "only pointers to class objects are serialized");
    basic_pointer_iserializer const* bpis = nullptr;
    if constexpr (!std::is_abstract_v<T>) bpis = &registered_pointer_iserializer<Archive, T>();
    void* x = nullptr;
    basic_pointer_iserializer const* used =
        ar.load_pointer(x, bpis, &find_pointer_iserializer<Archive>);
    if (!x) {
        t = nullptr;
        return nullptr;
    }
    void* converted = x;
    if (used != bpis) {
        auto const& this_eti = serialization::type_info_of<T>();
        converted = serialization::void_upcast(used->get_eti(), this_eti, x);
        if (!converted) {
            auto const& from = used->get_eti();
            throw archive_exception(archive_exception::unregistered_void_cast,
                                    from.get_key() ? from.get_key() : from.debug_name(),
                                    this_eti.get_key() ? this_eti.get_key() : this_eti.debug_name());
        }
    }
    t = static_cast<T*>(converted);
    return x;
}

// Whether Archive stores items as named elements (it has load_start).
template <class Archive, class = void>
struct names_elements : std::false_type {};
template <class Archive>
struct names_elements<Archive, std::void_t<decltype(std::declval<Archive&>().load_start(nullptr))>>
    : std::true_type {};

// load_pointer for a pointer its owner stored as the item `name`.
template <class Archive, class T>
void const* load_named_pointer(Archive& ar, char const* name, T*& t) {
    if constexpr (names_elements<Archive>::value) {
        ar.load_start(name);
        void const* const origin = load_pointer(ar, t);
        ar.load_end(name);
        return origin;
    } else {
        return load_pointer(ar, t);
    }
}

// Marks the object that the latest pointer load reached, at most-derived
// address `origin`, as owned; an object not created by that load or an
// earlier one, or already owned, is pointer_conflict.
inline void adopt_created_object(basic_iarchive& ar, void const* origin) {
    if (!ar.take_reached_object(origin))
        throw archive_exception(archive_exception::pointer_conflict);
}

template <class Archive, class T>
void load(Archive& ar, T& t) {
    if constexpr (serialization::is_nvp<std::remove_cv_t<T>>::value) {
        load(ar, t.value());
    } else if constexpr (std::is_pointer_v<T>) {
        std::remove_pointer_t<T>* p = nullptr;
        load_pointer(ar, p);
        t = p;
    } else if constexpr (serialization::implementation_level<T>::value ==
                         serialization::primitive_type) {
        if constexpr (std::is_enum_v<T>) {
            std::underlying_type_t<T> value{};
            ar.load(value);
            t = static_cast<T>(value);
        } else {
            ar.load(t);
        }
    } else {
        static_assert(serialization::implementation_level<T>::value !=
                          serialization::not_serializable,
                      "this type cannot be serialized");
        if constexpr (serialization::implementation_level<T>::value ==
                          serialization::object_serializable &&
                      serialization::tracking_level<T>::value == serialization::track_never) {
            serialization::serialize_adl(ar, t, serialization::version<T>::value);
        } else {
            ar.load_object(&t, serialization::singleton<iserializer<Archive, T>>::get_const_instance());
        }
    }
}

}  // namespace quelm::archive::detail
