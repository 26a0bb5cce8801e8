// Function objects: construction with keyword slots, overload resolution,
// ArgumentError, signatures and installation into a namespace.

#include <quelm/python/function.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <quelm/python/converter/registry.hpp>
#include <quelm/python/errors.hpp>

#include "function_type.hpp"

namespace quelm::python {

// Wraps native callables as Python objects and runs calls on them. function_object and
// make_raw_function build a function from a py_function; add_to_namespace links it in front of a
// function already stored under that name, then names and stores it. function::call walks the
// chain through next_overload until one member returns a result or raises, and argument_error
// reports a call that none accepted. The three flags decide which parts add_doc writes at
// definition time, so changing them later leaves stored docstrings as they were.
bool docstring_options::show_user_defined_ = true;
bool docstring_options::show_py_signatures_ = true;
bool docstring_options::show_cpp_signatures_ = true;

namespace detail {

void pure_virtual_called() {
    PyErr_SetString(PyExc_RuntimeError, "Pure virtual function called");
    throw_error_already_set();
}

}  // namespace detail

namespace objects {

namespace {

// Turns the null that a failed Python C API call returns into a C++ exception. The Python error
// must already be set.
PyObject* checked(PyObject* p) {
    if (!p) throw_error_already_set();
    return p;
}

// PyTuple_SET_ITEM steals the reference and does not release what the slot held, so use this only
// on empty slots of a newly made tuple.
void set_item(PyObject* tuple, Py_ssize_t i, PyObject* owned) {
    PyTuple_SET_ITEM(tuple, i, owned);
}

// Creates the exception type on first use and keeps it. It derives from TypeError, so Python code
// that catches TypeError also catches a failed overload match. If creation fails, the static stays
// null and the next call tries again.
PyObject* argument_error_type() {
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewException("Quelm.Python.ArgumentError", PyExc_TypeError, nullptr);
        if (!type) throw_error_already_set();
    }
    return type;
}

// Builds keyword_spec: one slot per parameter, the names aligned to the last
// keyword_count parameters.
PyObject* make_keyword_spec(detail::keyword const* keywords, std::uint32_t keyword_count,
                            std::uint32_t arity, std::uint32_t& default_count) {
    // The offset below is unsigned and would wrap if there were more names than parameters, so
    // this check comes first.
    if (keyword_count > arity) {
        PyErr_Format(argument_error_type(),
                     "%u keyword names given for a function of %u parameters", keyword_count,
                     arity);
        throw_error_already_set();
    }
    // An empty tuple differs from None: call hands the arguments on unchanged for an empty spec,
    // but refuses keywords when the spec is None.
    if (keyword_count == 0) return checked(PyTuple_New(0));
    handle<> spec(checked(PyTuple_New(arity)));
    // With arity 3 and 2 keywords, offset is 1: slot 0 is None and slots 1 and 2 hold the names.
    std::uint32_t offset = arity - keyword_count;
    for (std::uint32_t i = 0; i < offset; ++i) set_item(spec.get(), i, Py_NewRef(Py_None));
    for (std::uint32_t i = 0; i < keyword_count; ++i) {
        detail::keyword const& k = keywords[i];
        bool has_default = static_cast<bool>(k.default_value);
        // A slot is (name,) or (name, default). Readers go by its length, not by the value, so a
        // stored None is a default like any other.
        handle<> slot(checked(PyTuple_New(has_default ? 2 : 1)));
        set_item(slot.get(), 0, checked(PyUnicode_FromString(k.name ? k.name : "")));
        if (has_default) {
            set_item(slot.get(), 1, Py_NewRef(k.default_value.get()));
            ++default_count;
        }
        set_item(spec.get(), offset + i, slot.release());
    }
    return spec.release();
}

// The names after "__" that get the NotImplemented fallback, in strcmp order.
constexpr char const* binary_operator_names[] = {
    "add__",     "and__",      "div__",    "divmod__", "eq__",      "floordiv__", "ge__",
    "gt__",      "le__",       "lshift__", "lt__",     "mod__",     "mul__",      "ne__",
    "or__",      "pow__",      "radd__",   "rand__",   "rdiv__",    "rdivmod__",  "rfloordiv__",
    "rlshift__", "rmod__",     "rmul__",   "ror__",    "rpow__",    "rrshift__",  "rshift__",
    "rsub__",    "rtruediv__", "rxor__",   "sub__",    "truediv__", "xor__"};

// Skips the leading "__" and searches by halves, which works only while the table stays sorted by
// strcmp. "__add__" is looked up as "add__"; for "__len__" the search stops at "lshift__", and the
// final comparison refuses it.
bool is_binary_operator(char const* name) {
    if (std::strncmp(name, "__", 2) != 0) return false;
    char const* rest = name + 2;
    auto first = std::begin(binary_operator_names), last = std::end(binary_operator_names);
    auto found = std::lower_bound(
        first, last, rest, [](char const* a, char const* b) { return std::strcmp(a, b) < 0; });
    return found != last && std::strcmp(*found, rest) == 0;
}

// A raw function with a fixed arity and a signature of void only.
class full_py_function_impl final : public py_function_impl_base {
public:
    using raw_function = PyObject* (*)(PyObject*, PyObject*);
    full_py_function_impl(raw_function f, std::uint32_t min, std::uint32_t max)
        : function_(f), min_arity_(min), max_arity_(max) {}
    PyObject* operator()(PyObject* args, PyObject* keywords) override {
        return function_(args, keywords);
    }
    std::uint32_t min_arity() const override { return min_arity_; }
    std::uint32_t max_arity() const override { return max_arity_; }
    detail::signature_info signature() const override {
        // Static, because the returned signature_info points at these entries after the call has
        // ended.
        static detail::signature_entry const entries[] = {
            {detail::gcc_demangle(typeid(void*).name()), nullptr, false},
            {nullptr, nullptr, false}};
        return {entries, entries};
    }

private:
    raw_function function_;
    std::uint32_t min_arity_;
    std::uint32_t max_arity_;
};

// Returning NotImplemented instead of raising lets Python try the other operand's reflected
// method.
PyObject* not_implemented(PyObject*, PyObject*) {
    return Py_NewRef(Py_NotImplemented);
}

// One function of exactly two arguments, shared by the operator chains and placed behind their
// real overloads. Its name stays None, so the docstring code, which compares names, leaves it out.
handle<function> const& operator_fallback() {
    static handle<function>* fallback = nullptr;
    if (!fallback) {
        py_function implementation(std::make_unique<full_py_function_impl>(&not_implemented, 2, 2));
        handle<> made = function_handle_impl(implementation);
        // The handle is allocated and not freed, so no static destructor drops a Python reference
        // at exit, when the interpreter may be gone.
        fallback = new handle<function>(reinterpret_cast<function*>(made.release()));
    }
    return *fallback;
}

bool is_function(PyObject* x) {
    return Py_TYPE(x) == function_type();
}

// None when the attribute is missing (AttributeError swallowed).
PyObject* attribute_or_null(PyObject* x, char const* name) {
    PyObject* value = PyObject_GetAttrString(x, name);
    if (!value) PyErr_Clear();
    return value;
}

}  // namespace

py_function_impl_base::~py_function_impl_base() = default;

std::uint32_t py_function_impl_base::max_arity() const {
    return min_arity();
}

// The Python members start as references to None, so later code can replace or release them
// without null tests. A null keywords pointer leaves keyword_spec as None; a non-null one builds a
// spec even for a count of 0.
function::function(py_function const& implementation, detail::keyword const* keywords,
                   std::uint32_t keyword_count)
    : callable(implementation.take()),
      name(Py_NewRef(Py_None)),
      scope_qualname(Py_NewRef(Py_None)),
      module_name(Py_NewRef(Py_None)),
      doc(Py_NewRef(Py_None)),
      keyword_spec(Py_NewRef(Py_None)),
      keyword_default_count(0) {
    if (keywords) {
        try {
            PyObject* spec = make_keyword_spec(keywords, keyword_count, callable->max_arity(),
                                               keyword_default_count);
            Py_SETREF(keyword_spec, spec);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // references taken above are dropped by hand.
            Py_DECREF(keyword_spec);
            Py_DECREF(doc);
            Py_DECREF(module_name);
            Py_DECREF(scope_qualname);
            Py_DECREF(name);
            throw;
        }
    }
    // Sets the type and a reference count of 1, which belongs to the code that called new.
    PyObject_Init(this, function_type());
}

function::~function() {
    Py_DECREF(keyword_spec);
    Py_DECREF(doc);
    Py_DECREF(module_name);
    Py_DECREF(scope_qualname);
    Py_DECREF(name);
    next_overload.reset();
}

// Takes the first overload in chain order that accepts the arguments; there is no ranking of
// better and worse matches. A null return comes with a Python error set, while a call that nothing
// matches leaves by exception.
PyObject* function::call(PyObject* args, PyObject* keywords) const {
    Py_ssize_t positional = PyTuple_GET_SIZE(args);
    Py_ssize_t keyword_count = keywords ? PyDict_Size(keywords) : 0;
    Py_ssize_t given = positional + keyword_count;
    bool has_keywords = keyword_count != 0;

    for (function const* f = this; f; f = f->next_overload.get()) {
        std::uint32_t min = f->callable->min_arity();
        std::uint32_t max = f->callable->max_arity();
        // Defaults can fill a shortfall, but surplus arguments cannot be dropped. With min and max
        // 3 and one default, 2 arguments pass this test, while 1 or 4 do not.
        if (given + f->keyword_default_count < min || max < given) continue;

        handle<> passed(Py_NewRef(args));
        bool matched = true;
        if (given < static_cast<Py_ssize_t>(min) || has_keywords) {
            if (f->keyword_spec == Py_None) {
                matched = false;
            } else if (PyTuple_GET_SIZE(f->keyword_spec) == 0) {
                // raw: passed on unchanged
            } else {
                // Rebuilds the arguments as one positional tuple of max entries: positional ones
                // first, then keywords or defaults. Breaking off early leaves null slots, which
                // tuple deallocation accepts.
                handle<> built(checked(PyTuple_New(max)));
                for (Py_ssize_t i = 0; i < positional; ++i)
                    set_item(built.get(), i, Py_NewRef(PyTuple_GET_ITEM(args, i)));
                Py_ssize_t processed = positional;
                for (Py_ssize_t pos = positional; pos < static_cast<Py_ssize_t>(max); ++pos) {
                    PyObject* slot = PyTuple_GET_ITEM(f->keyword_spec, pos);
                    // A parameter without a name can be filled only by position, and the
                    // positional arguments have run out.
                    if (slot == Py_None) {
                        matched = false;
                        break;
                    }
                    PyObject* value = nullptr;
                    if (has_keywords) {
                        value = PyDict_GetItemWithError(keywords, PyTuple_GET_ITEM(slot, 0));
                        // The lookup raised, which is not the same as a missing key, so the whole
                        // call ends instead of moving to the next overload.
                        if (!value && PyErr_Occurred()) return nullptr;
                        if (value) ++processed;
                    }
                    if (!value) {
                        if (PyTuple_GET_SIZE(slot) < 2) {
                            PyErr_Clear();
                            matched = false;
                            break;
                        }
                        value = PyTuple_GET_ITEM(slot, 1);
                    }
                    set_item(built.get(), pos, Py_NewRef(value));
                }
                // A keyword naming no remaining parameter, or repeating a
                // positional one, was given.
                if (matched && processed < given) matched = false;
                passed = built;
            }
        }
        if (matched) {
            PyObject* result = (*f->callable)(passed.get(), keywords);
            // A null result with no error set counts as declined, and the next overload gets its
            // turn. A result or a raised error ends the search.
            if (result || PyErr_Occurred()) return result;
        } else if (PyErr_Occurred()) {
            return nullptr;
        }
    }
    argument_error(args, keywords);
}

// Lists the types of the positional arguments, then the signatures of the chain from this function
// on. Every way out is an exception, which is why call returns nothing after it.
void function::argument_error(PyObject* args, PyObject*) const {
    PyObject* type = argument_error_type();
    handle<> message(checked(
        PyUnicode_FromFormat("Python argument types in\n    %S.%S(", scope_qualname, name)));
    handle<> separator(checked(PyUnicode_FromString(", ")));
    handle<> names(checked(PyList_New(0)));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
        handle<> type_name(
            checked(PyUnicode_FromString(Py_TYPE(PyTuple_GET_ITEM(args, i))->tp_name)));
        if (PyList_Append(names.get(), type_name.get()) < 0) throw_error_already_set();
    }
    handle<> joined(checked(PyUnicode_Join(separator.get(), names.get())));
    handle<> middle(checked(PyUnicode_FromString(")\ndid not match C++ signature:\n    ")));
    handle<> line_separator(checked(PyUnicode_FromString("\n    ")));
    list all = signatures(false);
    handle<> signature_lines(checked(PyUnicode_Join(line_separator.get(), all.ptr())));
    for (PyObject* part : {joined.get(), middle.get(), signature_lines.get()}) {
        PyObject* longer = PyUnicode_Concat(message.get(), part);
        message.reset(checked(longer));
    }
    PyErr_SetObject(type, message.get());
    throw_error_already_set();
}

