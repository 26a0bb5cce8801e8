/*
 * Registers type records under their string keys and defines how records compare. key_register and
 * key_unregister maintain the registry that find searches; both comparison operators settle
 * differing m_type_info_key values themselves and leave the rest to the derived class.
 */
#include <cstring>

#include "type_registries.hpp"

namespace quelm::serialization {

using detail::key_registry_instance;

extended_type_info::~extended_type_info() = default;

void extended_type_info::key_register() const {
    // Records without a key are not registered, and at exit a record may outlive the registry,
    // which must then be left alone.
    if (!m_key || key_registry_instance::is_destroyed()) return;
    key_registry_instance::get_mutable_instance().insert(this);
}

void extended_type_info::key_unregister() const {
    if (!m_key || key_registry_instance::is_destroyed()) return;
    auto& registry = key_registry_instance::get_mutable_instance();
    auto [first, last] = registry.equal_range(m_key);
    // Several records can share a key, so the equal range is searched for this very record and the
    // others stay registered.
    for (auto it = first; it != last; ++it) {
        if (*it == this) {
            registry.erase(it);
            return;
        }
    }
}

extended_type_info const* extended_type_info::find(char const* key) {
    if (!key || key_registry_instance::is_destroyed()) return nullptr;
    auto const& registry = key_registry_instance::get_const_instance();
    // lower_bound, not find: find may return any of several equal entries.
    auto it = registry.lower_bound(key);
    // lower_bound gives the first entry not ordered before key, which may hold a later key, hence
    // the comparison.
    if (it == registry.end() || std::strcmp((*it)->get_key(), key) != 0) return nullptr;
    return *it;
}

bool extended_type_info::operator<(extended_type_info const& rhs) const {
    if (this == &rhs) return false;
    // is_less_than is reached from here only when both values match, which the typeid version
    // relies on when it casts its argument.
    if (m_type_info_key != rhs.m_type_info_key) return m_type_info_key < rhs.m_type_info_key;
    return is_less_than(rhs);
}

bool extended_type_info::operator==(extended_type_info const& rhs) const {
    if (this == &rhs) return true;
    if (m_type_info_key != rhs.m_type_info_key) return false;
    return is_equal(rhs);
}

namespace no_rtti_system {

extended_type_info_no_rtti_0::~extended_type_info_no_rtti_0() = default;

bool extended_type_info_no_rtti_0::is_less_than(extended_type_info const& rhs) const {
    if (this == &rhs) return false;
    char const* l = get_key();
    char const* r = rhs.get_key();
    // A record without a key orders before those with one; two such records are unordered, yet
    // is_equal holds them different.
    if (!l || !r) return !l && r;
    return std::strcmp(l, r) < 0;
}

bool extended_type_info_no_rtti_0::is_equal(extended_type_info const& rhs) const {
    if (this == &rhs) return true;
    char const* l = get_key();
    char const* r = rhs.get_key();
    if (!l || !r) return false;
    return std::strcmp(l, r) == 0;
}

}  // namespace no_rtti_system
}  // namespace quelm::serialization
