#pragma once

// basic_iarchive: the format-independent half of every input archive.
//
// The engine rebuilds the writer's tables from the items it reads: class ids
// in order of first appearance, each class's tracking level and version read
// once (its preamble), tracked objects by id, and objects reached through
// pointers created by their pointer serializers (found by the stored class
// name for polymorphic classes). It never touches a stream: it reads every
// item through the format's read_id overloads, which throw on stream
// failure.
//
// A format derives from common_iarchive<A>, implements the read_id
// overloads (read_id(class_id_optional_type&) must consume nothing) and
// reads its header in its constructor, calling set_library_version.
//
// Malformed input raises archive_exception and never indexes outside the
// engine's tables: a class id below -1 or beyond the next free id, or a new
// class id whose class is already known under another id, is
// unregistered_class; an object reference naming an object of another
// class is pointer_conflict.
//
// Objects created by pointer loads belong to the caller; after a failed
// load, delete_created_pointers destroys every one of them once (an object
// whose own load failed was already destroyed by its pointer serializer),
// except those a smart pointer took (disown_created_pointer), which their
// owners destroy.

#include <memory>

#include <quelm/serialization/basic_archive.hpp>
#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/helper_collection.hpp>

namespace quelm::archive::detail {

class basic_iarchive_impl;

class QUELM_SERIALIZATION_DECL basic_iarchive : public helper_collection {
public:
    basic_iarchive(basic_iarchive const&) = delete;
    basic_iarchive& operator=(basic_iarchive const&) = delete;

    virtual void read_id(version_type& t) = 0;
    virtual void read_id(object_id_type& t) = 0;
    virtual void read_id(class_id_type& t) = 0;
    virtual void read_id(class_id_optional_type& t) = 0;
    virtual void read_id(class_name_type& t) = 0;
    virtual void read_id(tracking_type& t) = 0;
    virtual ~basic_iarchive();

    // Loads one object stored by value into the object at `t`.
    void load_object(void* t, basic_iserializer const& bis);
    // Loads a pointer into `t` (null for a stored null pointer). `bpis` is the
    // pointer serializer of the pointer's static class, or null when that
    // class cannot be created (abstract); `finder` maps a class found by name
    // to its pointer serializer for this archive type. Returns the pointer
    // serializer used: its class is the class of the object `t` points to.
    basic_pointer_iserializer const* load_pointer(void*& t, basic_pointer_iserializer const* bpis,
                                                  pointer_iserializer_finder finder);
    // Gives the class its id without reading anything.
    void register_basic_serializer(basic_iserializer const& bis);
    void set_library_version(library_version_type version);
    library_version_type get_library_version() const;
    unsigned get_flags() const;
    // Called by a pointer serializer's load_pointee before it loads the
    // object's data in place at `t`.
    void next_object_pointer(void* t);
    // The object just loaded by value was moved from `old_address` to
    // `new_address` (with the tracked objects loaded inside it).
    void reset_object_address(void const* new_address, void const* old_address);
    void delete_created_pointers();
    // An owner (a smart pointer) took the object that a pointer load created
    // at `address`: delete_created_pointers leaves it to that owner.
    void disown_created_pointer(void const* address);
    // An owner takes the object that the latest pointer load reached, at
    // most-derived address `address`: true when a pointer load created it
    // and no owner took it before (delete_created_pointers then leaves it to
    // that owner); false, and nothing changed, otherwise.
    bool take_reached_object(void const* address);
    // The slot for the shared owner of the object that the latest pointer
    // load reached (created or referred to): empty until an owner is put
    // there, which the archive then keeps until it ends. Null when that
    // pointer was null or its class is untracked.
    std::shared_ptr<void const>* reached_object_owner();
    // The owner in the slot of an object at `address` tracked before the
    // one the latest pointer load reached (the object it lies at the start
    // of), or null.
    std::shared_ptr<void const> const* owner_at(void const* address) const;

protected:
    explicit basic_iarchive(unsigned flags);

private:
    std::unique_ptr<basic_iarchive_impl> pimpl;
};

}  // namespace quelm::archive::detail
