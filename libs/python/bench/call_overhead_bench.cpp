// Call overhead of functions defined with def() against the same functions
// written directly on the interpreter's C API (METH_VARARGS|METH_KEYWORDS,
// the same tuple call), in one embedded interpreter. Each iteration is one
// PyObject_Call with prepared arguments.

#include <benchmark/benchmark.h>

#include <string>

#include <quelm/python.hpp>

namespace py = quelm::python;

namespace {

int f1(int x) {
    return x;
}
double f2(int x, double y) {
    return x + y;
}
// The three overloads ignore their argument and return a fixed word, so the time goes into
// choosing the overload and converting values.
std::string over_str(std::string const&) {
    return "str";
}
std::string over_bytes(std::wstring const&) {
    return "bytes";
}
std::string over_int(int) {
    return "int";
}

// The peer: the same functions parsing their own arguments.
PyObject* peer_f1(PyObject*, PyObject* args, PyObject* kwds) {
    // The list must end with a null pointer. The cast is there because the API's parameter is not
    // const in every Python version.
    static char const* names[] = {"x", nullptr};
    int x;
    // On failure the parser has already set the Python exception, so returning null is enough to
    // pass it on.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "i", const_cast<char**>(names), &x))
        return nullptr;
    return PyLong_FromLong(x);
}
PyObject* peer_f2(PyObject*, PyObject* args, PyObject* kwds) {
    static char const* names[] = {"x", "y", nullptr};
    int x;
    double y;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "id", const_cast<char**>(names), &x, &y))
        return nullptr;
    return PyFloat_FromDouble(x + y);
}
// Three overloads tried in turn (str, bytes, int); an int matches the last.
PyObject* peer_over(PyObject*, PyObject* args, PyObject*) {
    // Any other number of arguments falls through to the TypeError at the end. Once the size is
    // known, the unchecked GET_ITEM can be used; it returns a borrowed reference, so nothing is
    // released here.
    if (PyTuple_GET_SIZE(args) == 1) {
        PyObject* x = PyTuple_GET_ITEM(args, 0);
        if (PyUnicode_Check(x)) return PyUnicode_FromString("str");
        if (PyBytes_Check(x)) return PyUnicode_FromString("bytes");
        if (PyLong_Check(x)) {
            long v = PyLong_AsLong(x);
            // -1 is also a valid value, so only a pending exception shows that the int did not fit
            // into a long.
            if (v == -1 && PyErr_Occurred()) return nullptr;
            return PyUnicode_FromString("int");
        }
    }
    PyErr_SetString(PyExc_TypeError, "over() argument types did not match");
    return nullptr;
}

// These functions take three parameters while PyCFunction has two; METH_KEYWORDS tells the
// interpreter to pass the third. The table needs static lifetime, because the function objects
// keep pointing to its entries.
PyMethodDef peer_methods[] = {
    {"f1", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&peer_f1)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"f2", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&peer_f2)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"over", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&peer_over)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

struct interpreter {
    interpreter() {
        // Must come before any other Python call in this constructor. The 0 leaves signal handlers
        // uninstalled.
        Py_InitializeEx(0);
        ours = py::object(py::new_reference{PyModule_New("ours")});
        {
            // def() is given no module; the guard makes `ours` the place where the functions go
            // until the block ends.
            py::scope_guard guard(ours);
            py::def("f1", &f1, py::arg("x"));
            py::def("f2", &f2, py::arg("x"), py::arg("y"));
            // The int overload is defined first, so it is tried last.
            py::def("over", &over_int);
            py::def("over", &over_bytes);
            py::def("over", &over_str);
        }
        peer = py::object(py::new_reference{PyModule_New("peer")});
        if (PyModule_AddFunctions(peer.ptr(), peer_methods) < 0) py::throw_error_already_set();
    }
    py::object ours, peer;
};

// Starts the interpreter on first use and shares it among all benchmarks. The instance is never
// deleted, so no Python object it holds is released during static destruction at exit.
interpreter& python() {
    static interpreter* instance = new interpreter;
    return *instance;
}

// Calls module.name(*args, **kwds) once per iteration; `fails` expects an error.
void run(benchmark::State& state, bool use_ours, char const* name, char const* args,
         char const* kwds, bool fails = false) {
    interpreter& p = python();
    // The lookup and both evaluations happen before the loop, so they are not part of the measured
    // time.
    py::object function = py::getattr(use_ours ? p.ours : p.peer, name);
    py::dict scope;
    py::object positional = py::eval(args, scope);
    py::object keywords = py::eval(kwds, scope);
    // PyObject_Call takes a dict or null for the keywords, not None. The pointer is borrowed from
    // `keywords`, which has to live as long as the loop.
    PyObject* kw = keywords.is_none() ? nullptr : keywords.ptr();
    for (auto _ : state) {
        PyObject* result = PyObject_Call(function.ptr(), positional.ptr(), kw);
        if (!result) {
            if (!fails) state.SkipWithError("call failed");
            // The next call must not start with an exception pending. Clearing it is timed,
            // equally for both sides.
            PyErr_Clear();
        }
        Py_XDECREF(result);
    }
}

// Defines and registers a pair of benchmarks for one call: the label f_1 gives ours_f_1 and
// peer_f_1, reported as "ours/f_1" and "peer/f_1". The label must therefore be usable in an
// identifier, while args and kwds are Python expressions.
#define QUELM_CALL_CASE(label, name, args, kwds, fails) \
    void ours_##label(benchmark::State& s) {            \
        run(s, true, name, args, kwds, fails);          \
    }                                                   \
    void peer_##label(benchmark::State& s) {            \
        run(s, false, name, args, kwds, fails);         \
    }                                                   \
    BENCHMARK(ours_##label)->Name("ours/" #label);      \
    BENCHMARK(peer_##label)->Name("peer/" #label);

// The comma in "(1,)" makes it a tuple. An int given to over() is turned down by two overloads
// before the third takes it, and None by all three, which measures the error path.
QUELM_CALL_CASE(f_1, "f1", "(1,)", "None", false)
QUELM_CALL_CASE(f_1_2_0, "f2", "(1, 2.0)", "None", false)
QUELM_CALL_CASE(f_x_1, "f1", "()", "{'x': 1}", false)
QUELM_CALL_CASE(three_overloads_last, "over", "(1,)", "None", false)
QUELM_CALL_CASE(argument_error, "over", "(None,)", "None", true)

}  // namespace

BENCHMARK_MAIN();
