#pragma once

// The two process-wide registries of type records. Function-local statics
// (singleton<>), created in a fixed order by load_order.cpp.

#include <cstring>
#include <set>

#include <quelm/serialization/extended_type_info.hpp>
#include <quelm/serialization/singleton.hpp>

namespace quelm::serialization::detail {

struct key_order {
    using is_transparent = void;
    static char const* key_of(extended_type_info const* e) { return e->get_key(); }
    static char const* key_of(char const* k) { return k; }
    template <class L, class R>
    bool operator()(L const& l, R const& r) const {
        return std::strcmp(key_of(l), key_of(r)) < 0;
    }
};
// Equal keys keep registration order: multiset inserts after equivalents.
struct key_registry : std::multiset<extended_type_info const*, key_order> {};

struct typeid_order {
    bool operator()(typeid_system::extended_type_info_typeid_0 const* l,
                    typeid_system::extended_type_info_typeid_0 const* r) const {
        return l->is_less_than(*r);
    }
};
struct typeid_registry
    : std::multiset<typeid_system::extended_type_info_typeid_0 const*, typeid_order> {};

using key_registry_instance = singleton<key_registry>;
using typeid_registry_instance = singleton<typeid_registry>;

}  // namespace quelm::serialization::detail
