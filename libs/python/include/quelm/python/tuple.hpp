#pragma once

// tuple: a Python tuple; build_tuple(a, b, ...) makes one of its arguments.

#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

class QUELM_PYTHON_DECL tuple_base : public object {
public:
    // tuple(sequence), returned as is: null with the error set on failure.
    static PyObject* call(object const& sequence);

protected:
    tuple_base();  // ()
    explicit tuple_base(object const& sequence);
    explicit tuple_base(new_reference r) : object(r) {}
};

}  // namespace detail

class tuple : public detail::tuple_base {
public:
    tuple() = default;
    template <class T, class = std::enable_if_t<detail::accepts_object_v<T>>>
    explicit tuple(T const& sequence) : tuple_base(object(sequence)) {}
    explicit tuple(new_reference r) : tuple_base(r) {}
};

// A tuple of the arguments, each made a Python object in order; when one
// cannot be made the partly filled tuple is released and the error thrown.
template <class... A>
tuple build_tuple(A const&... args) {
    tuple result(new_reference{PyTuple_New(sizeof...(A))});
    Py_ssize_t slot = 0;
    // The tuple takes over each new reference; its unfilled slots are null,
    // which releasing it on a throw copes with.
    ((PyTuple_SET_ITEM(result.ptr(), slot++, Py_NewRef(object(args).ptr()))), ...);
    return result;
}

}  // namespace quelm::python
