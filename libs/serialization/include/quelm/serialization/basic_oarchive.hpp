#pragma once

// basic_oarchive: the format-independent half of every output archive.
//
// The engine numbers classes in order of first appearance, writes each
// class's tracking level and version once, numbers tracked objects so that
// an object reached twice is stored once and referenced afterwards, and
// writes the key of a polymorphic class with the first pointer to it. Every
// item goes through the format's write_id overloads.
//
// Errors: saving by value an object first saved through a pointer is
// pointer_conflict; the first pointer to a polymorphic class without a key
// is unregistered_class, with a key above 127 characters
// class_name_too_long.
//
// A null pointer is written by the caller as the single item
// write_id(class_id_type(-1)).

#include <memory>

#include <quelm/serialization/basic_archive.hpp>
#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/helper_collection.hpp>

namespace quelm::archive::detail {

class basic_oarchive_impl;

class QUELM_SERIALIZATION_DECL basic_oarchive : public helper_collection {
public:
    basic_oarchive(basic_oarchive const&) = delete;
    basic_oarchive& operator=(basic_oarchive const&) = delete;

    virtual void write_id(version_type t) = 0;
    virtual void write_id(object_id_type t) = 0;
    virtual void write_id(object_reference_type t) = 0;
    virtual void write_id(class_id_type t) = 0;
    virtual void write_id(class_id_optional_type t) = 0;
    virtual void write_id(class_id_reference_type t) = 0;
    virtual void write_id(class_name_type const& t) = 0;
    virtual void write_id(tracking_type t) = 0;
    virtual ~basic_oarchive();

    void save_object(void const* x, basic_oserializer const& bos);
    // `x` is not null and is the address of the object of bpos's class.
    void save_pointer(void const* x, basic_pointer_oserializer const* bpos);
    void register_basic_serializer(basic_oserializer const& bos);
    // Formats that keep an item open (XML writers) close it here.
    // (non-virtual: the front end calls it on the most-derived archive).
    void end_preamble() {}
    library_version_type get_library_version() const;
    unsigned get_flags() const;
    helper_collection& get_helper_collection() { return *this; }

protected:
    explicit basic_oarchive(unsigned flags);

private:
    std::unique_ptr<basic_oarchive_impl> pimpl;
};

}  // namespace quelm::archive::detail
