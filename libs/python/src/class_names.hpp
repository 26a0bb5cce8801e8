#pragma once

#include <Python.h>

namespace quelm::python::objects {

// Sets "__module__" (when true) and "__qualname__" in the dictionary of a
// class `name` being made in the current scope.
void set_names_of_new_class(PyObject* d, char const* name);

}  // namespace quelm::python::objects
