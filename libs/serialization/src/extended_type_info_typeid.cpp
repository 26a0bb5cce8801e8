/*
 * Identifies type records by std::type_info and keeps them in a registry searched by it.
 * type_register sets m_ti and enters the record, get_extended_type_info finds a record through a
 * temporary key object, and type_unregister takes the entry out again. Each of them leaves the
 * registry alone once it has been destroyed.
 */
#include "type_registries.hpp"

namespace quelm::serialization::typeid_system {

using detail::typeid_registry_instance;

extended_type_info_typeid_0::extended_type_info_typeid_0(char const* key) noexcept
    : extended_type_info(1, key) {}

extended_type_info_typeid_0::~extended_type_info_typeid_0() = default;

void extended_type_info_typeid_0::type_register(std::type_info const& ti) {
    // Set before the insert, because comparing records reads m_ti.
    m_ti = &ti;
    if (typeid_registry_instance::is_destroyed()) return;
    typeid_registry_instance::get_mutable_instance().insert(this);
}

void extended_type_info_typeid_0::type_unregister() {
    if (m_ti && !typeid_registry_instance::is_destroyed()) {
        auto& registry = typeid_registry_instance::get_mutable_instance();
        registry.erase(this);  // every equivalent entry
    }
    // Cleared only after the erase, which needs m_ti to find the entry.
    m_ti = nullptr;
}

extended_type_info const*
extended_type_info_typeid_0::get_extended_type_info(std::type_info const& ti) const {
    if (typeid_registry_instance::is_destroyed()) return nullptr;
    extended_type_info_typeid_arg key(ti);
    auto const& registry = typeid_registry_instance::get_const_instance();
    auto it = registry.lower_bound(&key);
    // lower_bound gives the first record not ordered before the key. If the key orders before that
    // record, they differ and the type is not registered.
    if (it == registry.end() || key.is_less_than(**it)) return nullptr;
    return *it;
}

// A record whose type_info is not set yet (or no longer) orders before the
// others and equals only itself, so a lookup never reads through null.
bool extended_type_info_typeid_0::is_less_than(extended_type_info const& rhs) const {
    if (this == &rhs) return false;
    auto const* r = static_cast<extended_type_info_typeid_0 const&>(rhs).m_ti;
    if (!m_ti || !r) return !m_ti && r;
    // Uses type_info::before, whose order is implementation-defined and may change between runs,
    // so nothing lasting should depend on it.
    return m_ti->before(*r);
}

bool extended_type_info_typeid_0::is_equal(extended_type_info const& rhs) const {
    if (this == &rhs) return true;
    auto const* r = static_cast<extended_type_info_typeid_0 const&>(rhs).m_ti;
    if (!m_ti || !r) return false;
    return *m_ti == *r;
}

extended_type_info_typeid_arg::~extended_type_info_typeid_arg() { m_ti = nullptr; }

char const* extended_type_info_typeid_arg::debug_name() const {
    if (!m_ti) return nullptr;
    char const* name = m_ti->name();
    // Drops a leading '*', so "*3Foo" is returned as "3Foo"; the result points into the
    // type_info's own string.
    return *name == '*' ? name + 1 : name;
}

}  // namespace quelm::serialization::typeid_system
