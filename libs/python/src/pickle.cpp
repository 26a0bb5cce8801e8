// The `__reduce__` of wrapped classes: (class, initargs) or (class,
// initargs, state), from the class's pickling flags and the instance's
// `__getinitargs__`, `__getstate__` and `__dict__`.

#include "pickle.hpp"

#include <memory>

#include <quelm/python/errors.hpp>
#include <quelm/python/function.hpp>
#include <quelm/python/list.hpp>
#include <quelm/python/tuple.hpp>

namespace quelm::python::objects {

namespace {

// getattr(x, name, None), swallowing only AttributeError.
object attribute_or_none(object const& x, char const* name) {
    PyObject* found = PyObject_GetAttrString(x.ptr(), name);
    if (found) return object(new_reference{found});
    // An error other than AttributeError comes from the attribute's own code and must not pass for
    // a missing attribute.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
    PyErr_Clear();
    return object();
}

object call(object const& f) {
    return object(new_reference{PyObject_CallNoArgs(f.ptr())});
}

// The instance's own `__getstate__`, or None. Since 3.11 every object has
// one (object.__getstate__); that default is no state handler here.
object own_getstate(object const& instance) {
    object found = attribute_or_none(instance, "__getstate__");
    if (found.is_none()) return found;
    // The lookup on the type returns the raw, unbound attribute as a borrowed reference, which can
    // be compared by address. `found` cannot serve for that, since fetching a method through an
    // instance makes a new bound object.
    static PyObject* const inherited =
        _PyType_Lookup(&PyBaseObject_Type, PyUnicode_InternFromString("__getstate__"));
    PyObject* name = PyUnicode_InternFromString("__getstate__");
    if (!name) throw_error_already_set();
    PyObject* from_type = _PyType_Lookup(Py_TYPE(instance.ptr()), name);
    Py_DECREF(name);
    bool shadowed = false;
    // A `__getstate__` stored in the instance's own dict hides the inherited method, so it counts
    // as a handler even when the type has none of its own.
    if (PyObject** d = _PyObject_GetDictPtr(instance.ptr()); d && *d && PyDict_Check(*d))
        shadowed = PyDict_GetItemString(*d, "__getstate__") != nullptr;
    if (from_type == inherited && !shadowed) return object();
    return found;
}

// Collects the parts in a list because the length varies. An instance of C with initargs ("a",)
// and dict {"x": 1} but no state handler gives (C, ("a",), {"x": 1}); with an empty dict it gives
// (C, ("a",)).
tuple pickle_reduce(object const& instance) {
    list result;
    object cls = getattr(instance, "__class__");
    result.append(cls);
    // The flag is tested for truth, so a missing, None or false value all refuse pickling.
    if (!attribute_or_none(instance, "__safe_for_unpickling__")) {
        object type_name(new_reference{PyObject_Str(getattr(cls, "__name__").ptr())});
        PyObject* m = PyObject_GetAttrString(cls.ptr(), "__module__");
        if (!m) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
            PyErr_Clear();
            m = PyUnicode_FromString("");
        }
        object module(new_reference{m});
        module = object(new_reference{PyObject_Str(module.ptr())});
        // Joins module and class for the message: module m and class C read as "m.C".
        if (module) module = module + object(".");
        PyErr_Format(PyExc_RuntimeError,
                     "Pickling of \"%S%S\" instances is not enabled "
                     "(see quelm/python/pickle.hpp)",
                     module.ptr(), type_name.ptr());
        throw_error_already_set();
    }
    object getinitargs = attribute_or_none(instance, "__getinitargs__");
    // The second item is always a tuple, empty without a handler, because unpickling calls the
    // class with it.
    if (!getinitargs.is_none())
        result.append(tuple(call(getinitargs)));
    else
        result.append(tuple());
    object getstate = own_getstate(instance);
    object instance_dict = attribute_or_none(instance, "__dict__");
    Py_ssize_t n = 0;
    if (!instance_dict.is_none()) {
        // The size of the dict decides two things below: whether a state handler must declare that
        // it covers the dict, and whether the dict itself becomes the state.
        n = PyObject_Size(instance_dict.ptr());
        if (n < 0) throw_error_already_set();
    }
    if (!getstate.is_none()) {
        // A handler that ignored a non-empty dict would silently lose its attributes, so the class
        // must declare that it handles them. Here any value other than None is enough; its truth
        // is not tested.
        if (n > 0 && attribute_or_none(instance, "__getstate_manages_dict__").is_none()) {
            PyErr_SetString(PyExc_RuntimeError,
                            "Incomplete pickle support (__getstate_manages_dict__ not set)");
            throw_error_already_set();
        }
        result.append(call(getstate));
    } else if (n > 0) {
        result.append(instance_dict);
    }
    return tuple(result);
}

// The entries list the result type, then the one argument, and end with a null name. The separate
// result entry also carries a getter for the Python tuple type.
detail::signature_info reduce_signature() {
    static detail::signature_entry const entries[] = {
        {"quelm::python::tuple", nullptr, false},
        {"quelm::python::api::object", nullptr, false},
        {nullptr, nullptr, false}};
    static detail::signature_entry const result = {
        "quelm::python::tuple", [] { return static_cast<PyTypeObject const*>(&PyTuple_Type); },
        false};
    return {entries, &result};
}

class reduce_caller final : public py_function_impl_base {
public:
    PyObject* operator()(PyObject* args, PyObject*) override {
        if (PyTuple_GET_SIZE(args) != 1) return nullptr;
        // The tuple is a temporary that drops its own reference at the end of this statement; the
        // extra one keeps the result alive for the caller.
        return Py_NewRef(pickle_reduce(object(borrowed(PyTuple_GET_ITEM(args, 0)))).ptr());
    }
    std::uint32_t min_arity() const override { return 1; }
    detail::signature_info signature() const override { return reduce_signature(); }
};

}  // namespace

object const& reduce_function_object() {
    static object const* made = new object(function_object(py_function(std::make_unique<reduce_caller>())));
    return *made;
}

}  // namespace quelm::python::objects
