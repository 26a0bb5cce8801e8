/*
 * Gives tests type records known by a key alone, and pointer casters that shift an address by a
 * chosen amount. The records create and destroy nothing; a caster enters the cast registry when
 * told to.
 */
#pragma once

// Type records and casters made by tests, apart from any serializer code.

#include <cstddef>

#include <quelm/serialization/extended_type_info.hpp>
#include <quelm/serialization/void_cast.hpp>

namespace test_records {

struct no_rtti_record : quelm::serialization::no_rtti_system::extended_type_info_no_rtti_0 {
    explicit no_rtti_record(char const* key) : extended_type_info_no_rtti_0(key) {}
    char const* debug_name() const override { return get_key(); }
    void* construct_object(unsigned, ...) const override { return nullptr; }
    void destroy_object(void const*) const override {}
};

// A caster with a fixed difference, registered and unregistered on request.
struct fixed_caster : quelm::serialization::void_cast_detail::void_caster {
    fixed_caster(quelm::serialization::extended_type_info const& derived,
                 quelm::serialization::extended_type_info const& base, std::ptrdiff_t difference)
        : void_caster(&derived, &base, difference) {}
    // Leaves the registry if still entered, so that no pointer to a dead caster remains there;
    // after leave() the flag prevents a second removal.
    ~fixed_caster() override {
        if (registered) recursive_unregister();
    }
    void enter() {
        recursive_register(false);
        registered = true;
    }
    void leave() {
        recursive_unregister();
        registered = false;
    }
    bool has_virtual_base() const override { return false; }
    // The difference is derived minus base: with 8, upcast subtracts 8 bytes and downcast adds
    // them back.
    void const* upcast(void const* t) const override {
        return static_cast<char const*>(t) - m_difference;
    }
    void const* downcast(void const* t) const override {
        return static_cast<char const*>(t) + m_difference;
    }
    bool registered = false;
};

}  // namespace test_records
