#pragma once

#include <quelm/python/errors.hpp>

namespace quelm::python::objects::detail_checks {

// A new reference, or error_already_set for the pending error.
inline PyObject* or_throw(PyObject* p) {
    if (!p) throw_error_already_set();
    return p;
}

// A status of the C API: negative throws error_already_set.
inline void check(int status) {
    if (status < 0) throw_error_already_set();
}

}  // namespace quelm::python::objects::detail_checks
