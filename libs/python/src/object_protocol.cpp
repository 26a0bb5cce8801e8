// Attribute, item and slice access on object.

#include <quelm/python/object.hpp>

namespace quelm::python::api {

namespace {

// Turns attribute, item and slice operations on object into C API calls. Lookups wrap the new
// reference they get, while stores and deletions return a status whose failure becomes a C++
// exception. Slices are first built as Python slice objects and then used as ordinary keys, so
// they work on any type whose item methods accept a slice.
void check(int status) {
    if (status == -1) throw_error_already_set();
}

// The lookup result, or the default when the lookup raised AttributeError.
object result_or_default(PyObject* result, object const& default_value) {
    if (result) return object(new_reference{result});
    // Any other error, such as one raised inside a property, goes on to the caller instead of
    // being hidden by the default.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
    // The pending AttributeError must be dropped, or later C API calls would run with an error
    // still set.
    PyErr_Clear();
    return default_value;
}

// The slice object of one call, released before the call returns or throws.
handle<> make_slice(handle<> const& start, handle<> const& finish) {
    // A null start or finish becomes None, an open end: start 1 with a null finish gives the slice
    // [1:]. The null step likewise means None.
    handle<> slice(PySlice_New(start.get(), finish.get(), nullptr));
    if (!slice) throw_error_already_set();
    return slice;
}

}  // namespace

object getattr(object const& target, object const& key) {
    return object(new_reference{PyObject_GetAttr(target.ptr(), key.ptr())});
}

object getattr(object const& target, object const& key, object const& default_value) {
    return result_or_default(PyObject_GetAttr(target.ptr(), key.ptr()), default_value);
}

void setattr(object const& target, object const& key, object const& value) {
    check(PyObject_SetAttr(target.ptr(), key.ptr(), value.ptr()));
}

void delattr(object const& target, object const& key) {
    // A null value tells PyObject_SetAttr to delete the attribute.
    check(PyObject_SetAttr(target.ptr(), key.ptr(), nullptr));
}

object getattr(object const& target, char const* name) {
    return object(new_reference{PyObject_GetAttrString(target.ptr(), name)});
}

object getattr(object const& target, char const* name, object const& default_value) {
    return result_or_default(PyObject_GetAttrString(target.ptr(), name), default_value);
}

void setattr(object const& target, char const* name, object const& value) {
    check(PyObject_SetAttrString(target.ptr(), name, value.ptr()));
}

void delattr(object const& target, char const* name) {
    // As above, the null value asks for deletion; a missing attribute is reported as a failure.
    check(PyObject_SetAttrString(target.ptr(), name, nullptr));
}

object getitem(object const& target, object const& key) {
    return object(new_reference{PyObject_GetItem(target.ptr(), key.ptr())});
}

void setitem(object const& target, object const& key, object const& value) {
    check(PyObject_SetItem(target.ptr(), key.ptr(), value.ptr()));
}

void delitem(object const& target, object const& key) {
    check(PyObject_DelItem(target.ptr(), key.ptr()));
}

object getslice(object const& target, handle<> const& start, handle<> const& finish) {
    handle<> slice = make_slice(start, finish);
    return object(new_reference{PyObject_GetItem(target.ptr(), slice.get())});
}

// Assigns to the slice, or deletes it when `value` holds a null pointer. Python's None is not
// null, so it is assigned like any other value.
void setslice(object const& target, handle<> const& start, handle<> const& finish,
              object const& value) {
    handle<> slice = make_slice(start, finish);
    if (value.ptr())
        check(PyObject_SetItem(target.ptr(), slice.get(), value.ptr()));
    else
        check(PyObject_DelItem(target.ptr(), slice.get()));
}

void delslice(object const& target, handle<> const& start, handle<> const& finish) {
    handle<> slice = make_slice(start, finish);
    check(PyObject_DelItem(target.ptr(), slice.get()));
}

}  // namespace quelm::python::api
