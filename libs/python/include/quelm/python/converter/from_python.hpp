#pragma once

// The conversion core: native values out of Python objects through a
// registration, and the fixed conversions of raw pointers and text back.
//
// An rvalue conversion runs in two stages: stage 1 only picks the converter
// (cheap, no side effects; overload resolution tests arguments with it),
// stage 2 builds the value in storage that the caller reserves right after
// the stage-1 data (rvalue_data<T>). An lvalue conversion yields the address
// of a native object that already lives inside the Python object.
// Every failure raises a Python error and throws error_already_set.

#include <new>
#include <type_traits>

#include <quelm/python/converter/registration.hpp>
#include <quelm/python/handle.hpp>
#include <quelm/python/object/instance.hpp>

namespace quelm::python::converter {

struct rvalue_from_python_stage1_data {
    void* convertible;  // chosen by stage 1; after construction the value's address
    constructor_function construct;
};

// Stage-1 data followed by storage for a T; destroys a T built there.
template <class T>
struct rvalue_data {
    rvalue_from_python_stage1_data stage1;
    alignas(T) unsigned char storage[sizeof(T)];

    rvalue_data() noexcept : stage1{nullptr, nullptr} {}
    explicit rvalue_data(rvalue_from_python_stage1_data const& chosen) noexcept : stage1(chosen) {}
    rvalue_data(rvalue_data const&) = delete;
    rvalue_data& operator=(rvalue_data const&) = delete;
    ~rvalue_data() {
        if (stage1.convertible == storage) std::launder(reinterpret_cast<T*>(storage))->~T();
    }
};

// Where a construct function builds its T.
template <class T>
void* storage_for(rvalue_from_python_stage1_data* data) noexcept {
    return reinterpret_cast<rvalue_data<T>*>(data)->storage;
}

QUELM_PYTHON_DECL rvalue_from_python_stage1_data rvalue_from_python_stage1(PyObject* source,
                                                                           registration const&);
// Builds the value chosen by stage 1 and returns its address; nothing chosen
// raises the produce-rvalue TypeError.
QUELM_PYTHON_DECL void* rvalue_from_python_stage2(PyObject* source, rvalue_from_python_stage1_data&,
                                                  registration const&);
// data.convertible holds the registration to use on entry; both stages run.
QUELM_PYTHON_DECL void* rvalue_result_from_python(PyObject* source,
                                                  rvalue_from_python_stage1_data& data);
// Whether the source converts to r's type without following a chain that is
// already being tested further up (which ends implicit-conversion cycles).
QUELM_PYTHON_DECL bool implicit_rvalue_convertible_from_python(PyObject* source,
                                                               registration const& r);

// The native object inside the source, or null.
QUELM_PYTHON_DECL void* get_lvalue_from_python(PyObject* source, registration const&);
[[noreturn]] QUELM_PYTHON_DECL void throw_no_pointer_from_python(PyObject* source,
                                                                 registration const&);
[[noreturn]] QUELM_PYTHON_DECL void throw_no_reference_from_python(PyObject* source,
                                                                   registration const&);

// Results of Python calls made from native code: each consumes the new
// reference `source` (null means the call failed).
QUELM_PYTHON_DECL void* reference_result_from_python(PyObject* source, registration const&);
QUELM_PYTHON_DECL void* pointer_result_from_python(PyObject* source, registration const&);
QUELM_PYTHON_DECL void void_result_from_python(PyObject* source);

QUELM_PYTHON_DECL PyObject* do_return_to_python(char c);
QUELM_PYTHON_DECL PyObject* do_return_to_python(char const* s);
QUELM_PYTHON_DECL PyObject* do_return_to_python(PyObject* p);
QUELM_PYTHON_DECL PyObject* do_arg_to_python(PyObject* p);

// Deleter of shared pointers to native objects inside Python objects: the
// pointer keeps the Python object alive.
class QUELM_PYTHON_DECL shared_ptr_deleter {
public:
    explicit shared_ptr_deleter(handle<> owner);
    ~shared_ptr_deleter();
    void operator()(void const*);

    handle<> owner;
};

}  // namespace quelm::python::converter

namespace quelm::python {

// source when it is an instance of type; otherwise TypeError.
QUELM_PYTHON_DECL PyObject* pytype_check(PyTypeObject* type, PyObject* source);

namespace detail {

// Holds the Python object that a registration made from a native value.
class QUELM_PYTHON_DECL arg_to_python_base : public handle<> {
public:
    arg_to_python_base(void const volatile* source, converter::registration const&);
};

}  // namespace detail

}  // namespace quelm::python
