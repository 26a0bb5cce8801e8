// The list wrapper.

#include <quelm/python/dict.hpp>
#include <quelm/python/list.hpp>
#include <quelm/python/tuple.hpp>

#include "call_by_name.hpp"

namespace quelm::python::detail {

namespace {

// Gives native code the methods of a Python list. Where a direct C API function is used, it runs
// only on an exact list; for a subclass or list-like object the call goes through the Python
// method, so that overrides are honoured. The other operations look the method up by name in
// either case. Status codes and integer results pass through small helpers that turn Python errors
// into C++ exceptions.
bool is_exact(object const& x) {
    return PyList_CheckExact(x.ptr());
}

void check(int status) {
    if (status == -1) throw_error_already_set();
}

// The int result of index or count. -1 is a valid answer (a list-like
// object may return it); only a pending Python error is a failure.
Py_ssize_t size_result(object const& result) {
    Py_ssize_t value = PyLong_AsSsize_t(result.ptr());
    if (value == -1 && PyErr_Occurred()) throw_error_already_set();
    return value;
}

object size_object(Py_ssize_t value) {
    return object(new_reference{PyLong_FromLongLong(value)});
}

}  // namespace

list_base::list_base() : object(new_reference{PyList_New(0)}) {}

list_base::list_base(object const& sequence) : object(new_reference{call(sequence)}) {}

// Returns a new reference that the constructor takes over, and throws rather than return null. The
// parentheses in the format make a one-item argument tuple; with a bare "O", a tuple argument
// would be unpacked into several arguments.
PyObject* list_base::call(object const& sequence) {
    PyObject* result =
        PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyList_Type), "(O)", sequence.ptr());
    if (!result) throw_error_already_set();
    return result;
}

void list_base::append(object const& x) {
    if (is_exact(*this))
        check(PyList_Append(ptr(), x.ptr()));
    else
        call_attr(*this, "append", x);
}

Py_ssize_t list_base::count(object const& x) const {
    return size_result(call_attr(*this, "count", x));
}

void list_base::extend(object const& x) {
    call_attr(*this, "extend", x);
}

long list_base::index(object const& x) const {
    // Stops the build where long is narrower than Py_ssize_t, since the cast below would cut large
    // positions.
    static_assert(sizeof(long) == sizeof(Py_ssize_t), "an index fits a long unchanged");
    return static_cast<long>(size_result(call_attr(*this, "index", x)));
}

void list_base::insert(Py_ssize_t index, object const& x) {
    if (is_exact(*this))
        check(PyList_Insert(ptr(), index, x.ptr()));
    else
        call_attr(*this, "insert", size_object(index), x);
}

void list_base::insert(object const& index, object const& x) {
    Py_ssize_t position = PyLong_AsSsize_t(index.ptr());
    // -1 is also a valid position: inserting x at -1 into [1, 2] gives [1, x, 2]. Only a pending
    // error means the conversion failed.
    if (position == -1 && PyErr_Occurred()) throw_error_already_set();
    insert(position, x);
}

object list_base::pop() {
    return call_attr(*this, "pop");
}

object list_base::pop(Py_ssize_t index) {
    return call_attr(*this, "pop", size_object(index));
}

object list_base::pop(object const& index) {
    return call_attr(*this, "pop", index);
}

void list_base::remove(object const& x) {
    call_attr(*this, "remove", x);
}

void list_base::reverse() {
    if (is_exact(*this))
        check(PyList_Reverse(ptr()));
    else
        call_attr(*this, "reverse");
}

void list_base::sort() {
    if (is_exact(*this))
        check(PyList_Sort(ptr()));
    else
        call_attr(*this, "sort");
}

void list_base::sort(api::args_proxy const& args, api::kwds_proxy const& kwds) {
    object method = getattr(*this, "sort");
    // PyObject_Call needs a real tuple and a dict, so both proxies are converted first.
    tuple positional(args.value);
    dict keywords(kwds.value);
    object(new_reference{PyObject_Call(method.ptr(), positional.ptr(), keywords.ptr())});
}

}  // namespace quelm::python::detail