// Entry 0 of the signature is the return type and entry i + 1 describes parameter i. An arity of 0
// shows as "void"; entries that end before the arity close the list with "...".
object function::signature(bool show_return_type) const {
    detail::signature_info info = callable->signature();
    std::uint32_t arity = callable->max_arity();
    handle<> params(checked(PyList_New(0)));
    auto append = [&](PyObject* owned) {
        handle<> item(checked(owned));
        if (PyList_Append(params.get(), item.get()) < 0) throw_error_already_set();
    };
    if (arity == 0) append(PyUnicode_FromString("void"));
    // None and the empty tuple are both false, which keeps the loop from indexing a spec that has
    // no slots.
    bool has_keyword_spec = PyObject_IsTrue(keyword_spec) > 0;
    for (std::uint32_t i = 0; i < arity; ++i) {
        detail::signature_entry const& e = info.signature[i + 1];
        if (!e.basename) {
            append(PyUnicode_FromString("..."));
            break;
        }
        handle<> p(checked(PyUnicode_FromFormat("%s%s", e.basename, e.lvalue ? " {lvalue}" : "")));
        if (has_keyword_spec) {
            PyObject* kv = PyTuple_GET_ITEM(keyword_spec, i);
            if (kv != Py_None) {
                // An int parameter with the slot (b, 2) becomes "int b=2".
                PyObject* more =
                    PyTuple_GET_SIZE(kv) >= 2
                        ? PyUnicode_FromFormat("%U %U=%R", p.get(), PyTuple_GET_ITEM(kv, 0),
                                               PyTuple_GET_ITEM(kv, 1))
                        : PyUnicode_FromFormat("%U %U", p.get(), PyTuple_GET_ITEM(kv, 0));
                p.reset(checked(more));
            }
        }
        append(p.release());
    }
    handle<> comma(checked(PyUnicode_FromString(", ")));
    handle<> joined(checked(PyUnicode_Join(comma.get(), params.get())));
    if (show_return_type)
        return object(new_reference{
            PyUnicode_FromFormat("%S(%U) -> %s", name, joined.get(), info.signature[0].basename)});
    return object(new_reference{PyUnicode_FromFormat("%S(%U)", name, joined.get())});
}

