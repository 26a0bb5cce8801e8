// The tuple wrapper.

#include <quelm/python/tuple.hpp>

namespace quelm::python::detail {

tuple_base::tuple_base() : object(new_reference{PyTuple_New(0)}) {}

tuple_base::tuple_base(object const& sequence) : object(new_reference{call(sequence)}) {}

PyObject* tuple_base::call(object const& sequence) {
    // The parentheses pass the sequence as one argument; with a bare "O" a tuple would be spread
    // into several.
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyTuple_Type), "(O)", sequence.ptr());
}

}  // namespace quelm::python::detail
