#pragma once

// registration: everything the bindings know about converting one native
// type: lvalue converters (finding an existing native object inside a Python
// object), rvalue converters (building a new native value), the to-Python
// function and the Python class of a wrapped type. One per type, process-wide,
// never removed (see registry.hpp).

#include <quelm/python/type_id.hpp>

namespace quelm::python::converter {

struct rvalue_from_python_stage1_data;

using convertible_function = void* (*)(PyObject*);
using constructor_function = void (*)(PyObject*, rvalue_from_python_stage1_data*);
using to_python_function_t = PyObject* (*)(void const*);
using pytype_function = PyTypeObject const* (*)();

struct lvalue_converter_node {
    convertible_function convert;  // the native object inside, or null
    lvalue_converter_node* next;
};

struct rvalue_converter_node {
    convertible_function convertible;  // non-null when this converter accepts
    constructor_function construct;    // null for an lvalue converter
    pytype_function expected_pytype;   // may be null
    rvalue_converter_node* next;
};

struct QUELM_PYTHON_DECL registration {
    explicit registration(type_info target_type, bool is_shared_ptr = false) noexcept
        : target(target_type), made_for_shared_ptr(is_shared_ptr) {}
    registration(registration const&) = delete;
    registration& operator=(registration const&) = delete;
    ~registration();

    // class_object, else the one distinct type the rvalue converters expect
    // (null when none or several).
    PyTypeObject const* expected_from_python_type() const;
    // class_object, else target_type_getter's type, else null.
    PyTypeObject const* to_python_target_type() const;
    // class_object; none raises TypeError and throws error_already_set.
    PyTypeObject* get_class_object() const;
    // A new reference made by to_python_function (None for a null source);
    // no function raises TypeError and throws error_already_set.
    PyObject* to_python(void const volatile* source) const;

    type_info const target;
    lvalue_converter_node* lvalue_converters = nullptr;
    rvalue_converter_node* rvalue_converters = nullptr;
    PyTypeObject* class_object = nullptr;
    to_python_function_t to_python_function = nullptr;
    pytype_function target_type_getter = nullptr;
    bool made_for_shared_ptr;
};

}  // namespace quelm::python::converter
