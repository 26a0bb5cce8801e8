#pragma once

// The process-wide converter registry. The first call of any operation
// registers the builtin converters. Converters are only added: an insert
// puts the new converter before the present ones, push_back after them.
// Callers hold the interpreter lock, which serialises every operation.

#include <quelm/python/converter/registration.hpp>

namespace quelm::python::converter::registry {

// Finds, or creates with empty chains.
QUELM_PYTHON_DECL registration const& lookup(type_info);
// As lookup; a registration created here is marked made_for_shared_ptr.
QUELM_PYTHON_DECL registration const& lookup_shared_ptr(type_info);
// Finds only; null when the type was never registered.
QUELM_PYTHON_DECL registration const* query(type_info);

// The to-Python function. A second one warns and is ignored (throws
// error_already_set when warnings are errors).
QUELM_PYTHON_DECL void insert(to_python_function_t, type_info,
                              pytype_function target_type_getter = nullptr);
// An lvalue converter; it also enters the rvalue chain without a construct.
QUELM_PYTHON_DECL void insert(convertible_function convert, type_info,
                              pytype_function expected_pytype = nullptr);
// An rvalue converter, tried before the present ones.
QUELM_PYTHON_DECL void insert(convertible_function, constructor_function, type_info,
                              pytype_function expected_pytype = nullptr);
// An rvalue converter, tried after the present ones.
QUELM_PYTHON_DECL void push_back(convertible_function, constructor_function, type_info,
                                 pytype_function expected_pytype = nullptr);

}  // namespace quelm::python::converter::registry

namespace quelm::python::converter {

// Registers the from-Python conversions of the fundamental types,
// std::complex, std::string and std::wstring (run once by the registry).
void register_builtin_converters();

// The registration of T (cv and reference removed), looked up once.
template <class T>
struct registered {
    static registration const& converters;
};
template <class T>
registration const& registered<T>::converters =
    registry::lookup(type_id<std::remove_cv_t<std::remove_reference_t<T>>>());

}  // namespace quelm::python::converter