list function::signatures(bool show_return_type) const {
    list result;
    for (function const* f = this; f; f = f->next_overload.get())
        result.append(f->signature(show_return_type));
    return result;
}

// Puts overload, with the chain that hangs from it, behind the last function of this one. This
// function stays first and is tried before those added.
void function::add_overload(handle<function> const& overload) {
    function* last = this;
    while (last->next_overload) last = last->next_overload.get();
    last->next_overload = overload;
    int has_doc = PyObject_IsTrue(doc);
    if (has_doc < 0) throw_error_already_set();
    // Takes over the added overload's docstring when there is none here; add_doc may still replace
    // it afterwards.
    if (!has_doc) Py_SETREF(doc, Py_NewRef(overload->doc));
}

void function::add_to_namespace(object const& name_space, char const* name_text,
                                object const& attribute) {
    add_to_namespace(name_space, name_text, attribute, nullptr);
}

// Links and names function objects; other attributes are only stored and given a docstring.
// Linking has to come before PyObject_SetAttr, which replaces the entry through which the earlier
// function is found.
void function::add_to_namespace(object const& name_space, char const* name_text,
                                object const& attribute, char const* doc_text) {
    handle<> name_str(checked(PyUnicode_FromString(name_text)));
    PyObject* ns = name_space.ptr();
    if (is_function(attribute.ptr())) {
        auto* new_f = static_cast<function*>(attribute.ptr());
        handle<> dict;
        // tp_dict holds what the type itself defines. An attribute lookup would also find a base
        // class's function and chain it in.
        if (PyType_Check(ns)) {
            dict = handle<>(borrowed(reinterpret_cast<PyTypeObject*>(ns)->tp_dict));
            if (!dict) {
                PyErr_SetString(PyExc_AttributeError, "type has no dictionary");
                throw_error_already_set();
            }
        } else {
            dict = handle<>(checked(PyObject_GetAttrString(ns, "__dict__")));
        }
        handle<> existing(PyObject_GetItem(dict.get(), name_str.get()));
        if (!existing) PyErr_Clear();
        if (existing && is_function(existing.get())) {
            // The newest definition goes in front: after f(int) and then f(str), the chain is
            // f(str), f(int). The new handle keeps the earlier function alive once its namespace
            // entry is replaced.
            new_f->add_overload(handle<function>(borrowed(static_cast<function*>(existing.get()))));
        } else if (existing && Py_IS_TYPE(existing.get(), &PyStaticMethod_Type)) {
            // The entry is now a staticmethod object around the earlier function, not a function
            // that can be linked.
            handle<> ns_name(attribute_or_null(ns, "__name__"));
            char const* ns_text = ns_name && PyUnicode_Check(ns_name.get())
                                      ? PyUnicode_AsUTF8(ns_name.get())
                                      : nullptr;
            PyErr_Format(PyExc_RuntimeError,
                         "Quelm.Python - All overloads must be exported before calling "
                         "'class_<...>(\"%s\").staticmethod(\"%s\")'",
                         ns_text ? ns_text : "(null)", name_text);
            throw_error_already_set();
        } else if (!existing && is_binary_operator(name_text)) {
            // Added with the first definition; later overloads link to the chain that already ends
            // in it.
            new_f->add_overload(operator_fallback());
        }
        if (new_f->name == Py_None) Py_SETREF(new_f->name, Py_NewRef(name_str.get()));
        // A namespace without __qualname__, as a module normally is, leaves scope_qualname as it
        // was.
        if (PyObject* qualname = attribute_or_null(ns, "__qualname__"))
            Py_SETREF(new_f->scope_qualname, qualname);
        int is_module = PyObject_IsInstance(ns, reinterpret_cast<PyObject*>(&PyModule_Type));
        if (is_module < 0) throw_error_already_set();
        PyObject* module = nullptr;
        // A module gives its own name; another namespace gives its __module__, or an empty string
        // if it has none.
        if (is_module) {
            module = checked(PyObject_GetAttrString(ns, "__name__"));
        } else {
            module = PyObject_GetAttrString(ns, "__module__");
            if (!module) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
                PyErr_Clear();
                module = checked(PyUnicode_FromString(""));
            }
        }
        Py_SETREF(new_f->module_name, module);
    }
    if (PyObject_SetAttr(ns, name_str.get(), attribute.ptr()) < 0) throw_error_already_set();
    add_doc(attribute, doc_text);
}

