#pragma once

// Calling a method of a wrapped object by name, in the two forms the
// wrappers use: through the attribute (getattr, then a call) and through
// PyObject_CallMethod. Both release every temporary on every path.

#include <quelm/python/object.hpp>

namespace quelm::python::detail {

template <class... A>
object call_attr(object const& target, char const* name, A const&... args) {
    object method = getattr(target, name);
    return call_object(method.ptr(), args...);
}

template <class... A>
object call_method(object const& target, char const* name, A const&... args) {
    return object(new_reference{
        PyObject_CallMethod(target.ptr(), name, call_format_v<sizeof...(A)>.text, args.ptr()...)});
}

}  // namespace quelm::python::detail
