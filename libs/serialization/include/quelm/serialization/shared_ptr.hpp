#pragma once

// std::shared_ptr: stored as the pointer it holds (tracked, so an object
// shared by several owners is stored once). On load, every shared_ptr that
// names one object shares one count, whichever base class each points
// through; the archive keeps one owner of each such object until it is
// destroyed. An object that this archive did not create through a pointer
// load, or that a unique_ptr owns, raises pointer_conflict.

#include <memory>

#include <quelm/serialization/detail/address_map.hpp>
#include <quelm/serialization/detail/iserializer.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::serialization {

namespace detail {
// Owners of the objects loaded into shared_ptrs, by most-derived address.
struct shared_owners {
    archive::detail::address_map<std::shared_ptr<void const>> by_object;
    static void const* key() {
        static char const k = 0;
        return &k;
    }
};
}  // namespace detail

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
        auto& owners = ar.template get_helper<detail::shared_owners>(detail::shared_owners::key());
        // One lookup serves both cases: an object met before, or a new entry.
        auto const [entry, fresh] = owners.by_object.try_emplace(origin);
        if (!fresh) {
            p = std::shared_ptr<T>(*entry, raw);
            return;
        }
        try {
            archive::detail::adopt_created_object(ar, origin);
            std::shared_ptr<T> owner(raw);
            *entry = std::shared_ptr<void const>(owner, origin);
            p = std::move(owner);
        } catch (...) {
            owners.by_object.erase(origin);
            throw;
        }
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
