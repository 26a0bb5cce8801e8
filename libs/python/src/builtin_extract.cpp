// From-Python conversions of bool, long and char text.

#include "builtin_extract.hpp"

#include <quelm/python/errors.hpp>

namespace quelm::python::detail {

namespace {

// Being noreturn, it lets callers read the source straight after their type check.
[[noreturn]] void throw_no_rvalue(PyObject* source, char const* type_name) {
    PyErr_Format(
        PyExc_TypeError,
        "No registered converter was able to produce a C++ rvalue of type %s from this Python "
        "object of type %s",
        type_name, Py_TYPE(source)->tp_name);
    throw_error_already_set();
}

}  // namespace

bool rvalue_bool(PyObject* source) {
    if (source != Py_None && !PyLong_Check(source)) throw_no_rvalue(source, "bool");
    // None and 0 give false, 5 gives true; an int subclass whose __bool__ raises gives -1.
    int truth = PyObject_IsTrue(source);
    if (truth < 0) throw_error_already_set();
    return truth != 0;
}

long rvalue_long(PyObject* source) {
    if (!PyLong_Check(source)) throw_no_rvalue(source, "long");
    long value = PyLong_AsLong(source);
    // -1 is also a valid result, so it counts as failure only with an error pending.
    if (value == -1 && PyErr_Occurred()) throw_error_already_set();
    return value;
}

char const* utf8_text(PyObject* source) {
    if (!PyUnicode_Check(source)) {
        PyObject* message = PyUnicode_FromFormat(
            "No registered converter was able to extract a C++ %s to type %s from this Python "
            "object of "
            "type %s",
            "pointer", "char", Py_TYPE(source)->tp_name);
        // If the message could not be built, the error from that attempt is thrown instead.
        if (message) {
            PyErr_SetObject(PyExc_TypeError, message);
            Py_DECREF(message);
        }
        throw_error_already_set();
    }
    // The str caches this text, so the pointer is good while source lives. Lone surrogates raise
    // an error here.
    char const* text = PyUnicode_AsUTF8(source);
    if (!text) throw_error_already_set();
    return text;
}

}  // namespace quelm::python::detail
