// The converter registry: one registration per native type, ordered by the
// mangled name, created on first use and kept until the process exits.

#include <quelm/python/converter/registry.hpp>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

#include <quelm/python/errors.hpp>

namespace quelm::python::converter {

namespace {

// Stores how each native type converts to and from Python and answers lookups about it.
// Registration and lookup both go through one ordered set, which loads the builtin converters when
// first touched. Each entry has at most one to-Python function and two linked chains of
// from-Python converters, whose order is set by the way they were added. An entry's address does
// not change as the set grows, so references to it can be kept.
[[noreturn]] void throw_type_error_text(PyObject* text) {
    // Takes over the reference to `text`. When it is null, building the message already failed and
    // left its own error pending, which is thrown instead.
    if (text) {
        PyErr_SetObject(PyExc_TypeError, text);
        Py_DECREF(text);
    }
    throw_error_already_set();
}

struct by_target {
    using is_transparent = void;
    bool operator()(registration const& a, registration const& b) const {
        return a.target < b.target;
    }
};

std::set<registration, by_target>& entries() {
    static std::set<registration, by_target> registrations;
    static bool builtins_registered = false;
    if (!builtins_registered) {
        // Set first: the lookups of the builtin registration land here again.
        builtins_registered = true;
        register_builtin_converters();
    }
    return registrations;
}

// `is_shared_ptr` matters only when the entry is created; an entry found in the set keeps the flag
// it already has.
registration& find_or_create(type_info type, bool is_shared_ptr) {
    auto& set = entries();
    // Elements of a set are const only so that their keys stay put; the
    // chains and functions are not part of the key.
    auto found = set.find(registration(type));
    if (found == set.end()) found = set.emplace(type, is_shared_ptr).first;
    return const_cast<registration&>(*found);
}

}  // namespace

registration::~registration() {
    for (lvalue_converter_node* node = lvalue_converters; node;) {
        // The link is read before the node is deleted, as it lies inside that node.
        lvalue_converter_node* next = node->next;
        delete node;
        node = next;
    }
    for (rvalue_converter_node* node = rvalue_converters; node;) {
        rvalue_converter_node* next = node->next;
        delete node;
        node = next;
    }
}

// A registered class wins. Otherwise the converters must agree on one type: int and int give int,
// but int and float give null. Converters that name no type are passed over.
PyTypeObject const* registration::expected_from_python_type() const {
    if (class_object) return class_object;
    PyTypeObject const* only = nullptr;
    for (rvalue_converter_node const* node = rvalue_converters; node; node = node->next) {
        if (!node->expected_pytype) continue;
        PyTypeObject const* type = node->expected_pytype();
        if (!type) continue;
        if (only && only != type) return nullptr;
        only = type;
    }
    return only;
}

PyTypeObject const* registration::to_python_target_type() const {
    if (class_object) return class_object;
    if (target_type_getter) return target_type_getter();
    return nullptr;
}

PyTypeObject* registration::get_class_object() const {
    if (!class_object) {
        PyErr_Format(PyExc_TypeError, "No Python class registered for C++ class %s", target.name());
        throw_error_already_set();
    }
    return class_object;
}

PyObject* registration::to_python(void const volatile* source) const {
    if (!to_python_function) {
        throw_type_error_text(PyUnicode_FromFormat(
            "No to_python (by-value) converter found for C++ type: %s", target.name()));
    }
    // A null source becomes None, but only after the check above, so a type without a converter
    // fails even for null.
    if (!source) return Py_NewRef(Py_None);
    return to_python_function(const_cast<void const*>(source));
}

namespace registry {

// Creates an empty entry for an unknown type, so the reference can be taken before any converter
// is registered.
registration const& lookup(type_info type) {
    return find_or_create(type, false);
}

registration const& lookup_shared_ptr(type_info type) {
    return find_or_create(type, true);
}

// Unlike lookup, adds no entry for the type asked about: null means it is unknown.
registration const* query(type_info type) {
    auto& set = entries();
    auto found = set.find(registration(type));
    return found == set.end() ? nullptr : &*found;
}

void insert(to_python_function_t to_python, type_info type, pytype_function target_type_getter) {
    registration& slot = find_or_create(type, false);
    if (slot.to_python_function) {
        std::string text = std::string("to-Python converter for ") + type.name() +
                           " already registered; second conversion method ignored.";
        // The first converter stays in place. A null category means RuntimeWarning, and the result
        // is nonzero when warnings are set to raise, in which case the error is thrown.
        if (PyErr_WarnEx(nullptr, text.c_str(), 1) != 0) throw_error_already_set();
        return;
    }
    slot.to_python_function = to_python;
    slot.target_type_getter = target_type_getter;
}

// Adds the converter at the head of both chains. The rvalue node has no construct function, which
// marks it off from those added by the overload below.
void insert(convertible_function convert, type_info type, pytype_function expected_pytype) {
    registration& slot = find_or_create(type, false);
    // Both nodes exist before either chain changes.
    auto rvalue = std::make_unique<rvalue_converter_node>(
        rvalue_converter_node{convert, nullptr, expected_pytype, slot.rvalue_converters});
    slot.lvalue_converters = new lvalue_converter_node{convert, slot.lvalue_converters};
    slot.rvalue_converters = rvalue.release();
}

void insert(convertible_function convertible, constructor_function construct, type_info type,
            pytype_function expected_pytype) {
    // New nodes go to the head, so the latest one added comes first.
    registration& slot = find_or_create(type, false);
    slot.rvalue_converters =
        new rvalue_converter_node{convertible, construct, expected_pytype, slot.rvalue_converters};
}

void push_back(convertible_function convertible, constructor_function construct, type_info type,
               pytype_function expected_pytype) {
    registration& slot = find_or_create(type, false);
    // Follows the links themselves rather than the nodes, so an empty chain needs no special case.
    // Inserting A, then B, then pushing back C gives the order B, A, C.
    rvalue_converter_node** end = &slot.rvalue_converters;
    while (*end) end = &(*end)->next;
    *end = new rvalue_converter_node{convertible, construct, expected_pytype, nullptr};
}

}  // namespace registry

}  // namespace quelm::python::converter
