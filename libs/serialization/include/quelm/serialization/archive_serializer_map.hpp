#pragma once

// archive_serializer_map<Archive>: the process-wide map from a class to the
// serializer registered for it with archive type Archive. Serializers enter
// themselves when constructed and leave when destroyed; once the map is
// destroyed at exit, erase does nothing. Each archive type has its own map.
//
// The operations are defined in archive_serializer_map.ipp: the library
// that defines an archive type includes it once and instantiates the
// template there (explicitly), so that every module uses that one map.
// Other modules see only the declaration (extern template).

#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/serialization/config.hpp>

namespace quelm::archive::detail {

template <class Archive>
class QUELM_SERIALIZATION_DECL archive_serializer_map {
public:
    archive_serializer_map() = delete;
    static bool insert(basic_serializer const* s);
    static void erase(basic_serializer const* s);
    static basic_serializer const* find(serialization::extended_type_info const& eti);
};

}  // namespace quelm::archive::detail
