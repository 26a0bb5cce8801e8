#pragma once

// Helpers of the embedded-interpreter tests: rendering objects and the
// pending Python error as text.

#include <string>

#include <quelm/python.hpp>

namespace quelm::python::testing {

inline std::string utf8(PyObject* text_object) {
    if (!text_object) {
        PyErr_Clear();
        return "<unprintable>";
    }
    char const* text = PyUnicode_AsUTF8(text_object);
    std::string result = text ? text : "<unprintable>";
    Py_DECREF(text_object);
    return result;
}

inline std::string repr(object const& x) {
    return utf8(PyObject_Repr(x.ptr()));
}

// The pending Python error as "TypeName: message" (cleared), or "" when none.
inline std::string take_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return "";
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string result = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    if (value) result += ": " + utf8(PyObject_Str(value));
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return result;
}

// Runs f, which must throw error_already_set; the error it left set, taken.
template <class F>
std::string error_from(F&& f) {
    try {
        f();
    } catch (error_already_set const&) {
        return take_error();
    }
    return "no error_already_set (pending: '" + take_error() + "')";
}

// A fresh namespace holding what `setup` defines, for one test.
inline dict namespace_with(char const* setup) {
    dict globals;
    exec(setup, globals);
    return globals;
}

}  // namespace quelm::python::testing
