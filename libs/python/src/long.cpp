// The int wrapper.

#include <quelm/python/long.hpp>

namespace quelm::python::detail {

namespace {

// Builds Python ints by calling the int type itself, so no argument gives 0, and text, numbers and
// bases follow Python's own rules.
PyObject* int_type() {
    return reinterpret_cast<PyObject*>(&PyLong_Type);
}

}  // namespace

long_base::long_base() : object(new_reference{PyObject_CallFunction(int_type(), "()")}) {}

long_base::long_base(object const& x) : object(new_reference{call(x)}) {}

long_base::long_base(object const& x, object const& base) : object(new_reference{call(x, base)}) {}

// Returns null with the Python error set on failure; it does not throw by itself.
PyObject* long_base::call(object const& x) {
    return PyObject_CallFunction(int_type(), "(O)", x.ptr());
}

// The base is passed on to int, so "ff" with base 16 gives 255.
PyObject* long_base::call(object const& x, object const& base) {
    return PyObject_CallFunction(int_type(), "(OO)", x.ptr(), base.ptr());
}

}  // namespace quelm::python::detail
