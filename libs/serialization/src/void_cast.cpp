/*
 * Converts untyped object pointers between related classes, given only their type records. Casters
 * live in one ordered registry; registering one also adds shortcuts joining it to casters already
 * there, so a conversion over several levels starts with a single lookup. void_upcast and
 * void_downcast find the caster and let it move the pointer, and return null when none is
 * registered. Shortcuts over a virtual base call back into these two functions to go step by step.
 */
#include <set>

#include <quelm/serialization/singleton.hpp>
#include <quelm/serialization/void_cast.hpp>

#include "void_caster_registry.hpp"

namespace quelm::serialization {
namespace void_cast_detail {
namespace {

// A search key: only the two records are meaningful.
class void_caster_argument final : public void_caster {
public:
    void_caster_argument(extended_type_info const* derived, extended_type_info const* base)
        : void_caster(derived, base) {}
    bool has_virtual_base() const override { return false; }
    void const* upcast(void const*) const override { return nullptr; }
    void const* downcast(void const*) const override { return nullptr; }
};

// Joins two casters into one. Its constructor registers it, so the code that creates it can drop
// the pointer; recursive_unregister deletes it when its parent goes.
class void_caster_shortcut final : public void_caster {
public:
    void_caster_shortcut(extended_type_info const* derived, extended_type_info const* base,
                         std::ptrdiff_t difference, bool includes_virtual_base,
                         void_caster const* parent)
        : void_caster(derived, base, difference, parent),
          m_includes_virtual_base(includes_virtual_base) {
        recursive_register(includes_virtual_base);
    }
    ~void_caster_shortcut() override {
        if (!void_caster_registry_instance::is_destroyed()) recursive_unregister();
    }
    bool has_virtual_base() const override { return m_includes_virtual_base; }
    void const* upcast(void const* t) const override;
    void const* downcast(void const* t) const override;
    virtual bool is_shortcut() const { return true; }

private:
    bool const m_includes_virtual_base;
};

// Over a virtual base the offset depends on the object: find a registered
// caster into the same base from another class the object converts to.
void const* void_caster_shortcut::upcast(void const* t) const {
    // The difference is derived address minus base address: for a base 8 bytes into the object it
    // is -8, and subtracting it gives t + 8.
    if (!m_includes_virtual_base) return static_cast<char const*>(t) - m_difference;
    if (void_caster_registry_instance::is_destroyed()) return nullptr;
    for (void_caster const* c : void_caster_registry_instance::get_const_instance()) {
        // Skipping casters that start at the same class also keeps this shortcut from choosing
        // itself.
        if (c->m_base != m_base || c->m_derived == m_derived) continue;
        void const* step = void_upcast(*m_derived, *c->m_derived, t);
        if (step) return c->upcast(step);
    }
    return nullptr;
}

void const* void_caster_shortcut::downcast(void const* t) const {
    if (!m_includes_virtual_base) return static_cast<char const*>(t) + m_difference;
    if (void_caster_registry_instance::is_destroyed()) return nullptr;
    for (void_caster const* c : void_caster_registry_instance::get_const_instance()) {
        if (c->m_derived != m_derived || c->m_base == m_base) continue;
        // Goes from the base down to the class in between; c then finishes the way to m_derived.
        void const* step = void_downcast(*c->m_base, *m_base, t);
        if (step) return c->downcast(step);
    }
    return nullptr;
}

void_caster const* lookup(extended_type_info const* derived, extended_type_info const* base) {
    // A lookup during program shutdown, after the registry is gone, reads as not registered.
    if (void_caster_registry_instance::is_destroyed()) return nullptr;
    auto const& registry = void_caster_registry_instance::get_const_instance();
    void_caster_argument key(derived, base);
    auto it = registry.find(&key);
    return it == registry.end() ? nullptr : *it;
}

}  // namespace

bool void_caster::operator<(void_caster const& rhs) const {
    // Distinct records can be equal by value, so when neither is less the base decides. Equal
    // pointers skip the value comparison.
    if (m_derived != rhs.m_derived) {
        if (*m_derived < *rhs.m_derived) return true;
        if (*rhs.m_derived < *m_derived) return false;
    }
    if (m_base == rhs.m_base) return false;
    return *m_base < *rhs.m_base;
}

void_caster::~void_caster() = default;

void void_caster::recursive_register(bool includes_virtual_base) const {
    auto& registry = void_caster_registry_instance::get_mutable_instance();
    registry.insert(this);
    // std::set iterators survive insertion: shortcuts made below are visited
    // when they sort after the entry being examined.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        void_caster const* c = *it;
        // Here c ends where this caster starts. If c goes from D to B with -16 and this one from B
        // to A with -8, the shortcut from D to A gets -24. The lookup leaves an existing D to A
        // caster in place.
        if (*m_derived == *c->m_base && !lookup(c->m_derived, m_base)) {
            new void_caster_shortcut(c->m_derived, m_base, m_difference + c->m_difference,
                                     includes_virtual_base || c->has_virtual_base(), this);
        }
        // The mirror case: c starts at this caster's base, so the shortcut runs from this derived
        // class to c's base.
        if (*c->m_derived == *m_base && !lookup(m_derived, c->m_base)) {
            new void_caster_shortcut(m_derived, c->m_base, m_difference + c->m_difference,
                                     c->has_virtual_base() || includes_virtual_base, this);
        }
    }
}

void void_caster::recursive_unregister() const {
    if (void_caster_registry_instance::is_destroyed()) return;
    auto& registry = void_caster_registry_instance::get_mutable_instance();
    for (auto it = registry.begin(); it != registry.end();) {
        void_caster const* c = *it;
        if (c == this) {
            it = registry.erase(it);
        } else if (c->m_parent == this) {
            // Taken out before the delete, because the shortcut's destructor walks the registry
            // again for its own children.
            registry.erase(it);
            delete c;  // removes the shortcuts made on its behalf
            // That nested walk may have erased more entries, the next one included, so no iterator
            // can be trusted and the scan restarts.
            it = registry.begin();
        } else {
            ++it;
        }
    }
}

}  // namespace void_cast_detail

void const* void_upcast(extended_type_info const& derived, extended_type_info const& base,
                        void const* t) {
    // Equal records need no caster, so t comes back unchanged even if nothing is registered.
    if (derived == base) return t;
    auto const* caster = void_cast_detail::lookup(&derived, &base);
    return caster ? caster->upcast(t) : nullptr;
}

void const* void_downcast(extended_type_info const& derived, extended_type_info const& base,
                          void const* t) {
    if (derived == base) return t;
    auto const* caster = void_cast_detail::lookup(&derived, &base);
    return caster ? caster->downcast(t) : nullptr;
}

}  // namespace quelm::serialization
