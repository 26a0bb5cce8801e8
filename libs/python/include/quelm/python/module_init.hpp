#pragma once

// Module initialisation: the module is the current scope while its
// definition function runs, so that what the function defines lands in the
// module. A native exception from the definition function becomes the
// pending Python error (see errors.hpp) and the import fails with it.
//
//   QUELM_PYTHON_MODULE(spam) {              // single-phase: PyInit_spam
//       quelm::python::def("eggs", &eggs);
//   }
//   QUELM_PYTHON_MODULE_MULTI_PHASE(ham) { ... }                    // a Py_mod_exec slot
//   QUELM_PYTHON_MODULE_WITH_STATE(jam, jam_state, state) { ... }   // state: jam_state*
//
// The per-module state of the last form is zeroed memory of the size of the
// state type, which must therefore be trivial.

#include <type_traits>

#include <quelm/python/scope.hpp>

namespace quelm::python::detail {

// Single-phase initialisation: creates the module from `definition` (API
// version 1013) and runs `define` with it as the current scope. Returns the
// new module, or null with a Python error set. The bool is not used.
QUELM_PYTHON_DECL PyObject* init_module(PyModuleDef& definition, void (*define)(), bool = false);

// Multi-phase execution slot: runs `define` with `module` as the current
// scope. 0 on success; -1 on failure and for a null module (whose
// definition function is not run).
QUELM_PYTHON_DECL int exec_module(PyObject* module, void (*define)());

// As exec_module, passing the module's state (PyModule_GetState).
QUELM_PYTHON_DECL int exec_module_with_state(PyObject* module, void (*define)(void*));

}  // namespace quelm::python::detail

#define QUELM_PYTHON_MODULE(name)                                                             \
    static void quelm_python_define_##name();                                                 \
    PyMODINIT_FUNC PyInit_##name() {                                                          \
        static PyModuleDef definition = {PyModuleDef_HEAD_INIT,                               \
                                         #name,                                               \
                                         nullptr,                                             \
                                         -1,                                                  \
                                         nullptr,                                             \
                                         nullptr,                                             \
                                         nullptr,                                             \
                                         nullptr,                                             \
                                         nullptr};                                            \
        return ::quelm::python::detail::init_module(definition, &quelm_python_define_##name); \
    }                                                                                         \
    static void quelm_python_define_##name()

#define QUELM_PYTHON_MODULE_MULTI_PHASE(name)                                                     \
    static void quelm_python_define_##name();                                                     \
    static int quelm_python_exec_##name(PyObject* module) {                                       \
        return ::quelm::python::detail::exec_module(module, &quelm_python_define_##name);         \
    }                                                                                             \
    PyMODINIT_FUNC PyInit_##name() {                                                              \
        static PyModuleDef_Slot slots[] = {                                                       \
            {Py_mod_exec, reinterpret_cast<void*>(&quelm_python_exec_##name)}, {0, nullptr}};     \
        static PyModuleDef definition = {                                                         \
            PyModuleDef_HEAD_INIT, #name, nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr}; \
        return PyModuleDef_Init(&definition);                                                     \
    }                                                                                             \
    static void quelm_python_define_##name()

#define QUELM_PYTHON_MODULE_WITH_STATE(name, state_type, state)                               \
    static_assert(std::is_trivial_v<state_type>, "module state starts as zeroed memory");     \
    static void quelm_python_define_##name(state_type* state);                                \
    static void quelm_python_define_with_state_##name(void* raw_state) {                      \
        quelm_python_define_##name(static_cast<state_type*>(raw_state));                      \
    }                                                                                         \
    static int quelm_python_exec_##name(PyObject* module) {                                   \
        return ::quelm::python::detail::exec_module_with_state(                               \
            module, &quelm_python_define_with_state_##name);                                  \
    }                                                                                         \
    PyMODINIT_FUNC PyInit_##name() {                                                          \
        static PyModuleDef_Slot slots[] = {                                                   \
            {Py_mod_exec, reinterpret_cast<void*>(&quelm_python_exec_##name)}, {0, nullptr}}; \
        static PyModuleDef definition = {PyModuleDef_HEAD_INIT,                               \
                                         #name,                                               \
                                         nullptr,                                             \
                                         sizeof(state_type),                                  \
                                         nullptr,                                             \
                                         slots,                                               \
                                         nullptr,                                             \
                                         nullptr,                                             \
                                         nullptr};                                            \
        return PyModuleDef_Init(&definition);                                                 \
    }                                                                                         \
    static void quelm_python_define_##name(state_type* state)
