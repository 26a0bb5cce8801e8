// A test module with multi-phase initialisation and per-module state.

#include <quelm/python.hpp>

namespace py = quelm::python;

namespace {

struct module_state {
    long initialised;
};

}  // namespace

QUELM_PYTHON_MODULE_WITH_STATE(_quelm_pytest_state, module_state, state) {
    // Python hands over zeroed state; a second run would find it set.
    py::detail::scope_setattr_doc("state_was_zeroed", py::object(state->initialised == 0), nullptr);
    state->initialised = 1;
}
