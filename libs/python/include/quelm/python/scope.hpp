#pragma once

// The current scope: the module or class that receives new definitions.
//
// A module's definition function runs with the module as the current scope;
// class definitions make the class current while their members are defined.
// scope_guard restores exactly the scope that was current when it was made,
// so nested guards unwind in order, also when an exception passes.

#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

// Null when there is none; otherwise owns one reference.
extern QUELM_PYTHON_DECL PyObject* current_scope;

// Installs `value` under `name` in the current scope (in None when there is
// none, which fails with AttributeError). A non-null `doc` becomes the
// value's __doc__.
QUELM_PYTHON_DECL void scope_setattr_doc(char const* name, object const& value, char const* doc);

}  // namespace detail

class scope_guard {
public:
    // Reads the current scope (None when there is none) and leaves it current.
    scope_guard()
        : scope_(detail::current_scope ? object(borrowed(detail::current_scope)) : object()),
          previous_(Py_XNewRef(detail::current_scope)) {}

    // Makes `x` the current scope until the guard is destroyed.
    explicit scope_guard(object const& x) : scope_(x), previous_(detail::current_scope) {
        detail::current_scope = Py_NewRef(x.ptr());
    }

    scope_guard(scope_guard const&) = delete;
    scope_guard& operator=(scope_guard const&) = delete;

    ~scope_guard() {
        PyObject* leaving = detail::current_scope;
        detail::current_scope = previous_;
        Py_XDECREF(leaving);
    }

    object const& get() const noexcept { return scope_; }

private:
    object scope_;
    PyObject* previous_;
};

}  // namespace quelm::python
