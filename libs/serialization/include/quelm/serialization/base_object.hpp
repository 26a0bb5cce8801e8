#pragma once

// base_object<Base>(derived): the Base part of a derived object, to
// serialize from the derived class's serialize():
//
//   ar & quelm::serialization::base_object<shape>(*this);
//
// It also registers the void caster between the two classes (at load time
// of the module), so that a Derived saved through a Base pointer, or loaded
// into one, converts between the two addresses.

#include <type_traits>

#include <quelm/serialization/extended_type_info_typeid.hpp>
#include <quelm/serialization/singleton.hpp>
#include <quelm/serialization/void_cast.hpp>

namespace quelm::serialization {

namespace detail {

template <class Base, class Derived, class = void>
struct static_downcast_possible : std::false_type {};
template <class Base, class Derived>
struct static_downcast_possible<
    Base, Derived, std::void_t<decltype(static_cast<Derived*>(std::declval<Base*>()))>>
    : std::true_type {};

template <class Base, class Derived>
inline constexpr bool is_virtual_base_of_v =
    std::is_base_of_v<Base, Derived> && !std::is_same_v<Base, Derived> &&
    !static_downcast_possible<Base, Derived>::value;

template <class Derived, class Base>
struct registered_void_caster_primitive : void_cast_detail::void_caster_primitive<Derived, Base> {
    registered_void_caster_primitive()
        : void_cast_detail::void_caster_primitive<Derived, Base>(type_info_of<Derived>(),
                                                                 type_info_of<Base>()) {}
};
template <class Derived, class Base>
struct registered_void_caster_virtual_base
    : void_cast_detail::void_caster_virtual_base<Derived, Base> {
    registered_void_caster_virtual_base()
        : void_cast_detail::void_caster_virtual_base<Derived, Base>(type_info_of<Derived>(),
                                                                    type_info_of<Base>()) {}
};

}  // namespace detail

template <class Derived, class Base>
void const* void_cast_register() {
    using caster = std::conditional_t<detail::is_virtual_base_of_v<Base, Derived>,
                                      detail::registered_void_caster_virtual_base<Derived, Base>,
                                      detail::registered_void_caster_primitive<Derived, Base>>;
    load_time_instance<caster>::use();
    return &singleton<caster>::get_const_instance();
}

template <class Base, class Derived>
Base& base_object(Derived& d) {
    static_assert(std::is_base_of_v<Base, Derived>, "base_object needs a base class");
    void_cast_register<std::remove_const_t<Derived>, std::remove_const_t<Base>>();
    return static_cast<Base&>(d);
}
template <class Base, class Derived>
Base const& base_object(Derived const& d) {
    static_assert(std::is_base_of_v<Base, Derived>, "base_object needs a base class");
    void_cast_register<Derived, std::remove_const_t<Base>>();
    return static_cast<Base const&>(d);
}

}  // namespace quelm::serialization

#define QUELM_SERIALIZATION_BASE_OBJECT_NVP(name) \
    ::quelm::serialization::make_nvp(#name, ::quelm::serialization::base_object<name>(*this))
