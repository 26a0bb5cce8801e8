#pragma once

// Per-class serialization traits, each with a macro to set it for a class
// (use the macros at namespace scope, outside any namespace):
//
// implementation_level<T>: how T is stored.
//   primitive_type       the format stores it directly (arithmetic types,
//                        enums, std::string, std::wstring, the id types);
//   object_serializable  its serialize() is called without class information;
//   object_class_info    class information (tracking, version) is stored once
//                        per archive before the first object (class default).
//   QUELM_CLASS_IMPLEMENTATION(T, object_serializable)
//
// tracking_level<T>: whether an object reached twice is stored once.
//   track_never, track_selectively (tracked when the program stores the
//   class through a pointer anywhere; class default), track_always.
//   QUELM_CLASS_TRACKING(T, track_always)
//
// version<T>: the class version stored with its class information (default
//   0), passed to serialize(); loading data stored with a higher version
//   raises unsupported_class_version.
//   QUELM_CLASS_VERSION(T, 2)

#include <cstddef>
#include <string>
#include <type_traits>

#include <quelm/serialization/basic_archive.hpp>

namespace quelm::serialization {

enum level_type { not_serializable = 0, primitive_type = 1, object_serializable = 2,
                  object_class_info = 3 };
enum tracking_type { track_never = 0, track_selectively = 1, track_always = 2 };

// The number of elements of a stored collection: a primitive of its own so
// that a format can give it its own form.
class collection_size_type {
public:
    using base_type = std::size_t;
    constexpr collection_size_type() noexcept : t(0) {}
    constexpr explicit collection_size_type(std::size_t n) noexcept : t(n) {}
    constexpr operator std::size_t() const noexcept { return t; }
    std::size_t& value() noexcept { return t; }

private:
    std::size_t t;
};

namespace detail {
template <class T>
struct is_primitive_by_default
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T>> {};
template <class C, class Tr, class A>
struct is_primitive_by_default<std::basic_string<C, Tr, A>> : std::true_type {};
template <> struct is_primitive_by_default<collection_size_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::library_version_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::version_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::class_id_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::class_id_optional_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::class_id_reference_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::object_id_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::object_reference_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::tracking_type> : std::true_type {};
template <> struct is_primitive_by_default<archive::class_name_type> : std::true_type {};
}  // namespace detail

template <class T>
struct implementation_level {
    static constexpr level_type value =
        detail::is_primitive_by_default<T>::value ? primitive_type
        : std::is_class_v<T>                      ? object_class_info
                                                  : not_serializable;
};

template <class T>
struct tracking_level {
    static constexpr tracking_type value =
        implementation_level<T>::value == primitive_type ? track_never : track_selectively;
};

// A type whose objects hold no tracked object by value, so a container
// may move them after loading (primitives, pointers, smart pointers).
template <class T>
struct is_address_free
    : std::bool_constant<implementation_level<T>::value == primitive_type ||
                         std::is_pointer_v<T>> {};

template <class T>
struct version {
    static constexpr unsigned value = 0;
};

}  // namespace quelm::serialization

#define QUELM_CLASS_IMPLEMENTATION(T, E)                                    \
    template <>                                                             \
    struct quelm::serialization::implementation_level<T> {                  \
        static constexpr ::quelm::serialization::level_type value =         \
            ::quelm::serialization::E;                                      \
    };

#define QUELM_CLASS_TRACKING(T, E)                                          \
    template <>                                                             \
    struct quelm::serialization::tracking_level<T> {                        \
        static constexpr ::quelm::serialization::tracking_type value =      \
            ::quelm::serialization::E;                                      \
    };

#define QUELM_CLASS_VERSION(T, N)                                           \
    template <>                                                             \
    struct quelm::serialization::version<T> {                               \
        static constexpr unsigned value = N;                                \
    };
