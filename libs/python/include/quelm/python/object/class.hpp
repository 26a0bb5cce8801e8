#pragma once

// The runtime side of wrapped classes: the metatype "Quelm.Python.class", the
// instance base "Quelm.Python.instance", static properties
// ("Quelm.Python.StaticProperty") and class_base, through which class_<T>
// (class.hpp one level up) builds a class. Every Python failure throws
// error_already_set.

#include <cstddef>

#include <quelm/python/handle.hpp>
#include <quelm/python/object.hpp>
#include <quelm/python/type_id.hpp>

namespace quelm::python::objects {

// New references to the two class types; null (with the Python error) when
// one cannot be readied.
QUELM_PYTHON_DECL handle<PyTypeObject> class_metatype();
QUELM_PYTHON_DECL handle<PyTypeObject> class_type();
// The static property type (no new reference), or null.
QUELM_PYTHON_DECL PyTypeObject* static_data();

// The class registered for a native type (new reference), or null.
QUELM_PYTHON_DECL handle<PyTypeObject> registered_class_object(type_info);
// Registers source's class for target too (a registration made when missing).
QUELM_PYTHON_DECL void copy_class_object(type_info source, type_info target);

struct QUELM_PYTHON_DECL class_base : object {
    // Creates the class `name` in the current scope. `types[0]` is the class's
    // own type, then its declared bases, each of which must be wrapped
    // already (RuntimeError otherwise, before anything is made).
    class_base(char const* name, std::size_t num_types, type_info const* types,
               char const* doc = nullptr);

    // Inline room for one holder in every instance made from now on.
    void set_instance_size(std::size_t bytes);
    void add_property(char const* name, object const& fget, char const* doc);
    void add_property(char const* name, object const& fget, object const& fset, char const* doc);
    void add_static_property(char const* name, object const& fget);
    void add_static_property(char const* name, object const& fget, object const& fset);
    void setattr(char const* name, object const& value);
    // Instantiating the class from Python raises RuntimeError.
    void def_no_init();
    // Marks instances picklable; `getstate_manages_dict`: the state handler
    // includes the instance dictionary.
    void enable_pickling_(bool getstate_manages_dict);
    // Turns the class attribute `name` into a static method (TypeError when it
    // is not callable).
    void make_method_static(char const* name);
};

}  // namespace quelm::python::objects
