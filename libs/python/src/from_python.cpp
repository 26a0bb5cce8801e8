// The conversion core: stage 1 and 2 of rvalue conversions, lvalue lookup,
// results of Python calls, type checks and the fixed to-Python forms.

#include <quelm/python/converter/from_python.hpp>

#include <algorithm>
#include <vector>

#include <quelm/python/errors.hpp>

namespace quelm::python {

namespace converter {

namespace {

// Throws with text as the error's message, consuming the reference to it. If text is null,
// formatting it failed, and that error is already set and is reported instead.
[[noreturn]] void raise(PyObject* type, PyObject* text) {
    if (text) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    throw_error_already_set();
}

[[noreturn]] void throw_no_lvalue(PyObject* source, registration const& r, char const* kind) {
    raise(PyExc_TypeError,
          PyUnicode_FromFormat("No registered converter was able to extract a C++ %s to type %s "
                               "from this Python object of type %s",
                               kind, r.target.name(), Py_TYPE(source)->tp_name));
}

// The rvalue chains being tested for implicit convertibility, sorted.
std::vector<rvalue_converter_node const* const*>& visited_rvalue_converters() {
    // Kept sorted by address so that membership is a binary search; it is empty again once the
    // outermost test ends.
    static std::vector<rvalue_converter_node const* const*> visited;
    return visited;
}

// Removes its chain from the visited set however the test ends.
class visit_guard {
public:
    // The chain must not be in the set yet; implicit_rvalue_convertible_from_python checks this
    // first.
    explicit visit_guard(rvalue_converter_node const* const* chain) : chain_(chain) {
        auto& visited = visited_rvalue_converters();
        visited.insert(std::lower_bound(visited.begin(), visited.end(), chain), chain);
    }
    ~visit_guard() {
        auto& visited = visited_rvalue_converters();
        // Looks the position up again, because nested tests may have inserted and removed entries
        // since the constructor ran.
        visited.erase(std::lower_bound(visited.begin(), visited.end(), chain_));
    }
    // A copy would erase the same chain a second time.
    visit_guard(visit_guard const&) = delete;
    visit_guard& operator=(visit_guard const&) = delete;

private:
    rvalue_converter_node const* const* chain_;
};

// Common path for reference and pointer results of a Python call. Takes over the reference to
// source and returns an address inside the object, which therefore has to be kept alive by someone
// else.
void* lvalue_result(PyObject* source, registration const& r, char const* kind) {
    if (!source) throw_error_already_set();
    handle<> owned(source);
    // A count of 1 means that owned is the sole holder: the object would die on return and leave
    // the caller a dangling address. The test comes before the lookup, so such a result is refused
    // whatever its type.
    if (Py_REFCNT(source) <= 1) {
        raise(PyExc_ReferenceError,
              PyUnicode_FromFormat("Attempt to return dangling %s to object of type: %s", kind,
                                   r.target.name()));
    }
    void* p = get_lvalue_from_python(source, r);
    if (!p) throw_no_lvalue(source, r, kind);
    return p;
}

}  // namespace

// Finds out how source could be converted, without building anything. An object already held by a
// wrapped instance wins and needs no construct function; otherwise the first converter in the
// chain that accepts source is chosen, so chain order decides between several. A null convertible
// means no match, which stage 2 turns into TypeError.
rvalue_from_python_stage1_data rvalue_from_python_stage1(PyObject* source, registration const& r) {
    if (void* held = objects::find_instance_impl(source, r.target, r.made_for_shared_ptr))
        return {held, nullptr};
    for (rvalue_converter_node const* node = r.rvalue_converters; node; node = node->next) {
        if (void* chosen = node->convertible(source)) return {chosen, node->construct};
    }
    return {nullptr, nullptr};
}

void* rvalue_from_python_stage2(PyObject* source, rvalue_from_python_stage1_data& data,
                                registration const& r) {
    if (!data.convertible) {
        PyErr_Format(PyExc_TypeError,
                     "No registered converter was able to produce a C++ rvalue of type %s from "
                     "this Python object of type %s",
                     r.target.name(), Py_TYPE(source)->tp_name);
        throw_error_already_set();
    }
    // construct receives data itself and may point convertible at the object it builds, so the
    // member is read only after this call.
    if (data.construct) data.construct(source, &data);
    return data.convertible;
}

void* rvalue_result_from_python(PyObject* source, rvalue_from_python_stage1_data& data) {
    // On entry convertible carries the registration, not a stage 1 result. It must be read before
    // the next line overwrites data.
    auto const& r = *static_cast<registration const*>(data.convertible);
    data = rvalue_from_python_stage1(source, r);
    return rvalue_from_python_stage2(source, data, r);
}

// Tells whether source can become the target type, where a converter's own test may call back into
// this function. If A converts from B and B from A, testing A tests B, which asks about A again;
// A's chain is then in the visited set, the answer is false and the recursion ends.
bool implicit_rvalue_convertible_from_python(PyObject* source, registration const& r) {
    if (objects::find_instance_impl(source, r.target, false)) return true;
    // The address of the chain's head pointer identifies the registration, even when the chain is
    // empty.
    rvalue_converter_node const* const* chain = &r.rvalue_converters;
    auto& visited = visited_rvalue_converters();
    if (std::binary_search(visited.begin(), visited.end(), chain)) return false;
    visit_guard guard(chain);
    for (rvalue_converter_node const* node = *chain; node; node = node->next) {
        if (node->convertible(source)) return true;
    }
    return false;
}

// Returns null without setting an error when nothing matches, leaving the message to the caller.
void* get_lvalue_from_python(PyObject* source, registration const& r) {
    if (void* held = objects::find_instance_impl(source, r.target, false)) return held;
    for (lvalue_converter_node const* node = r.lvalue_converters; node; node = node->next) {
        if (void* found = node->convert(source)) return found;
    }
    return nullptr;
}

void throw_no_pointer_from_python(PyObject* source, registration const& r) {
    throw_no_lvalue(source, r, "pointer");
}

void throw_no_reference_from_python(PyObject* source, registration const& r) {
    throw_no_lvalue(source, r, "reference");
}

void* reference_result_from_python(PyObject* source, registration const& r) {
    return lvalue_result(source, r, "reference");
}

void* pointer_result_from_python(PyObject* source, registration const& r) {
    // None becomes a null pointer here, whereas a reference result has no such form and goes
    // through the lookup. A null source is not None, so it reaches lvalue_result, which throws the
    // pending error.
    if (source == Py_None) {
        Py_DECREF(source);
        return nullptr;
    }
    return lvalue_result(source, r, "pointer");
}

// The result's value is ignored, but its reference still has to be dropped and a failed call still
// throws.
void void_result_from_python(PyObject* source) {
    if (!source) throw_error_already_set();
    Py_DECREF(source);
}

// The byte is decoded as UTF-8: 'A' gives "A", while a lone byte of 0x80 or above is not valid
// text and yields null with an error set.
PyObject* do_return_to_python(char c) {
    return PyUnicode_FromStringAndSize(&c, 1);
}

PyObject* do_return_to_python(char const* s) {
    return s ? PyUnicode_FromString(s) : Py_NewRef(Py_None);
}

// Passes the caller's reference on to the result; the argument form below adds one instead, so
// there the caller keeps its own.
PyObject* do_return_to_python(PyObject* p) {
    return p ? p : Py_NewRef(Py_None);
}

PyObject* do_arg_to_python(PyObject* p) {
    return Py_NewRef(p ? p : Py_None);
}

shared_ptr_deleter::shared_ptr_deleter(handle<> held) : owner(std::move(held)) {}

namespace {

// The last owner of a shared pointer may be a native static destroyed after
// the interpreter has finished: the Python object is then left alone (its
// memory may be gone with the interpreter).
void release_owner(handle<>& owner) noexcept {
    if (!owner) return;
    // release() forgets the pointer without touching the object's count, whereas reset() drops the
    // reference.
    if (!Py_IsInitialized() || _Py_IsFinalizing())
        owner.release();
    else
        owner.reset();
}

}  // namespace

// If operator() has already run, the owner is empty and nothing is released twice.
shared_ptr_deleter::~shared_ptr_deleter() {
    release_owner(owner);
}

void shared_ptr_deleter::operator()(void const*) {
    release_owner(owner);
}

}  // namespace converter

// Passes instances of subclasses too, and returns source itself with no change to its reference
// count.
PyObject* pytype_check(PyTypeObject* type, PyObject* source) {
    int is_instance = PyObject_IsInstance(source, reinterpret_cast<PyObject*>(type));
    if (is_instance == 0) {
        PyErr_Format(PyExc_TypeError,
                     "Expecting an object of type %s; got an object of type %s instead",
                     type->tp_name, Py_TYPE(source)->tp_name);
        throw_error_already_set();
    }
    // A failing check (a raising __instancecheck__) is not a pass.
    if (is_instance < 0) throw_error_already_set();
    return source;
}

namespace detail {

// The handle base owns the converted object for the lifetime of the argument; a null from the
// converter means that a Python error is set.
arg_to_python_base::arg_to_python_base(void const volatile* source,
                                       converter::registration const& r)
    : handle<>(r.to_python(source)) {
    if (!get()) throw_error_already_set();
}

}  // namespace detail

}  // namespace quelm::python
