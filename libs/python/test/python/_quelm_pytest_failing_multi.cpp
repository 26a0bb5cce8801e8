// A multi-phase test module whose execution slot fails.

#include <quelm/python.hpp>

namespace py = quelm::python;

QUELM_PYTHON_MODULE_MULTI_PHASE(_quelm_pytest_failing_multi) {
    py::eval("1 +* 2");  // a SyntaxError, raised as error_already_set
}
