#pragma once

// extended_type_info: a class's identity across modules, findable from the
// external key stored in an archive.
//
// Two systems derive from it: the typeid system (system key 1; compares
// std::type_info, which libstdc++ compares by mangled name, so one class
// compiled into several shared objects is one class) and the no-rtti system
// (system key 2; compares the key strings). Every typeid record sorts before
// every no-rtti record.
//
// Two process-wide registries index the records: the key registry (by key
// string; records with a null key are never entered; equal keys may repeat,
// find() gives the first registered) and the typeid registry (by type_info;
// records of one type from several modules are equivalent entries). After a
// registry is destroyed at exit, unregistering from it does nothing. No
// locks: registration happens while modules load and unload.

#include <typeinfo>

#include <quelm/serialization/config.hpp>

namespace quelm::serialization {

class QUELM_SERIALIZATION_DECL extended_type_info {
public:
    extended_type_info(extended_type_info const&) = delete;
    extended_type_info& operator=(extended_type_info const&) = delete;

    char const* get_key() const noexcept { return m_key; }
    unsigned get_type_info_key() const noexcept { return m_type_info_key; }

    // The first record (in registration order among equal keys) whose key
    // equals `key`; null when there is none.
    static extended_type_info const* find(char const* key);

    bool operator<(extended_type_info const& rhs) const;
    bool operator==(extended_type_info const& rhs) const;
    bool operator!=(extended_type_info const& rhs) const { return !(*this == rhs); }

    virtual bool is_less_than(extended_type_info const& rhs) const = 0;
    virtual bool is_equal(extended_type_info const& rhs) const = 0;
    virtual ~extended_type_info();
    virtual char const* debug_name() const = 0;
    // Creates a default-constructed object of the class (count selects a
    // constructor, 0 = default); null when the class cannot be constructed.
    virtual void* construct_object(unsigned count, ...) const = 0;
    virtual void destroy_object(void const* p) const = 0;

protected:
    extended_type_info(unsigned type_info_key, char const* key) noexcept
        : m_type_info_key(type_info_key), m_key(key) {}

    void key_register() const;
    void key_unregister() const;

private:
    unsigned const m_type_info_key;
    char const* m_key;
};

namespace typeid_system {

class QUELM_SERIALIZATION_DECL extended_type_info_typeid_0 : public extended_type_info {
public:
    // The first registered record equivalent to `ti`; null when none.
    extended_type_info const* get_extended_type_info(std::type_info const& ti) const;
    std::type_info const* get_typeid() const noexcept { return m_ti; }

    bool is_less_than(extended_type_info const& rhs) const override;
    bool is_equal(extended_type_info const& rhs) const override;
    ~extended_type_info_typeid_0() override;

protected:
    explicit extended_type_info_typeid_0(char const* key) noexcept;

    void type_register(std::type_info const& ti);
    // Removes every equivalent record (this module's and any other's), then
    // clears the type_info pointer.
    void type_unregister();

    std::type_info const* m_ti = nullptr;
};

// A lookup key holding only a type_info.
class QUELM_SERIALIZATION_DECL extended_type_info_typeid_arg final
    : public extended_type_info_typeid_0 {
public:
    explicit extended_type_info_typeid_arg(std::type_info const& ti) noexcept
        : extended_type_info_typeid_0(nullptr) {
        m_ti = &ti;
    }
    ~extended_type_info_typeid_arg() override;
    char const* debug_name() const override;
    void* construct_object(unsigned, ...) const override { return nullptr; }
    void destroy_object(void const*) const override {}
};

}  // namespace typeid_system

namespace no_rtti_system {

class QUELM_SERIALIZATION_DECL extended_type_info_no_rtti_0 : public extended_type_info {
public:
    // Records without a key sort before keyed ones and compare equal only to
    // themselves.
    bool is_less_than(extended_type_info const& rhs) const override;
    bool is_equal(extended_type_info const& rhs) const override;
    ~extended_type_info_no_rtti_0() override;

protected:
    explicit extended_type_info_no_rtti_0(char const* key) noexcept
        : extended_type_info(2, key) {}
};

}  // namespace no_rtti_system
}  // namespace quelm::serialization
