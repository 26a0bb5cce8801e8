#pragma once

// extended_type_info_typeid<T>: the type record of class T in the typeid
// system, one per module (singleton<>). Its key is the class's export key
// (export.hpp) or null. It registers itself when created and unregisters
// when destroyed.
//
// guid<T>() gives T's export key; QUELM_CLASS_EXPORT_KEY (export.hpp)
// specialises it.

#include <type_traits>
#include <typeinfo>

#include <quelm/serialization/access.hpp>
#include <quelm/serialization/extended_type_info.hpp>
#include <quelm/serialization/singleton.hpp>

namespace quelm::serialization {

template <class T>
struct guid_defined : std::false_type {};

template <class T>
inline char const* guid() {
    return nullptr;
}

template <class T>
class extended_type_info_typeid : public typeid_system::extended_type_info_typeid_0 {
public:
    extended_type_info_typeid() : typeid_system::extended_type_info_typeid_0(guid<T>()) {
        type_register(typeid(T));
        key_register();
    }
    ~extended_type_info_typeid() override {
        key_unregister();
        type_unregister();
    }

    char const* debug_name() const override {
        char const* name = typeid(T).name();
        return *name == '*' ? name + 1 : name;
    }
    void* construct_object(unsigned count, ...) const override {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            if (count == 0) return access::create<T>();
        }
        return nullptr;
    }
    void destroy_object(void const* p) const override {
        if constexpr (!std::is_abstract_v<T>) access::destroy(static_cast<T const*>(p));
    }
};

// The record of class T in this module.
template <class T>
extended_type_info const& type_info_of() {
    return singleton<extended_type_info_typeid<std::remove_cv_t<T>>>::get_const_instance();
}

}  // namespace quelm::serialization
