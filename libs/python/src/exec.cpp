// eval, exec, exec_statement, exec_file and import.

#include <quelm/python/exec.hpp>

#include <cerrno>
#include <cstdio>

#include "builtin_extract.hpp"

namespace quelm::python {

namespace {

// globals None: the running frame's globals, else a new dict; locals None: globals.
void choose_namespaces(object& globals, object& locals) {
    // With both None inside a running function, globals and locals become that frame's module
    // globals; its local variables are not used.
    if (globals.is_none()) {
        if (PyObject* frame_globals = PyEval_GetGlobals())
            globals = object(borrowed(frame_globals));
        else
            globals = object(new_reference{PyDict_New()});
    }
    // Must come after globals is settled, or locals could stay None.
    if (locals.is_none()) locals = globals;
}

// The namespaces arrive by value, so replacing None here does not alter the caller's objects.
// start picks the grammar: one expression, a whole file, or one interactive statement.
object run_string(char const* text, int start, object globals, object locals) {
    choose_namespaces(globals, locals);
    return object(
        new_reference{PyRun_StringFlags(text, start, globals.ptr(), locals.ptr(), nullptr)});
}

// The file named `filename` (UTF-8), opened for reading through its name in
// the file-system encoding. Throws with OSError naming the file when it
// cannot be opened.
std::FILE* open_source(char const* filename) {
    object name(new_reference{Py_BuildValue("s", filename)});
    PyObject* encoded = nullptr;
    // On success encoded is a new reference to a bytes object, which the next line takes over.
    if (!PyUnicode_FSConverter(name.ptr(), &encoded)) throw_error_already_set();
    object bytes(new_reference{encoded});
    std::FILE* file = std::fopen(PyBytes_AsString(bytes.ptr()), "r");
    if (!file) {
        // Reads errno, so no call that could change it may come between fopen and this line.
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
        throw_error_already_set();
    }
    return file;
}

}  // namespace

// Accepts a single expression and returns its value.
object eval(char const* source, object globals, object locals) {
    return run_string(source, Py_eval_input, globals, locals);
}

// Holding source by value keeps the str alive while its text is parsed.
object eval(str source, object globals, object locals) {
    return eval(detail::utf8_text(source.ptr()), globals, locals);
}

// Accepts any number of statements; the result is None, and the effects are found in the
// namespaces.
object exec(char const* source, object globals, object locals) {
    return run_string(source, Py_file_input, globals, locals);
}

object exec(str source, object globals, object locals) {
    return exec(detail::utf8_text(source.ptr()), globals, locals);
}

// Interactive mode: the value of an expression statement goes to sys.displayhook, as at the
// prompt.
object exec_statement(char const* source, object globals, object locals) {
    return run_string(source, Py_single_input, globals, locals);
}

object exec_statement(str source, object globals, object locals) {
    return exec_statement(detail::utf8_text(source.ptr()), globals, locals);
}

object exec_file(char const* filename, object globals, object locals) {
    // Done before the file is opened, so an exception here has no open file to leave behind.
    choose_namespaces(globals, locals);
    std::FILE* file = open_source(filename);
    // The 0 tells Python not to close the file, leaving that to the fclose below. The raw result
    // is wrapped only after that, so an exception from wrapping cannot skip the close.
    PyObject* result =
        PyRun_FileExFlags(file, filename, Py_file_input, globals.ptr(), locals.ptr(), 0, nullptr);
    std::fclose(file);
    return object(new_reference{result});
}

object exec_file(str filename, object globals, object locals) {
    return exec_file(detail::utf8_text(filename.ptr()), globals, locals);
}

// For a dotted name the result is the last module: "os.path" gives the path module, not os.
object import(str name) {
    return object(new_reference{PyImport_ImportModule(detail::utf8_text(name.ptr()))});
}

static_assert(Py_single_input == 256 && Py_file_input == 257 && Py_eval_input == 258,
              "start symbols of the 3.11 interpreter");

}  // namespace quelm::python
