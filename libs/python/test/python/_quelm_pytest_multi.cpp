// A test module with multi-phase initialisation (a Py_mod_exec slot).

#include <quelm/python.hpp>

namespace py = quelm::python;

namespace {

py::object triple(py::object const& x) {
    return x * 3;
}

}  // namespace

QUELM_PYTHON_MODULE_MULTI_PHASE(_quelm_pytest_multi) {
    py::def("triple", &triple);
    py::detail::scope_setattr_doc("defined_in", py::object(py::borrowed(py::detail::current_scope)),
                                  nullptr);
}
