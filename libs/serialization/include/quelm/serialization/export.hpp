#pragma once

// Export: gives a class its external key (stored in archives with the first
// pointer to a polymorphic object) and creates, while the module loads, its
// type record and its pointer serializers for every archive type whose
// header was included before the macro.
//
//   QUELM_CLASS_EXPORT_KEY(my::circle)            key "my::circle"
//   QUELM_CLASS_EXPORT_KEY2(my::circle, "circle")  key "circle"
//   QUELM_CLASS_EXPORT_IMPLEMENT(my::circle)      in one source file
//   QUELM_CLASS_EXPORT(my::circle)                both, in one source file
//
// Use the macros at namespace scope, outside any namespace. An archive
// header makes its type known to the export machinery with
// QUELM_SERIALIZATION_REGISTER_ARCHIVE(archive type).

#include <type_traits>

#include <quelm/serialization/detail/iserializer.hpp>
#include <quelm/serialization/detail/oserializer.hpp>
#include <quelm/serialization/extended_type_info_typeid.hpp>
#include <quelm/serialization/singleton.hpp>

namespace quelm::archive::detail {

struct adl_tag {};

template <class Archive, class Serializable>
struct ptr_serialization_support {
    static void instantiate() {
        if constexpr (Archive::is_saving::value)
            registered_pointer_oserializer<Archive, Serializable>();
        else if constexpr (!std::is_abstract_v<Serializable>)
            registered_pointer_iserializer<Archive, Serializable>();
    }
    template <void (*)()>
    struct instantiate_function {};
    // Naming instantiate here makes the compiler instantiate it whenever
    // overload resolution looks at this return type.
    using type = instantiate_function<&ptr_serialization_support::instantiate>;
};

// The fallback candidate: wins the call below (exact match on the int
// argument) while every archive's candidate is still looked at.
template <class Serializable>
void instantiate_ptr_serialization(Serializable*, int, adl_tag) {}

template <class T>
struct guid_initializer {
    guid_initializer const& export_guid() const {
        serialization::type_info_of<T>();
        instantiate_ptr_serialization(static_cast<T*>(nullptr), 0, adl_tag());
        return *this;
    }
};

template <class T>
struct init_guid;

}  // namespace quelm::archive::detail

#define QUELM_SERIALIZATION_REGISTER_ARCHIVE(Archive)                                    \
    namespace quelm::archive::detail {                                                   \
    template <class Serializable>                                                        \
    typename ptr_serialization_support<Archive, Serializable>::type                      \
    instantiate_ptr_serialization(Serializable*, Archive*, adl_tag);                     \
    }

#define QUELM_CLASS_EXPORT_KEY2(T, K)                                                    \
    namespace quelm::serialization {                                                     \
    template <>                                                                          \
    struct guid_defined<T> : std::true_type {};                                          \
    template <>                                                                          \
    inline char const* guid<T>() {                                                       \
        return K;                                                                        \
    }                                                                                    \
    }

#define QUELM_CLASS_EXPORT_KEY(T) QUELM_CLASS_EXPORT_KEY2(T, #T)

#define QUELM_CLASS_EXPORT_IMPLEMENT(T)                                                  \
    namespace quelm::archive::detail {                                                   \
    template <>                                                                          \
    struct init_guid<T> {                                                                \
        static guid_initializer<T> const& g;                                             \
    };                                                                                   \
    guid_initializer<T> const& init_guid<T>::g =                                         \
        ::quelm::serialization::singleton<guid_initializer<T>>::get_const_instance()      \
            .export_guid();                                                              \
    }

#define QUELM_CLASS_EXPORT(T) QUELM_CLASS_EXPORT_KEY(T) QUELM_CLASS_EXPORT_IMPLEMENT(T)
