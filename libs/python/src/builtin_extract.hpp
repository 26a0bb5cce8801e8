#pragma once

// The from-Python conversions of bool, long and char text that the wrappers
// and the code-execution functions need, with the texts of the converter
// registry's failures.

#include <quelm/python/config.hpp>

namespace quelm::python::detail {

// None or an int (bool included): its truth. Anything else raises the
// rvalue TypeError and throws error_already_set.
bool rvalue_bool(PyObject* source);

// An int (bool included) as a long; beyond the range of long the
// OverflowError of PyLong_AsLong; anything else the rvalue TypeError.
long rvalue_long(PyObject* source);

// The UTF-8 text of a str, owned by the str. Anything else raises the
// "extract a C++ pointer to type char" TypeError; both throw
// error_already_set.
char const* utf8_text(PyObject* source);

}  // namespace quelm::python::detail
