// The extension module that the Python-side tests import: single-phase
// initialisation, native functions over objects, exception translation both
// ways, code execution from inside a Python call, and the typed wrappers.

#include <new>
#include <stdexcept>
#include <string>

#include <quelm/numeric/conversion_errors.hpp>
#include <quelm/python.hpp>

namespace py = quelm::python;
using py::object;

namespace {

// Gives Python a flat set of native functions that take and return plain objects, so that tests
// can watch operators, exceptions, code execution and the typed wrappers from the Python side.
// Exceptions cross the border both ways: raise_native starts them in C++, call_back lets Python
// ones pass through. custom_error gets translators of its own only once Python calls
// register_translators, and these stay registered for later calls. The module body also stores the
// scope it ran in as an attribute.
struct custom_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

object echo(object x) {
    return x;
}
object add(object const& a, object const& b) {
    return a + b;
}
object floor_divide(object const& a, object const& b) {
    // The / operator on objects is floor division, so 7 and 2 give 3.
    return a / b;
}
object take_remainder(object const& a, object const& b) {
    return a % b;
}

// a += b, then a: the same object for types that update in place.
object add_in_place(object a, object const& b) {
    // a is this function's own reference. A list grows in place, so the caller sees the change;
    // for an int only the local a is rebound.
    a += b;
    return a;
}

std::string text_of(object const& x) {
    // The buffer belongs to the str object, so the text is copied into the returned string. Null
    // means that x is not a str or cannot be encoded, with the Python error already set.
    char const* text = PyUnicode_AsUTF8(x.ptr());
    if (!text) py::throw_error_already_set();
    return text;
}

// Throws the native exception named by `kind`, with `text` where it takes one.
void raise_native(object const& kind, object const& text) {
    // Both arguments are converted first, so text has to be a str even for kinds that do not use
    // it, such as bad_alloc.
    std::string k = text_of(kind);
    std::string t = text_of(text);
    if (k == "out_of_range") throw std::out_of_range(t);
    if (k == "invalid_argument") throw std::invalid_argument(t);
    if (k == "length_error") throw std::length_error(t);
    if (k == "runtime_error") throw std::runtime_error(t);
    if (k == "bad_alloc") throw std::bad_alloc();
    if (k == "positive_overflow") throw quelm::numeric::positive_overflow();
    if (k == "negative_overflow") throw quelm::numeric::negative_overflow();
    if (k == "custom") throw custom_error(t);
    // An int does not derive from std::exception, so handlers for that base do not catch it.
    if (k == "int") throw 7;
    throw std::logic_error("unknown kind " + k);
}

// f(x): a Python exception raised by f passes through native code unchanged.
object call_back(object const& f, object const& x) {
    return f(x);
}

// exec and eval with globals None: the calling frame's globals.
object exec_here(object const& source) {
    return py::exec(py::str(source));
}
object eval_here(object const& source) {
    return py::eval(py::str(source));
}

void register_translators() {
    // Two translators for one type set different errors, so the error Python receives tells which
    // of them handled it. KeyError is a subclass of LookupError, so a test must compare the exact
    // type.
    py::register_exception_translator<custom_error>(
        [](custom_error const& e) { PyErr_SetString(PyExc_KeyError, e.what()); });
    py::register_exception_translator<custom_error>(
        [](custom_error const& e) { PyErr_SetString(PyExc_LookupError, e.what()); });
}

object current_scope() {
    // The stored scope is a bare pointer; borrowed adds the reference that the returned object
    // will own.
    return py::detail::current_scope ? object(py::borrowed(py::detail::current_scope)) : object();
}

object getattr_or(object const& target, object const& name, object const& fallback) {
    return py::getattr(target, name, fallback);
}

object dict_get(object const& d, object const& key) {
    // new_reference takes over one reference, so Py_NewRef first makes one for it. Without that,
    // destroying the temporary dict would release a reference the caller still owns. The list and
    // str helpers below follow the same pattern.
    return py::dict(py::new_reference{Py_NewRef(d.ptr())}).get(key);
}
object dict_has_key(object const& d, object const& key) {
    return object(py::dict(py::new_reference{Py_NewRef(d.ptr())}).has_key(key));
}
void list_insert(object const& l, object const& index, object const& x) {
    // The temporary list wraps the caller's own object, so the insertion shows there and nothing
    // has to be returned.
    py::list(py::new_reference{Py_NewRef(l.ptr())}).insert(index, x);
}
object list_index(object const& l, object const& x) {
    return object(py::list(py::new_reference{Py_NewRef(l.ptr())}).index(x));
}
object list_count(object const& l, object const& x) {
    return object(py::list(py::new_reference{Py_NewRef(l.ptr())}).count(x));
}
object str_split(object const& s) {
    return py::str(py::new_reference{Py_NewRef(s.ptr())}).split();
}
object str_find(object const& s, object const& sub) {
    return object(py::str(py::new_reference{Py_NewRef(s.ptr())}).find(sub));
}
object make_tuple(object const& a, object const& b, object const& c) {
    return py::build_tuple(a, b, c);
}

}  // namespace

QUELM_PYTHON_MODULE(_quelm_pytest) {
    py::def("echo", &echo, "Returns its argument.");
    py::def("add", &add);
    py::def("floor_divide", &floor_divide);
    py::def("remainder", &take_remainder);
    py::def("add_in_place", &add_in_place);
    py::def("raise_native", &raise_native);
    py::def("call_back", &call_back);
    py::def("exec_here", &exec_here);
    py::def("eval_here", &eval_here);
    py::def("register_translators", &register_translators);
    py::def("current_scope", &current_scope);
    py::def("getattr_or", &getattr_or);
    py::def("dict_get", &dict_get);
    py::def("dict_has_key", &dict_has_key);
    py::def("list_insert", &list_insert);
    py::def("list_index", &list_index);
    py::def("list_count", &list_count);
    py::def("str_split", &str_split);
    py::def("str_find", &str_find);
    py::def("make_tuple", &make_tuple);
    // Calls the C++ function directly while the body is still running, so the attribute records
    // the scope during definition. The Python function of the same name reports the scope at the
    // time it is called.
    py::detail::scope_setattr_doc("scope_during_definition", current_scope(), nullptr);
}
