#pragma once

// Running Python source and importing modules from native code.
//
// globals None means the globals of the running Python frame, or a new empty
// dict when no Python frame runs (outside any Python call); locals None
// means globals. Each returns a new object: eval the expression's value,
// exec and exec_file None, exec_statement None (an expression statement's
// value goes to sys.displayhook). A failure of the Python code throws
// error_already_set with its exception (SyntaxError, NameError, ...) set.
// The str forms take the UTF-8 text of a str; anything else (None included)
// is a TypeError. exec_file raises OSError naming the file when it cannot
// open it.

#include <quelm/python/object.hpp>
#include <quelm/python/str.hpp>

namespace quelm::python {

QUELM_PYTHON_DECL object eval(char const* source, object globals = object(),
                              object locals = object());
QUELM_PYTHON_DECL object eval(str source, object globals = object(), object locals = object());
QUELM_PYTHON_DECL object exec(char const* source, object globals = object(),
                              object locals = object());
QUELM_PYTHON_DECL object exec(str source, object globals = object(), object locals = object());
QUELM_PYTHON_DECL object exec_statement(char const* source, object globals = object(),
                                        object locals = object());
QUELM_PYTHON_DECL object exec_statement(str source, object globals = object(),
                                        object locals = object());
QUELM_PYTHON_DECL object exec_file(char const* filename, object globals = object(),
                                   object locals = object());
QUELM_PYTHON_DECL object exec_file(str filename, object globals = object(),
                                   object locals = object());

// The module named `name`, imported.
QUELM_PYTHON_DECL object import(str name);

}  // namespace quelm::python
