#pragma once

// Ties, pickling, iteration and override lookup for wrapped classes.

#include <quelm/python/handle.hpp>
#include <quelm/python/object.hpp>

namespace quelm::python::objects {

// Keeps `patient` alive until `nurse` dies. Returns the nurse itself (nothing
// tied) when the nurse is None or the patient; otherwise a weak reference to
// the nurse that the caller must not release; null with the Python error when
// the tie cannot be made (a nurse that takes no weak references).
QUELM_PYTHON_DECL PyObject* make_nurse_and_patient(PyObject* nurse, PyObject* patient);

// The function used as `__iter__` of wrapped iterators: returns its argument.
QUELM_PYTHON_DECL object const& identity_function();

// Raises StopIteration and throws error_already_set.
[[noreturn]] QUELM_PYTHON_DECL void stop_iteration_error();

// A native input iterator over a Python iterable. Every live iterator
// compares equal to every other, and unequal to the end iterator.
class QUELM_PYTHON_DECL stl_input_iterator_impl {
public:
    stl_input_iterator_impl();  // the end
    explicit stl_input_iterator_impl(object const& iterable);
    void increment();  // not on the end iterator
    bool equal(stl_input_iterator_impl const& other) const;
    handle<> const& current() const;

private:
    object python_iterator;
    handle<> current_item;
};

}  // namespace quelm::python::objects
