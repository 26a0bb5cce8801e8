#pragma once

// Everything serializer code needs for its own classes: the serialize
// protocol, name-value pairs, traits, base objects and export. Headers for
// standard types (string.hpp, vector.hpp, map.hpp, utility.hpp,
// optional.hpp, unique_ptr.hpp, shared_ptr.hpp) are included separately.

#include <quelm/serialization/access.hpp>
#include <quelm/serialization/base_object.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/serialize.hpp>
#include <quelm/serialization/split_free.hpp>
#include <quelm/serialization/split_member.hpp>
#include <quelm/serialization/traits.hpp>
