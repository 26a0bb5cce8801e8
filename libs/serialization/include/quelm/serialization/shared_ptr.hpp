#pragma once

// std::shared_ptr: stored as the pointer it holds (tracked, so an object
// shared by several owners is stored once). On load, every shared_ptr that
// names one object shares one count, whichever base class each points
// through; the archive keeps one owner of each such object until it is
// destroyed. An object that this archive did not create through a pointer
// load, or that a unique_ptr owns, raises pointer_conflict.

#include <memory>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/detail/iserializer.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::serialization {

template <class Archive, class T>
void serialize(Archive& ar, std::shared_ptr<T>& p, unsigned) {
    if constexpr (Archive::is_saving::value) {
        T const* const raw = p.get();
        ar << make_nvp("px", raw);
    } else {
        T* raw = nullptr;
        void const* origin = archive::detail::load_named_pointer(ar, "px", raw);
        if (!raw) {
            p.reset();
            return;
        }
        // The owner is kept with the object's entry in the archive's object
        // table (none for an untracked class, whose objects are never
        // referred to again).
        std::shared_ptr<void const>* const slot = ar.reached_object_owner();
        if (slot && *slot) {
            p = std::shared_ptr<T>(*slot, raw);
            return;
        }
        if (ar.take_reached_object(origin)) {
            std::shared_ptr<T> owner(raw);
            if (slot) *slot = std::shared_ptr<void const>(owner, origin);
            p = std::move(owner);
            return;
        }
        // An object at the start of one that a shared_ptr owns shares its
        // owner.
        if (auto const* enclosing = slot ? ar.owner_at(origin) : nullptr) {
            *slot = *enclosing;
            p = std::shared_ptr<T>(*enclosing, raw);
            return;
        }
        throw archive::archive_exception(archive::archive_exception::pointer_conflict);
    }
}

template <class T>
struct implementation_level<std::shared_ptr<T>> {
    static constexpr level_type value = object_serializable;
};
template <class T>
struct tracking_level<std::shared_ptr<T>> {
    static constexpr tracking_type value = track_never;
};
template <class T>
struct is_address_free<std::shared_ptr<T>> : std::true_type {};

}  // namespace quelm::serialization
