#pragma once

// Failures crossing between native code and the interpreter.
//
// Native code that sees a Python API call fail (a null or -1 result) throws
// error_already_set and leaves the Python error set: the interpreter's error
// indicator carries the details. Native code that Python calls runs under
// handle_exception, which turns every native exception into a Python error:
// the most recently registered translator that catches it first, then the
// default rules
//   error_already_set                       the error already set stays
//   std::bad_alloc                          MemoryError
//   quelm::numeric::bad_numeric_cast        OverflowError with what()
//   std::out_of_range                       IndexError with what()
//   std::invalid_argument                   ValueError with what()
//   any other std::exception                RuntimeError with what()
//   anything else                           RuntimeError "unidentifiable C++ exception"
//
// Every entry point expects the caller to hold the interpreter lock; the
// translator chain is process-wide and only grows.

#include <utility>

#include <quelm/function_n.hpp>
#include <quelm/python/config.hpp>

namespace quelm::python {

// Thrown by value after a Python error has been set. Not a std::exception:
// code that catches std::exception must not swallow a pending Python error.
class QUELM_PYTHON_DECL error_already_set {
public:
    virtual ~error_already_set();
};

// Throws error_already_set; the Python error must already be set.
[[noreturn]] QUELM_PYTHON_DECL void throw_error_already_set();

// Runs f. Returns false when f returned normally, true when it threw and the
// exception has become the pending Python error.
QUELM_PYTHON_DECL bool handle_exception_impl(function_n<void> f);

// As handle_exception_impl, for any callable.
template <class F>
bool handle_exception(F&& f) {
    return handle_exception_impl(function_n<void>(std::forward<F>(f)));
}

namespace detail {

// One node of the translator chain. A translator receives its own node and
// the body to run; it runs the body through node(f) inside its own try block
// and returns that result, or, when it catches the exception it handles,
// sets a Python error and returns true.
struct QUELM_PYTHON_DECL exception_handler {
    using handler_function = function_n<bool, exception_handler const&, function_n<void> const&>;

    // Copies the translator and appends this node to the chain.
    explicit exception_handler(handler_function const& translator);

    // Passes f to the next node's translator; at the end of the chain runs f
    // and returns false.
    bool operator()(function_n<void> const& f) const {
        if (next_handler) return next_handler->translator(*next_handler, f);
        f();
        return false;
    }

    handler_function translator;
    exception_handler* next_handler;

    static exception_handler* chain;  // first node; null while none is registered
    static exception_handler* tail;   // last node
};

// Appends a node holding a copy of the translator. Throws std::bad_alloc with
// the chain unchanged when the node cannot be made.
QUELM_PYTHON_DECL void register_exception_handler(
    exception_handler::handler_function const& translator);

}  // namespace detail

// Registers `translate` (callable with an E const&; it sets the Python
// error) for exceptions of type E and types derived from it. A later
// registration takes precedence over an earlier one.
template <class E, class Translate>
void register_exception_translator(Translate translate) {
    detail::register_exception_handler(
        [translate](detail::exception_handler const& handler, function_n<void> const& f) -> bool {
            try {
                return handler(f);
            } catch (E const& e) {
                translate(e);
                return true;
            }
        });
}

}  // namespace quelm::python
