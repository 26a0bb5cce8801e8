#pragma once

// std::unique_ptr: stored as the pointer it holds. On load the unique_ptr
// takes ownership of the object the pointer load created; an archive that
// names an object this archive did not create through a pointer, or one
// that another owner already holds, raises pointer_conflict.

#include <memory>

#include <quelm/serialization/detail/iserializer.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::serialization {

template <class Archive, class T, class D>
void serialize(Archive& ar, std::unique_ptr<T, D>& p, unsigned) {
    if constexpr (Archive::is_saving::value) {
        T const* const raw = p.get();
        ar << make_nvp("tx", raw);
    } else {
        T* raw = nullptr;
        void const* origin = archive::detail::load_named_pointer(ar, "tx", raw);
        if (raw) archive::detail::adopt_created_object(ar, origin);
        p.reset(raw);
    }
}

template <class T, class D>
struct implementation_level<std::unique_ptr<T, D>> {
    static constexpr level_type value = object_serializable;
};
template <class T, class D>
struct tracking_level<std::unique_ptr<T, D>> {
    static constexpr tracking_type value = track_never;
};
template <class T, class D>
struct is_address_free<std::unique_ptr<T, D>> : std::true_type {};

}  // namespace quelm::serialization
