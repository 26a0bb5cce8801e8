#pragma once

// The process-wide registry of void casters: unique by (derived, base)
// record values.

#include <set>

#include <quelm/serialization/singleton.hpp>
#include <quelm/serialization/void_cast.hpp>

namespace quelm::serialization::void_cast_detail {

struct void_caster_order {
    bool operator()(void_caster const* l, void_caster const* r) const { return *l < *r; }
};
struct void_caster_registry : std::set<void_caster const*, void_caster_order> {};
using void_caster_registry_instance = singleton<void_caster_registry>;

}  // namespace quelm::serialization::void_cast_detail
