#pragma once

// long_object: a Python int, made with int(), int(x) or int(x, base).

#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

class QUELM_PYTHON_DECL long_base : public object {
public:
    // int(x) and int(x, base), returned as is: null with the error set on failure.
    static PyObject* call(object const& x);
    static PyObject* call(object const& x, object const& base);

protected:
    long_base();  // 0
    explicit long_base(object const& x);
    long_base(object const& x, object const& base);
    explicit long_base(new_reference r) : object(r) {}
};

}  // namespace detail

class long_object : public detail::long_base {
public:
    long_object() = default;
    template <class T, class = std::enable_if_t<detail::accepts_object_v<T>>>
    explicit long_object(T const& x) : long_base(object(x)) {}
    template <class T, class B>
    long_object(T const& x, B const& base) : long_base(object(x), object(base)) {}
    explicit long_object(new_reference r) : long_base(r) {}
};

}  // namespace quelm::python
