// The dict wrapper.

#include <quelm/python/dict.hpp>

#include "builtin_extract.hpp"
#include "call_by_name.hpp"

namespace quelm::python::detail {

namespace {

// Only an exact dict is sure to have the built-in behaviour. A subclass may redefine get, copy or
// items, which the PyDict_ calls would bypass, so methods that test this go through call_attr for
// a subclass.
bool is_exact(object const& x) {
    return PyDict_CheckExact(x.ptr());
}

void check(int status) {
    if (status == -1) throw_error_already_set();
}

}  // namespace

dict_base::dict_base() : object(new_reference{PyDict_New()}) {}

dict_base::dict_base(object const& data) : object(new_reference{call(data)}) {}

// Runs dict(data), so data may be a mapping or an iterable of key/value pairs. The parentheses in
// "(O)" matter: with a bare "O", a data that is itself a tuple would be spread into separate
// arguments.
PyObject* dict_base::call(object const& data) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyDict_Type), "(O)", data.ptr());
}

void dict_base::clear() {
    if (is_exact(*this))
        PyDict_Clear(ptr());
    else
        call_attr(*this, "clear");
}

object dict_base::copy() const {
    if (is_exact(*this)) return object(new_reference{PyDict_Copy(ptr())});
    return call_attr(*this, "copy");
}

object dict_base::get(object const& key) const {
    if (is_exact(*this)) {
        // PyDict_GetItem gives a borrowed reference and swallows lookup
        // errors; the error-reporting form keeps a raising __hash__ or __eq__
        // from passing as a missing key.
        PyObject* value = PyDict_GetItemWithError(ptr(), key.ptr());
        // The dict still owns value; borrowed() has the result take its own reference.
        if (value) return object(borrowed(value));
        if (PyErr_Occurred()) throw_error_already_set();
        return object();
    }
    return call_attr(*this, "get", key);
}

object dict_base::get(object const& key, object const& default_value) const {
    return call_attr(*this, "get", key, default_value);
}

bool dict_base::has_key(object const& key) const {
    // The temporary holding the call's result lives to the end of this expression, so its pointer
    // stays valid while it is read.
    return rvalue_bool(call_attr(*this, "__contains__", key).ptr());
}

object dict_base::items() const {
    // An exact dict gives a new list, a snapshot that later insertions do not change. A subclass
    // gives whatever its own items() returns, by default a live view. keys() and values() differ
    // in the same way.
    if (is_exact(*this)) return object(new_reference{PyDict_Items(ptr())});
    return call_attr(*this, "items");
}

object dict_base::iteritems() const {
    return call_attr(*this, "iteritems");
}
object dict_base::iterkeys() const {
    return call_attr(*this, "iterkeys");
}
object dict_base::itervalues() const {
    return call_attr(*this, "itervalues");
}

object dict_base::keys() const {
    if (is_exact(*this)) return object(new_reference{PyDict_Keys(ptr())});
    return call_attr(*this, "keys");
}

object dict_base::popitem() {
    return call_attr(*this, "popitem");
}

object dict_base::setdefault(object const& key) {
    return call_attr(*this, "setdefault", key);
}

object dict_base::setdefault(object const& key, object const& default_value) {
    return call_attr(*this, "setdefault", key, default_value);
}

void dict_base::update(object const& other) {
    // On this path other must be a mapping: PyDict_Update does not take the iterable of pairs that
    // dict.update accepts.
    if (is_exact(*this))
        check(PyDict_Update(ptr(), other.ptr()));
    else
        call_attr(*this, "update", other);
}

object dict_base::values() const {
    if (is_exact(*this)) return object(new_reference{PyDict_Values(ptr())});
    return call_attr(*this, "values");
}

}  // namespace quelm::python::detail
