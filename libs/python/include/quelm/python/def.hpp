#pragma once

// def: makes a native function callable from Python under `name` in the
// current scope (the module being defined).
//
//   object twice(object x) { return x + x; }
//   QUELM_PYTHON_MODULE(spam) { quelm::python::def("twice", &twice, "x + x"); }
//
// The function takes zero or more objects (by value or const reference) and
// returns an object, any value that becomes one (see object.hpp), or void
// (None). Python calls it with exactly that many positional arguments;
// anything else is a TypeError. A native exception it throws becomes the
// mapped Python error (see errors.hpp).

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <quelm/python/scope.hpp>

namespace quelm::python {

namespace detail {

// One defined function: the method record Python calls through, the texts
// it points into and the erased native function. Owned by a capsule that is
// the function object's self, so it lives as long as the function object.
struct native_function_record {
    PyMethodDef method;
    std::string name;
    std::string doc;
    Py_ssize_t arity;
    void (*function)();
    object (*invoke)(void (*function)(), PyObject* arguments);
};

inline constexpr char native_function_capsule[] = "quelm.python.native_function";

template <class R, class... A, std::size_t... I>
object invoke_native(void (*erased)(), PyObject* arguments, std::index_sequence<I...>) {
    auto function = reinterpret_cast<R (*)(A...)>(erased);
    if constexpr (std::is_void_v<R>) {
        function(object(borrowed(PyTuple_GET_ITEM(arguments, I)))...);
        return object();
    } else {
        return object(function(object(borrowed(PyTuple_GET_ITEM(arguments, I)))...));
    }
}

template <class R, class... A>
object invoke_native(void (*erased)(), PyObject* arguments) {
    return invoke_native<R, A...>(erased, arguments, std::index_sequence_for<A...>{});
}

inline PyObject* call_native_function(PyObject* self, PyObject* arguments, PyObject* keywords) {
    auto* record =
        static_cast<native_function_record*>(PyCapsule_GetPointer(self, native_function_capsule));
    if (!record) return nullptr;
    if (keywords && PyDict_GET_SIZE(keywords) != 0) {
        PyErr_Format(PyExc_TypeError, "%s() takes no keyword arguments", record->name.c_str());
        return nullptr;
    }
    Py_ssize_t given = PyTuple_GET_SIZE(arguments);
    if (given != record->arity) {
        PyErr_Format(PyExc_TypeError, "%s() takes exactly %zd argument%s (%zd given)",
                     record->name.c_str(), record->arity, record->arity == 1 ? "" : "s", given);
        return nullptr;
    }
    PyObject* result = nullptr;
    handle_exception(
        [&] { result = Py_NewRef(record->invoke(record->function, arguments).ptr()); });
    return result;
}

inline void release_native_function(PyObject* capsule) {
    delete static_cast<native_function_record*>(
        PyCapsule_GetPointer(capsule, native_function_capsule));
}

// A Python function object calling `record`, which it takes over.
inline object make_native_function(std::unique_ptr<native_function_record> record) {
    record->method.ml_name = record->name.c_str();
    record->method.ml_meth =
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_native_function));
    record->method.ml_flags = METH_VARARGS | METH_KEYWORDS;
    record->method.ml_doc = record->doc.empty() ? nullptr : record->doc.c_str();
    PyMethodDef* method = &record->method;
    object capsule(new_reference{
        PyCapsule_New(record.get(), native_function_capsule, &release_native_function)});
    record.release();  // the capsule owns it now
    // __module__ names the module being defined, when that is a module.
    object module_name;
    if (current_scope && PyModule_Check(current_scope))
        module_name = object(new_reference{PyModule_GetNameObject(current_scope)});
    return object(new_reference{PyCFunction_NewEx(method, capsule.ptr(), module_name.ptr())});
}

template <class T>
inline constexpr bool is_object_parameter_v = std::is_same_v<std::decay_t<T>, object>;

}  // namespace detail

template <class R, class... A>
void def(char const* name, R (*function)(A...), char const* doc = nullptr) {
    static_assert((detail::is_object_parameter_v<A> && ...), "parameters are objects");
    auto record = std::make_unique<detail::native_function_record>();
    record->method = PyMethodDef{nullptr, nullptr, 0, nullptr};
    record->name = name;
    record->doc = doc ? doc : "";
    record->arity = sizeof...(A);
    record->function = reinterpret_cast<void (*)()>(function);
    record->invoke = &detail::invoke_native<R, A...>;
    detail::scope_setattr_doc(name, detail::make_native_function(std::move(record)), nullptr);
}

}  // namespace quelm::python
