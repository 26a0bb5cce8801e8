#pragma once

// The function objects through which Python calls native functions, methods
// and operators: one object of type "Quelm.Python.function" per overload,
// chained under one name and tried newest first. The callables themselves
// (py_function_impl_base) convert the arguments and run the native code;
// def() in def.hpp makes them.

#include <cstdint>
#include <memory>
#include <utility>

#include <quelm/python/handle.hpp>
#include <quelm/python/list.hpp>
#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

// One position of a callable's signature: entry 0 the result, then the
// parameters; a null type name ends the array.
struct signature_entry {
    char const* basename;               // the readable native type name
    PyTypeObject const* (*pytype_f)();  // the expected Python type, may be null
    bool lvalue;                        // binds to an existing object
};

struct signature_info {
    signature_entry const* signature;
    signature_entry const* ret;
};

// A parameter name with its default (null handle: none).
struct keyword {
    keyword(char const* n = nullptr) : name(n) {}
    char const* name;
    handle<> default_value;
};

using keyword_range = std::pair<keyword const*, keyword const*>;

}  // namespace detail

namespace objects {

// A native callable. call() returns a new reference; null with no Python
// error set means the arguments do not convert (the next overload is tried),
// null with an error set means the call ran and failed.
struct QUELM_PYTHON_DECL py_function_impl_base {
    virtual ~py_function_impl_base();
    virtual PyObject* operator()(PyObject* args, PyObject* keywords) = 0;
    virtual std::uint32_t min_arity() const = 0;
    virtual std::uint32_t max_arity() const;
    virtual detail::signature_info signature() const = 0;
};

// Owns one callable. A function object built from it takes the callable
// over, though it is passed by const reference.
class py_function {
public:
    explicit py_function(std::unique_ptr<py_function_impl_base> impl) noexcept
        : impl_(std::move(impl)) {}
    py_function(py_function&&) noexcept = default;

    py_function_impl_base* get() const noexcept { return impl_.get(); }
    std::unique_ptr<py_function_impl_base> take() const noexcept { return std::move(impl_); }

private:
    mutable std::unique_ptr<py_function_impl_base> impl_;
};

struct QUELM_PYTHON_DECL function : PyObject {
    // Takes the callable out of `implementation`. `keywords` null: no keyword
    // arguments; non-null with a count of 0: keyword arguments pass through
    // untouched; else one name per trailing parameter. More keywords than
    // parameters throw std::invalid_argument.
    function(py_function const& implementation, detail::keyword const* keywords,
             std::uint32_t keyword_count);
    ~function();

    PyObject* call(PyObject* args, PyObject* keywords) const;
    [[noreturn]] void argument_error(PyObject* args, PyObject* keywords) const;
    object signature(bool show_return_type = false) const;
    list signatures(bool show_return_type = false) const;
    void add_overload(handle<function> const& overload);

    static void add_to_namespace(object const& name_space, char const* name,
                                 object const& attribute);
    static void add_to_namespace(object const& name_space, char const* name,
                                 object const& attribute, char const* doc);
    static void add_doc(object const& attribute, char const* doc);

    std::unique_ptr<py_function_impl_base> callable;
    handle<function> next_overload;
    PyObject* name;
    PyObject* scope_qualname;
    PyObject* module_name;
    PyObject* doc;
    PyObject* keyword_spec;
    std::uint32_t keyword_default_count;
};

// A new function object with the keywords [first, last).
QUELM_PYTHON_DECL object function_object(py_function const&, detail::keyword_range);
// A new function object that takes no keyword arguments.
QUELM_PYTHON_DECL object function_object(py_function const&);
QUELM_PYTHON_DECL handle<> function_handle_impl(py_function const&);

QUELM_PYTHON_DECL void add_to_namespace(object const& name_space, char const* name,
                                        object const& attribute);
QUELM_PYTHON_DECL void add_to_namespace(object const& name_space, char const* name,
                                        object const& attribute, char const* doc);
QUELM_PYTHON_DECL object const& add_doc(object const& attribute, char const* doc);

// One line per documented overload group, newest definition first.
QUELM_PYTHON_DECL list docstring_signature_lines(function const*);

// The Python type "Quelm.Python.function".
QUELM_PYTHON_DECL PyTypeObject* function_type();

}  // namespace objects

namespace detail {

// A function object for a raw callable: keyword arguments pass through.
QUELM_PYTHON_DECL object make_raw_function(objects::py_function const&);
// The body of pure virtual functions exposed to Python: RuntimeError.
[[noreturn]] QUELM_PYTHON_DECL void pure_virtual_called();

}  // namespace detail

// Which parts the docstrings of functions defined from now on show.
class QUELM_PYTHON_DECL docstring_options {
public:
    static bool show_user_defined_;
    static bool show_py_signatures_;
    static bool show_cpp_signatures_;
};

}  // namespace quelm::python
