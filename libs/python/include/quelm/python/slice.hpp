#pragma once

// slice: a Python slice object. A bound given as unit_none_holder (or
// omitted) is None.

#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

class QUELM_PYTHON_DECL slice_base : public object {
public:
    object start() const;
    object stop() const;
    object step() const;

protected:
    // PySlice_New; a null argument stands for None.
    slice_base(PyObject* start, PyObject* stop, PyObject* step);
    explicit slice_base(new_reference r) : object(r) {}
};

}  // namespace detail

class slice : public detail::slice_base {
public:
    slice() : slice_base(nullptr, nullptr, nullptr) {}
    template <class A, class B>
    slice(A const& start, B const& stop)
        : slice_base(detail::slice_bound(start).get(), detail::slice_bound(stop).get(), nullptr) {}
    template <class A, class B, class C>
    slice(A const& start, B const& stop, C const& step)
        : slice_base(detail::slice_bound(start).get(), detail::slice_bound(stop).get(),
                     detail::slice_bound(step).get()) {}
    explicit slice(new_reference r) : slice_base(r) {}
};

}  // namespace quelm::python
