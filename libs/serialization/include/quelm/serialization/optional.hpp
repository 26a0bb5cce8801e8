/*
 * Saving and loading share one function, split at compile time by is_saving, so both branches must
 * keep the same order: flag first, value only when the flag is true.
 */
#pragma once

// std::optional: whether it holds a value, then the value. A loaded value
// is constructed in place.

#include <optional>

#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::serialization {

template <class Archive, class T>
void serialize(Archive& ar, std::optional<T>& o, unsigned) {
    if constexpr (Archive::is_saving::value) {
        bool const initialized = o.has_value();
        ar << make_nvp("initialized", initialized);
        if (initialized) ar << make_nvp("value", *o);
    } else {
        bool initialized = false;
        ar >> make_nvp("initialized", initialized);
        if (!initialized) {
            o.reset();
            return;
        }
        // emplace() destroys any earlier value and default-constructs a new T, which is then
        // loaded at its final address, with no move afterwards.
        ar >> make_nvp("value", o.emplace());
    }
}

template <class T>
struct implementation_level<std::optional<T>> {
    static constexpr level_type value = object_serializable;
};
template <class T>
struct tracking_level<std::optional<T>> {
    // Applies to the optional itself; the contained T keeps its own tracking level.
    static constexpr tracking_type value = track_never;
};

}  // namespace quelm::serialization
