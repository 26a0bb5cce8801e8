// Override lookup for native classes whose virtual functions Python code
// may redefine.

#include <quelm/python/wrapper.hpp>

#include <quelm/python/errors.hpp>

namespace quelm::python::detail {

object wrapper_base::get_override(char const* name, PyTypeObject* class_type) const {
    if (!wrapper_owner) return object();
    PyObject* m = PyObject_GetAttrString(wrapper_owner, name);
    if (!m) {
        // No attribute of that name: no override. Any other failure of the
        // lookup is the caller's error, not a silent "no override".
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
        PyErr_Clear();
        return object();
    }
    object found(new_reference{m});
    if (PyMethod_Check(m) && PyMethod_GET_SELF(m) == wrapper_owner && class_type->tp_dict) {
        PyObject* native = PyDict_GetItemString(class_type->tp_dict, name);
        if (native && native == PyMethod_GET_FUNCTION(m)) return object();
    }
    return found;
}

}  // namespace quelm::python::detail
