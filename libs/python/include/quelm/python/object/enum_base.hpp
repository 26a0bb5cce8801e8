#pragma once

// The runtime side of wrapped enumerations: classes derived from
// "Quelm.Python.enum" (itself derived from int) whose named values carry
// their name. enum_<E> (enum.hpp) builds on it. Every Python failure throws
// error_already_set.

#include <quelm/python/converter/registration.hpp>
#include <quelm/python/object.hpp>
#include <quelm/python/type_id.hpp>

namespace quelm::python::objects {

struct QUELM_PYTHON_DECL enum_base : object {
    // Creates the class `name` in the current scope and registers its
    // conversions for the native enumeration `id`.
    enum_base(char const* name, converter::to_python_function_t to_python,
              converter::convertible_function convertible,
              converter::constructor_function construct, type_info id, char const* doc = nullptr);

    // A named value; a later one with the same integer replaces it in
    // `values` (both stay in `names`).
    void add_value(char const* name, long value);
    // Every name in `names` becomes an attribute of the current scope.
    void export_values();

    // The named value object of `value`, or a new unnamed one.
    static PyObject* to_python(PyTypeObject* type, long value);
};

}  // namespace quelm::python::objects