// Stores markers around the user's text, not finished signatures. With all flags on, "Adds." is
// stored as "PY signature :Adds.C++ signature :". docstring_signature_lines looks for both markers
// when __doc__ is read, so their spelling must match there.
void function::add_doc(object const& attribute, char const* doc_text) {
    std::string text;
    if (docstring_options::show_py_signatures_) text += "PY signature :";
    if (doc_text && docstring_options::show_user_defined_) text += doc_text;
    if (docstring_options::show_cpp_signatures_) text += "C++ signature :";
    // With nothing to write, a docstring already present, such as one taken over from an overload,
    // is kept.
    if (text.empty()) return;
    handle<> value(
        checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
    if (PyObject_SetAttrString(attribute.ptr(), "__doc__", value.get()) < 0)
        throw_error_already_set();
}

object function_object(py_function const& implementation, detail::keyword_range keywords) {
    auto* made = new function(implementation, keywords.first,
                              static_cast<std::uint32_t>(keywords.second - keywords.first));
    return object(new_reference{made});
}

object function_object(py_function const& implementation) {
    return object(function_handle_impl(implementation));
}

// Null instead of an empty range leaves keyword_spec as None, so the function takes no keyword
// arguments.
handle<> function_handle_impl(py_function const& implementation) {
    return handle<>(new function(implementation, nullptr, 0));
}

void add_to_namespace(object const& name_space, char const* name, object const& attribute) {
    function::add_to_namespace(name_space, name, attribute, nullptr);
}

void add_to_namespace(object const& name_space, char const* name, object const& attribute,
                      char const* doc) {
    function::add_to_namespace(name_space, name, attribute, doc);
}

object const& add_doc(object const& attribute, char const* doc) {
    // The __doc__ of an instancemethod object is read-only and setting it would raise, so such an
    // attribute is returned as it is.
    if (!Py_IS_TYPE(attribute.ptr(), &PyInstanceMethod_Type)) function::add_doc(attribute, doc);
    return attribute;
}

}  // namespace objects

namespace detail {

// A non-null pointer with a count of 0 gives an empty keyword_spec instead of None, and that makes
// call pass args and keywords on unchanged. The keyword object itself is not read.
object make_raw_function(objects::py_function const& implementation) {
    static keyword const no_keywords;
    return object(new_reference{new objects::function(implementation, &no_keywords, 0)});
}

}  // namespace detail

}  // namespace quelm::python
