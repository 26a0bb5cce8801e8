#pragma once

// Void casters: conversion of an untyped address between a derived class and
// one of its bases, given only the two classes' type records.
//
// Serializer code registers one caster per direct derived/base relation
// (recursive_register, true when the base is virtual) and unregisters it
// before destroying it. The registry then holds a shortcut caster for every
// indirect relation connected through registered ones, so any connected
// derived/base pair converts with one lookup. Casters are keyed by the
// records' values, so casters of one relation from several modules are one
// entry (the first registered stays; when its module unloads the relation is
// gone, although a later module's caster is still alive).
//
// void_upcast / void_downcast return the address unchanged for equal
// classes and null when no caster connects the pair (or, over a virtual
// base, when no registered path converts the object).

#include <cstddef>

#include <quelm/serialization/config.hpp>
#include <quelm/serialization/extended_type_info.hpp>

namespace quelm::serialization {

QUELM_SERIALIZATION_DECL void const* void_upcast(extended_type_info const& derived,
                                                 extended_type_info const& base,
                                                 void const* t);
inline void* void_upcast(extended_type_info const& derived, extended_type_info const& base,
                         void* t) {
    return const_cast<void*>(void_upcast(derived, base, const_cast<void const*>(t)));
}
QUELM_SERIALIZATION_DECL void const* void_downcast(extended_type_info const& derived,
                                                   extended_type_info const& base,
                                                   void const* t);
inline void* void_downcast(extended_type_info const& derived, extended_type_info const& base,
                           void* t) {
    return const_cast<void*>(void_downcast(derived, base, const_cast<void const*>(t)));
}

namespace void_cast_detail {

class QUELM_SERIALIZATION_DECL void_caster {
public:
    void_caster(void_caster const&) = delete;
    void_caster& operator=(void_caster const&) = delete;

    // Derived records first, then base records, both by value.
    bool operator<(void_caster const& rhs) const;

    virtual bool has_virtual_base() const = 0;
    virtual void const* upcast(void const* t) const = 0;
    virtual void const* downcast(void const* t) const = 0;
    virtual ~void_caster();

    extended_type_info const* m_derived;
    extended_type_info const* m_base;
    std::ptrdiff_t m_difference;  // derived address minus base sub-object address
    void_caster const* const m_parent;  // null unless a shortcut

protected:
    void_caster(extended_type_info const* derived, extended_type_info const* base,
                std::ptrdiff_t difference = 0, void_caster const* parent = nullptr) noexcept
        : m_derived(derived), m_base(base), m_difference(difference), m_parent(parent) {}

    void recursive_register(bool includes_virtual_base = false) const;
    void recursive_unregister() const;
};

// Casters registered by serializer code for a non-virtual base.
template <class Derived, class Base>
class void_caster_primitive : public void_caster {
public:
    void_caster_primitive(extended_type_info const& derived, extended_type_info const& base)
        : void_caster(&derived, &base, difference()) {
        recursive_register(false);
    }
    ~void_caster_primitive() override { recursive_unregister(); }
    bool has_virtual_base() const override { return false; }
    void const* upcast(void const* t) const override {
        return static_cast<Base const*>(static_cast<Derived const*>(t));
    }
    void const* downcast(void const* t) const override {
        return static_cast<Derived const*>(static_cast<Base const*>(t));
    }

private:
    // The probe holds no object: only the compiler's fixed base offset is
    // taken from it, which the vptr check would misread as a bad cast.
    __attribute__((no_sanitize("undefined"))) static std::ptrdiff_t difference() {
        // Any suitably aligned address: the offset does not depend on it.
        alignas(Derived) static char const probe[sizeof(Derived)] = {};
        auto const* d = reinterpret_cast<Derived const*>(probe);
        return reinterpret_cast<char const*>(d) -
               reinterpret_cast<char const*>(static_cast<Base const*>(d));
    }
};

// Casters for a virtual base: the offset depends on the object, so the
// conversions go through the language's casts.
template <class Derived, class Base>
class void_caster_virtual_base : public void_caster {
public:
    void_caster_virtual_base(extended_type_info const& derived, extended_type_info const& base)
        : void_caster(&derived, &base, 0) {
        recursive_register(true);
    }
    ~void_caster_virtual_base() override { recursive_unregister(); }
    bool has_virtual_base() const override { return true; }
    void const* upcast(void const* t) const override {
        return static_cast<Base const*>(static_cast<Derived const*>(t));
    }
    void const* downcast(void const* t) const override {
        return dynamic_cast<Derived const*>(static_cast<Base const*>(t));
    }
};

}  // namespace void_cast_detail
}  // namespace quelm::serialization
