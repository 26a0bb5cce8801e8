#pragma once

// enum_<E>: exposes a native enumeration as an int-derived Python class.
//
//   enum class colour { red = 1, green = 2 };
//   quelm::python::enum_<colour>("Colour")
//       .value("red", colour::red)
//       .value("green", colour::green)
//       .export_values();            // also m.red, m.green
//
// repr gives "module.Colour.red" (an unnamed value: "module.Colour(7)"), str
// the name. A parameter of type E takes only instances of the class; a
// result E becomes its named value object (a new unnamed one when none has
// that integer). Values must fit a native long.

#include <type_traits>

#include <quelm/python/converter/from_python.hpp>
#include <quelm/python/converter/registry.hpp>
#include <quelm/python/object/enum_base.hpp>

namespace quelm::python {

template <class E>
class enum_ : public objects::enum_base {
    static_assert(std::is_enum_v<E>, "enum_ wraps enumerations");

public:
    explicit enum_(char const* name, char const* doc = nullptr)
        : enum_base(name, &to_python, &convertible, &construct, type_id<E>(), doc) {}

    enum_& value(char const* name, E x) {
        add_value(name, static_cast<long>(x));
        return *this;
    }
    enum_& export_values() {
        enum_base::export_values();
        return *this;
    }

private:
    static PyTypeObject* class_object() {
        return converter::registered<E>::converters.class_object;
    }
    static PyObject* to_python(void const* x) {
        return enum_base::to_python(class_object(), static_cast<long>(*static_cast<E const*>(x)));
    }
    static void* convertible(PyObject* source) {
        PyTypeObject* type = class_object();
        return type && PyObject_TypeCheck(source, type) ? source : nullptr;
    }
    static void construct(PyObject* source, converter::rvalue_from_python_stage1_data* data) {
        long x = PyLong_AsLong(source);
        if (x == -1 && PyErr_Occurred()) throw_error_already_set();
        void* storage = converter::storage_for<E>(data);
        new (storage) E(static_cast<E>(x));
        data->convertible = storage;
    }
};

}  // namespace quelm::python
