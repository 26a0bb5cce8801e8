#pragma once

// The serializer interfaces the engine calls. Implementations live in the
// code an application compiles (the templates of iserializer.hpp and
// oserializer.hpp); the engine never creates or destroys one.
//
// A serializer belongs to one class (its extended_type_info) and one
// archive type; serializers order by their classes' type information.

#include <quelm/serialization/basic_archive.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/extended_type_info.hpp>

namespace quelm::archive::detail {

class basic_iarchive;
class basic_oarchive;
class basic_pointer_iserializer;
class basic_pointer_oserializer;

class QUELM_SERIALIZATION_DECL basic_serializer {
public:
    basic_serializer(basic_serializer const&) = delete;
    basic_serializer& operator=(basic_serializer const&) = delete;

    serialization::extended_type_info const& get_eti() const noexcept { return *m_eti; }

protected:
    explicit basic_serializer(serialization::extended_type_info const& eti) noexcept
        : m_eti(&eti) {}
    ~basic_serializer() = default;

private:
    serialization::extended_type_info const* m_eti;
};

inline bool operator<(basic_serializer const& l, basic_serializer const& r) {
    return l.get_eti() < r.get_eti();
}

class QUELM_SERIALIZATION_DECL basic_iserializer : public basic_serializer {
public:
    virtual ~basic_iserializer();
    // Loads the object's data into the object at `x`, written with class
    // version `file_version`.
    virtual void load_data(basic_iarchive& ar, void* x, unsigned file_version) const = 0;
    virtual bool has_class_info() const = 0;
    virtual bool tracking_level(unsigned archive_flags) const = 0;
    virtual version_type class_version() const = 0;
    virtual bool is_polymorphic() const = 0;
    // Destroys an object that a pointer load created.
    virtual void destroy_object(void* x) const = 0;

    basic_pointer_iserializer const* get_bpis_ptr() const noexcept { return m_bpis; }
    void set_bpis(basic_pointer_iserializer const* bpis) const noexcept { m_bpis = bpis; }

protected:
    explicit basic_iserializer(serialization::extended_type_info const& eti) noexcept
        : basic_serializer(eti) {}

private:
    mutable basic_pointer_iserializer const* m_bpis = nullptr;
};

class QUELM_SERIALIZATION_DECL basic_oserializer : public basic_serializer {
public:
    virtual ~basic_oserializer();
    virtual void save_data(basic_oarchive& ar, void const* x) const = 0;
    virtual bool has_class_info() const = 0;
    virtual bool tracking_level(unsigned archive_flags) const = 0;
    virtual version_type class_version() const = 0;
    virtual bool is_polymorphic() const = 0;

    basic_pointer_oserializer const* get_bpos() const noexcept { return m_bpos; }
    void set_bpos(basic_pointer_oserializer const* bpos) const noexcept { m_bpos = bpos; }

protected:
    explicit basic_oserializer(serialization::extended_type_info const& eti) noexcept
        : basic_serializer(eti) {}

private:
    mutable basic_pointer_oserializer const* m_bpos = nullptr;
};

class QUELM_SERIALIZATION_DECL basic_pointer_iserializer : public basic_serializer {
public:
    virtual ~basic_pointer_iserializer();
    // Raw storage for one object of the class; load_pointee constructs it.
    virtual void* allocate_object() const = 0;
    virtual basic_iserializer const& get_basic_serializer() const = 0;
    basic_iserializer const& object_serializer() const { return get_basic_serializer(); }
    // Constructs and loads the object in `storage`. On failure it leaves no
    // object and frees the storage itself.
    virtual void load_pointee(basic_iarchive& ar, void* storage, unsigned file_version) const = 0;

protected:
    explicit basic_pointer_iserializer(serialization::extended_type_info const& eti) noexcept
        : basic_serializer(eti) {}
};

class QUELM_SERIALIZATION_DECL basic_pointer_oserializer : public basic_serializer {
public:
    virtual ~basic_pointer_oserializer();
    virtual basic_oserializer const& get_basic_serializer() const = 0;
    basic_oserializer const& object_serializer() const { return get_basic_serializer(); }
    virtual void save_pointee(basic_oarchive& ar, void const* x) const = 0;

protected:
    explicit basic_pointer_oserializer(serialization::extended_type_info const& eti) noexcept
        : basic_serializer(eti) {}
};

// Maps a class to its pointer serializer for one archive type (a lookup in
// that type's archive_serializer_map); null when the class has none.
using pointer_iserializer_finder =
    basic_pointer_iserializer const* (*)(serialization::extended_type_info const&);

}  // namespace quelm::archive::detail
