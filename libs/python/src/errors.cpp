// error_already_set, the translator chain and the default translation rules.

#include <cxxabi.h>

#include <exception>
#include <new>
#include <stdexcept>

#include <quelm/numeric/conversion_errors.hpp>
#include <quelm/python/errors.hpp>

namespace quelm::python {

error_already_set::~error_already_set() {}

void throw_error_already_set() {
    throw error_already_set();
}

namespace detail {

exception_handler* exception_handler::chain = nullptr;
exception_handler* exception_handler::tail = nullptr;

exception_handler::exception_handler(handler_function const& translator)
    : translator(translator), next_handler(nullptr) {
    if (!chain) {
        chain = this;
    } else {
        tail->next_handler = this;
    }
    tail = this;
}

void register_exception_handler(exception_handler::handler_function const& translator) {
    // Nodes live until the process ends: the chain only grows.
    new exception_handler(translator);
}

}  // namespace detail

bool handle_exception_impl(function_n<void> f) {
    using detail::exception_handler;
    try {
        if (exception_handler::chain)
            return exception_handler::chain->translator(*exception_handler::chain, f);
        f();
        return false;
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread unwinds through here; it is not an error
    } catch (error_already_set const&) {
        // The error set by the failing Python call is the one to report.
    } catch (std::bad_alloc const&) {
        PyErr_NoMemory();
    } catch (numeric::bad_numeric_cast const& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (std::out_of_range const& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (std::invalid_argument const& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (std::exception const& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unidentifiable C++ exception");
    }
    return true;
}

}  // namespace quelm::python
