// Single- and multi-phase module initialisation.

#include <quelm/python/module_init.hpp>

namespace quelm::python::detail {

namespace {

// A definition function that takes the module's state, with the state.
struct init_function_with_state {
    void (*define)(void*);
    void* state;
    void operator()() const { define(state); }
};

// Runs `body` with `module` as the current scope; the previous scope comes
// back also on failure. The module, or null when `body` failed.
PyObject* run_module(PyObject* module, function_n<void> const& body) {
    if (!module) return nullptr;
    bool failed;
    {
        scope_guard guard(object(borrowed(module)));
        failed = handle_exception_impl(body);
    }
    return failed ? nullptr : module;
}

}  // namespace

PyObject* init_module(PyModuleDef& definition, void (*define)(), bool) {
    static_assert(PYTHON_API_VERSION == 1013, "the module API version of Python 3.11");
    PyObject* module = PyModule_Create2(&definition, 1013);
    if (!module) return nullptr;
    if (!run_module(module, function_n<void>(define))) {
        Py_DECREF(module);  // the half-made module is not handed out
        return nullptr;
    }
    return module;
}

int exec_module(PyObject* module, void (*define)()) {
    return run_module(module, function_n<void>(define)) ? 0 : -1;
}

int exec_module_with_state(PyObject* module, void (*define)(void*)) {
    if (!module) return -1;
    void* state = PyModule_GetState(module);
    if (!state && PyErr_Occurred()) return -1;
    return run_module(module, function_n<void>(init_function_with_state{define, state})) ? 0 : -1;
}

}  // namespace quelm::python::detail
