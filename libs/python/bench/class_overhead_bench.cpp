// Overhead of wrapped classes against pybind11 exposing the same classes:
// constructing an instance, calling a method, getting and setting an
// attribute through a property, and passing a derived instance where a
// base is expected. One embedded interpreter holds both modules; each
// iteration is one interpreter call with prepared arguments.

#include <benchmark/benchmark.h>

#include <pybind11/pybind11.h>

#include <quelm/python.hpp>

namespace qp = quelm::python;
namespace pb = pybind11;

namespace {

struct counter {
    explicit counter(int start) : value(start) {}
    int next() { return ++value; }
    int get() const { return value; }
    void set(int v) { value = v; }
    int value;
};

// The virtual destructor makes this polymorphic, so class_ also registers a dynamic-id function
// for it, and a downcast to derived next to the upcast.
struct base {
    virtual ~base() = default;
    int tag = 3;
};
struct derived : base {
    int extra = 4;
};

int tag_of(base const& b) {
    return b.tag;
}

struct interpreter {
    interpreter() {
        // Zero leaves Python's signal handlers uninstalled, so Ctrl-C still ends the process. This
        // must precede every other Python call.
        Py_InitializeEx(0);
        ours = qp::object(qp::new_reference{PyModule_New("ours")});
        {
            // class_ and def name no module here; the guard makes ours their target until the
            // block ends.
            qp::scope_guard guard(ours);
            qp::class_<counter>("Counter")
                .def(qp::init<int>())
                .def("next", &counter::next)
                .add_property("value", &counter::get, &counter::set);
            qp::class_<base>("Base").def(qp::init<>());
            // Base has to be registered first: a declared base that is not yet wrapped raises an
            // error.
            qp::class_<derived, base>("Derived").def(qp::init<>());
            qp::def("tag_of", &tag_of);
        }
        // Static because the module object keeps a pointer to its definition after this
        // constructor returns.
        static PyModuleDef peer_def{};
        pb::module_ m = pb::module_::create_extension_module("peer", nullptr, &peer_def);
        pb::class_<counter>(m, "Counter")
            .def(pb::init<int>())
            .def("next", &counter::next)
            .def_property("value", &counter::get, &counter::set);
        pb::class_<base>(m, "Base").def(pb::init<>());
        pb::class_<derived, base>(m, "Derived").def(pb::init<>());
        m.def("tag_of", &tag_of);
        // m drops its own reference when the constructor ends, so peer takes another one.
        peer = qp::object(qp::borrowed(m.ptr()));
    }
    qp::object ours, peer;
};

interpreter& python() {
    // Deliberately never deleted: the module references are not released during static destruction
    // at exit.
    static interpreter* instance = new interpreter;
    return *instance;
}

// The first call starts the interpreter, so each benchmark calls this before it creates any other
// Python object.
qp::object module_of(bool use_ours) {
    return use_ours ? python().ours : python().peer;
}

// Takes ownership of result. A null result ends the benchmark with an error and clears the Python
// exception; the release is part of the timed iteration.
void check(benchmark::State& state, PyObject* result) {
    if (!result) {
        state.SkipWithError("call failed");
        PyErr_Clear();
    }
    Py_XDECREF(result);
}

// Since check drops the only reference, each iteration times destruction as well as construction.
void construct(benchmark::State& state, bool use_ours) {
    qp::object cls = qp::getattr(module_of(use_ours), "Counter");
    qp::tuple args = qp::build_tuple(1);
    for (auto _ : state) check(state, PyObject_Call(cls.ptr(), args.ptr(), nullptr));
}

// One instance serves the whole run, so its value climbs: the first call returns 2, the next 3.
void method(benchmark::State& state, bool use_ours) {
    qp::object c = qp::getattr(module_of(use_ours), "Counter")(1);
    qp::object name("next");
    for (auto _ : state) check(state, PyObject_CallMethodNoArgs(c.ptr(), name.ptr()));
}

void property_get(benchmark::State& state, bool use_ours) {
    qp::object c = qp::getattr(module_of(use_ours), "Counter")(1);
    qp::object name("value");
    for (auto _ : state) check(state, PyObject_GetAttr(c.ptr(), name.ptr()));
}

void property_set(benchmark::State& state, bool use_ours) {
    qp::object c = qp::getattr(module_of(use_ours), "Counter")(1);
    qp::object name("value");
    qp::object value(5);
    for (auto _ : state) {
        // SetAttr returns a status, not an object, so check cannot be used here.
        if (PyObject_SetAttr(c.ptr(), name.ptr(), value.ptr()) < 0) {
            state.SkipWithError("set failed");
            PyErr_Clear();
        }
    }
}

// The Derived instance is built once, outside the loop; each call converts it to base const& and
// returns 3.
void upcast_argument(benchmark::State& state, bool use_ours) {
    qp::object m = module_of(use_ours);
    qp::object f = qp::getattr(m, "tag_of");
    qp::tuple args = qp::build_tuple(qp::getattr(m, "Derived")());
    for (auto _ : state) check(state, PyObject_Call(f.ptr(), args.ptr(), nullptr));
}

// label is both the function called and part of the names: construct gives ours_construct,
// reported as "ours/construct".
#define QUELM_CLASS_CASE(label)                   \
    void ours_##label(benchmark::State& s) {      \
        label(s, true);                           \
    }                                             \
    void peer_##label(benchmark::State& s) {      \
        label(s, false);                          \
    }                                             \
    BENCHMARK(ours_##label)->Name("ours/" #label); \
    BENCHMARK(peer_##label)->Name("peer/" #label);

QUELM_CLASS_CASE(construct)
QUELM_CLASS_CASE(method)
QUELM_CLASS_CASE(property_get)
QUELM_CLASS_CASE(property_set)
QUELM_CLASS_CASE(upcast_argument)

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
