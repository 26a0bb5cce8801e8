// The current scope and installing a value into it.

#include <quelm/python/scope.hpp>

namespace quelm::python::detail {

PyObject* current_scope = nullptr;

void scope_setattr_doc(char const* name, object const& value, char const* doc) {
    object scope = current_scope ? object(borrowed(current_scope)) : object();
    setattr(scope, name, value);
    if (doc) setattr(value, "__doc__", object(doc));
}

}  // namespace quelm::python::detail
