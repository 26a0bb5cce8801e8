#pragma once

// Build settings shared by every header of the Python bindings.
//
// Python.h comes first in every unit that uses the bindings (the interpreter's
// headers set feature macros that the C library headers read), with the
// size-clean argument forms.

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

#include <quelm/system/config.hpp>

// Marks what libquelm_python exports.
#define QUELM_PYTHON_DECL __attribute__((visibility("default")))

static_assert(PY_MAJOR_VERSION == 3 && PY_MINOR_VERSION == 11,
              "the bindings are tied to the Python 3.11 object layouts and API version 1013");
