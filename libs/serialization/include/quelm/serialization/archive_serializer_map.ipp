#pragma once

// Definitions of archive_serializer_map: include in the one source file that
// instantiates the map of an archive type.

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_serializer_map.hpp>
#include <quelm/serialization/singleton.hpp>

namespace quelm::archive::detail {

template <class Archive>
struct serializer_map_of : basic_serializer_map {};

template <class Archive>
bool archive_serializer_map<Archive>::insert(basic_serializer const* s) {
    return serialization::singleton<serializer_map_of<Archive>>::get_mutable_instance().insert(s);
}

template <class Archive>
void archive_serializer_map<Archive>::erase(basic_serializer const* s) {
    using map = serialization::singleton<serializer_map_of<Archive>>;
    if (map::is_destroyed()) return;
    map::get_mutable_instance().erase(s);
}

template <class Archive>
basic_serializer const* archive_serializer_map<Archive>::find(
    serialization::extended_type_info const& eti) {
    using map = serialization::singleton<serializer_map_of<Archive>>;
    if (map::is_destroyed()) return nullptr;
    return map::get_const_instance().find(eti);
}

}  // namespace quelm::archive::detail
