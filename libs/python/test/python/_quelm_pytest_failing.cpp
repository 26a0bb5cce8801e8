// Test modules whose definition functions throw: importing them fails with
// the translated error.

#include <stdexcept>

#include <quelm/python.hpp>

namespace py = quelm::python;

namespace {

py::object unreachable() {
    return py::object();
}

}  // namespace

QUELM_PYTHON_MODULE(_quelm_pytest_failing) {
    py::def("defined_before_failing", &unreachable);
    throw std::invalid_argument("definition refused");
}
