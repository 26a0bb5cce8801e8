#pragma once

// Iteration between the two sides.
//
// range<Container>() makes an `__iter__` for a wrapped container: each call
// returns a Python iterator over [begin, end) that keeps the container alive
// while it lives; the elements convert as results do.
//
//   class_<bag>("Bag").def("__iter__", quelm::python::range<bag>());
//
// stl_input_iterator<T> walks any Python iterable from native code, each
// item converted to T:
//
//   for (auto it = stl_input_iterator<int>(seq); it != stl_input_iterator<int>(); ++it) ...

#include <iterator>
#include <type_traits>
#include <utility>

#include <quelm/python/class.hpp>
#include <quelm/python/object/life_support.hpp>

namespace quelm::python {

namespace objects {

// The state of one Python iterator over a native range.
template <class Iterator>
struct iterator_range {
    Iterator next, end;

    static PyObject* advance(iterator_range& self) {
        if (self.next == self.end) stop_iteration_error();
        return detail::result_to_python(*self.next++);
    }

    // The Python class of these iterators, made once (in no scope).
    static void ensure_class() {
        if (converter::registered<iterator_range>::converters.class_object) return;
        scope_guard outside{object()};
        class_<iterator_range>("iterator")
            .attr("__iter__", identity_function())
            .def("__next__", &next_item);
    }

    static object next_item(iterator_range& self) {
        return object(new_reference{advance(self)});
    }
};

template <class Container>
class range_maker {
public:
    using iterator = decltype(std::begin(std::declval<Container&>()));
    using state = iterator_range<iterator>;

    // The `__iter__` of the container class: a new iterator tied to it.
    static object iter(object self) {
        state::ensure_class();
        Container* c = static_cast<Container*>(
            converter::get_lvalue_from_python(self.ptr(), converter::registered<Container>::converters));
        if (!c) converter::throw_no_reference_from_python(self.ptr(), converter::registered<Container>::converters);
        object it(new_reference{detail::result_to_python(state{std::begin(*c), std::end(*c)})});
        if (!make_nurse_and_patient(it.ptr(), self.ptr())) throw_error_already_set();
        return it;
    }
};

}  // namespace objects

template <class Container>
auto range() {
    return &objects::range_maker<Container>::iter;
}

template <class T>
class stl_input_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T const*;
    using reference = T;

    stl_input_iterator() = default;  // the end
    explicit stl_input_iterator(object const& iterable) : impl_(iterable) {}

    T operator*() const {
        PyObject* item = impl_.current().get();
        converter::rvalue_data<T> data(
            converter::rvalue_from_python_stage1(item, converter::registered<T>::converters));
        return *static_cast<T*>(
            converter::rvalue_from_python_stage2(item, data.stage1, converter::registered<T>::converters));
    }
    stl_input_iterator& operator++() {
        impl_.increment();
        return *this;
    }
    friend bool operator==(stl_input_iterator const& a, stl_input_iterator const& b) {
        return a.impl_.equal(b.impl_);
    }
    friend bool operator!=(stl_input_iterator const& a, stl_input_iterator const& b) {
        return !(a == b);
    }

private:
    objects::stl_input_iterator_impl impl_;
};

}  // namespace quelm::python
