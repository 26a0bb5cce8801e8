// Iteration: the identity `__iter__`, StopIteration, and a native input
// iterator over a Python iterable.

#include <memory>

#include <quelm/python/errors.hpp>
#include <quelm/python/function.hpp>
#include <quelm/python/object/life_support.hpp>

namespace quelm::python::objects {

namespace {

// Lets native code walk a Python iterable one item ahead, with an empty current item marking the
// end, and lets Python code iterate an object that is its own iterator. Failures on the Python
// side leave as C++ exceptions.
class identity_body final : public py_function_impl_base {
public:
    PyObject* operator()(PyObject* args, PyObject*) override {
        if (PyTuple_GET_SIZE(args) != 1) return nullptr;
        return Py_NewRef(PyTuple_GET_ITEM(args, 0));
    }
    std::uint32_t min_arity() const override { return 1; }
    detail::signature_info signature() const override {
        static detail::signature_entry const entries[] = {
            {"quelm::python::api::object", nullptr, false},
            {"quelm::python::api::object", nullptr, false},
            {nullptr, nullptr, false}};
        return {entries, &entries[0]};
    }
};

}  // namespace

// Built on the first call and never deleted, so the reference holds until the process exits.
object const& identity_function() {
    static object const* made =
        new object(function_object(py_function(std::make_unique<identity_body>())));
    return *made;
}

void stop_iteration_error() {
    PyErr_SetObject(PyExc_StopIteration, Py_None);
    throw_error_already_set();
}

stl_input_iterator_impl::stl_input_iterator_impl() = default;

stl_input_iterator_impl::stl_input_iterator_impl(object const& iterable)
    : python_iterator(new_reference{PyObject_CallNoArgs(getattr(iterable, "__iter__").ptr())}) {
    // Fetches the first item now, so an empty iterable is at its end straight after construction.
    increment();
}

void stl_input_iterator_impl::increment() {
    current_item.reset(PyIter_Next(python_iterator.ptr()));
    // PyIter_Next gives null both at the end and on failure; only a pending error tells them
    // apart.
    if (PyErr_Occurred()) throw_error_already_set();
}

bool stl_input_iterator_impl::equal(stl_input_iterator_impl const& other) const {
    // Compares only whether each side is at its end: two iterators on different items count as
    // equal.
    return !current_item == !other.current_item;
}

handle<> const& stl_input_iterator_impl::current() const {
    return current_item;
}

}  // namespace quelm::python::objects
