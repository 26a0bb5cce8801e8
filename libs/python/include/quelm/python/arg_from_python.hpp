#pragma once

// Conversions of call arguments to native parameter types, and of native
// results to Python objects, for the callables that def() makes.
//
//   object, object const&     the argument itself
//   T, T const&               an rvalue conversion through T's registration
//   T&                        the native object inside the argument (lvalue)
//   T*, T const*              the same, None giving a null pointer
//
// Typed wrappers (dict, list, ...) are not converted as parameters: take an
// object. convertible() is stage 1 only: it decides, without side effects, whether
// this overload takes the argument; get() builds the value.

#include <complex>
#include <string>
#include <type_traits>
#include <utility>

#include <quelm/python/converter/from_python.hpp>
#include <quelm/python/converter/registry.hpp>
#include <quelm/python/dict.hpp>
#include <quelm/python/list.hpp>
#include <quelm/python/long.hpp>
#include <quelm/python/object.hpp>
#include <quelm/python/slice.hpp>
#include <quelm/python/str.hpp>
#include <quelm/python/tuple.hpp>

namespace quelm::python::detail {

template <class T>
using bare_t = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T, class = void>
class arg_from_python;

// Objects: every argument converts.
template <class T>
class arg_from_python<T, std::enable_if_t<std::is_same_v<bare_t<T>, object>>> {
public:
    explicit arg_from_python(PyObject* source) : source_(source) {}
    bool convertible() const noexcept { return true; }
    object get() const { return object(borrowed(source_)); }

private:
    PyObject* source_;
};

// Values and const references: rvalue conversion.
template <class T>
class arg_from_python<
    T, std::enable_if_t<!std::is_same_v<bare_t<T>, object> && !std::is_pointer_v<T> &&
                        (!std::is_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>)>> {
public:
    using value_type = bare_t<T>;
    static_assert(!std::is_base_of_v<api::object_like, value_type>,
                  "typed wrapper parameters are not converted; take an object");
    explicit arg_from_python(PyObject* source)
        : source_(source), data_(converter::rvalue_from_python_stage1(source, registration())) {}
    bool convertible() const noexcept { return data_.stage1.convertible != nullptr; }
    value_type const& get() {
        void* p = converter::rvalue_from_python_stage2(source_, data_.stage1, registration());
        return *static_cast<value_type const*>(p);
    }

private:
    static converter::registration const& registration() {
        return converter::registered<value_type>::converters;
    }
    PyObject* source_;
    converter::rvalue_data<value_type> data_;
};

// Non-const references: the native object inside the argument.
template <class T>
class arg_from_python<
    T, std::enable_if_t<!std::is_same_v<bare_t<T>, object> && std::is_lvalue_reference_v<T> &&
                        !std::is_const_v<std::remove_reference_t<T>>>> {
public:
    explicit arg_from_python(PyObject* source)
        : found_(converter::get_lvalue_from_python(source,
                                                   converter::registered<bare_t<T>>::converters)) {}
    bool convertible() const noexcept { return found_ != nullptr; }
    T get() const { return *static_cast<std::remove_reference_t<T>*>(found_); }

private:
    void* found_;
};

// Pointers: the native object inside the argument; None is null.
template <class T>
class arg_from_python<T, std::enable_if_t<std::is_pointer_v<T>>> {
public:
    explicit arg_from_python(PyObject* source)
        : is_none_(source == Py_None),
          found_(is_none_
                     ? nullptr
                     : converter::get_lvalue_from_python(
                           source, converter::registered<std::remove_pointer_t<T>>::converters)) {}
    bool convertible() const noexcept { return is_none_ || found_ != nullptr; }
    T get() const { return static_cast<T>(found_); }

private:
    bool is_none_;
    void* found_;
};

// A native result as a new reference.
template <class T>
PyObject* result_to_python(T const& value) {
    using V = bare_t<T>;
    if constexpr (std::is_base_of_v<api::object_like, V>) {
        return Py_NewRef(object(value).ptr());
    } else if constexpr (std::is_same_v<V, char>) {
        return converter::do_return_to_python(value);
    } else if constexpr (std::is_same_v<V, std::wstring>) {
        return PyUnicode_FromWideChar(value.data(), static_cast<Py_ssize_t>(value.size()));
    } else if constexpr (std::is_same_v<V, std::complex<float>> ||
                         std::is_same_v<V, std::complex<double>> ||
                         std::is_same_v<V, std::complex<long double>>) {
        return PyComplex_FromDoubles(static_cast<double>(value.real()),
                                     static_cast<double>(value.imag()));
    } else if constexpr (std::is_same_v<V, PyObject*>) {
        return converter::do_return_to_python(value);
    } else if constexpr (std::is_convertible_v<V, char const*>) {
        return converter::do_return_to_python(static_cast<char const*>(value));
    } else if constexpr (accepts_object_v<V>) {
        return Py_NewRef(object(value).ptr());
    } else {
        return converter::registered<V>::converters.to_python(&value);
    }
}

// The Python type a native result becomes (for signatures), or null.
template <class T>
PyTypeObject const* result_pytype() {
    using V = bare_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return &PyBool_Type;
    } else if constexpr (std::is_base_of_v<dict_base, V>) {
        return &PyDict_Type;
    } else if constexpr (std::is_base_of_v<list_base, V>) {
        return &PyList_Type;
    } else if constexpr (std::is_base_of_v<long_base, V>) {
        return &PyLong_Type;
    } else if constexpr (std::is_base_of_v<slice_base, V>) {
        return &PySlice_Type;
    } else if constexpr (std::is_base_of_v<str_base, V>) {
        return &PyUnicode_Type;
    } else if constexpr (std::is_base_of_v<tuple_base, V>) {
        return &PyTuple_Type;
    } else if constexpr (std::is_same_v<V, char> || std::is_same_v<V, std::string> ||
                         std::is_same_v<V, std::wstring> || std::is_convertible_v<V, char const*>) {
        return &PyUnicode_Type;
    } else if constexpr (std::is_integral_v<V>) {
        return &PyLong_Type;
    } else if constexpr (std::is_floating_point_v<V>) {
        return &PyFloat_Type;
    } else if constexpr (std::is_same_v<V, std::complex<float>> ||
                         std::is_same_v<V, std::complex<double>> ||
                         std::is_same_v<V, std::complex<long double>>) {
        return &PyComplex_Type;
    } else if constexpr (std::is_void_v<V> || std::is_base_of_v<api::object_like, V> ||
                         std::is_same_v<V, PyObject*>) {
        return nullptr;
    } else {
        converter::registration const* r = converter::registry::query(type_id<V>());
        return r ? r->to_python_target_type() : nullptr;
    }
}

// The Python type a parameter expects (for signatures), or null.
template <class T>
PyTypeObject const* parameter_pytype() {
    using V = std::remove_cv_t<std::remove_pointer_t<bare_t<T>>>;
    if constexpr (std::is_same_v<V, object>) {
        return nullptr;
    } else {
        return converter::registered<V>::converters.expected_from_python_type();
    }
}

}  // namespace quelm::python::detail
