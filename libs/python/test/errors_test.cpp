// Exception translation: the default rules, translator precedence, and
// Python errors thrown as error_already_set.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <quelm/numeric/conversion_errors.hpp>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using testing::take_error;

// handle_exception_impl's verdict and the Python error it left, cleared.
std::string translate(function_n<void> const& f) {
    // The call has to finish before take_error runs, because take_error collects whatever error
    // that call left set. When nothing was thrown there is no error text to add, so the result is
    // "ok " with its trailing space.
    bool failed = handle_exception_impl(f);
    std::string error = take_error();
    return (failed ? "failed " : "ok ") + error;
}

TEST(DefaultTranslation, MapsNativeExceptionsToPythonErrors) {
    // thrower is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        void (*thrower)();
        char const* want;
    };
    // The rows separate close relatives: out_of_range, invalid_argument and length_error all
    // derive from std::logic_error, yet they give IndexError, ValueError and RuntimeError. The int
    // row covers a throw outside the std::exception hierarchy, and the throw_wrapped row shows
    // that the wrapped exception is still recognised by its original type.
    const Case cases[] = {
        {[] {}, "ok "},
        {[] { throw std::bad_alloc(); }, "failed MemoryError: "},
        {[] { throw numeric::positive_overflow(); },
         "failed OverflowError: bad numeric conversion: positive overflow"},
        {[] { throw numeric::negative_overflow(); },
         "failed OverflowError: bad numeric conversion: negative overflow"},
        {[] { throw numeric::bad_numeric_cast(); },
         "failed OverflowError: bad numeric conversion: overflow"},
        {[] { throw std::out_of_range("index 9"); }, "failed IndexError: index 9"},
        {[] { throw std::invalid_argument("bad value"); }, "failed ValueError: bad value"},
        {[] { throw std::length_error("too long"); }, "failed RuntimeError: too long"},
        {[] { throw std::range_error("str size > ssize_t_max"); },
         "failed RuntimeError: str size > ssize_t_max"},
        {[] { throw 42; }, "failed RuntimeError: unidentifiable C++ exception"},
        {[] { throw_wrapped(std::out_of_range("wrapped")); }, "failed IndexError: wrapped"},
    };
    for (const auto& c : cases) EXPECT_EQ(translate(c.thrower), c.want);
}

TEST(DefaultTranslation, EmptyFunctionIsARuntimeError) {
    EXPECT_EQ(translate(function_n<void>()), "failed RuntimeError: call to empty quelm::function");
}

TEST(DefaultTranslation, ErrorAlreadySetKeepsThePythonError) {
    EXPECT_EQ(translate([] { eval("{}['k']"); }), "failed KeyError: 'k'");
    EXPECT_EQ(translate([] {
                  // The Python error must be set before the throw, since error_already_set only
                  // signals that one is pending.
                  PyErr_SetString(PyExc_LookupError, "set by hand");
                  throw_error_already_set();
              }),
              "failed LookupError: set by hand");
}

struct widget_error {
    int code;
};
// As an aggregate with a base, it takes nested braces: derived_widget_error{{3}} sets the
// inherited code to 3.
struct derived_widget_error : widget_error {};

TEST(Translators, TheLaterRegistrationHandlesFirst) {
    register_exception_translator<widget_error>(
        [](widget_error const& e) { PyErr_Format(PyExc_KeyError, "first %d", e.code); });
    EXPECT_EQ(translate([] { throw widget_error{1}; }), "failed KeyError: 'first 1'");
    // The first translator stays registered, so from here two of them accept widget_error and the
    // result shows which one gets it.
    register_exception_translator<widget_error>(
        [](widget_error const& e) { PyErr_Format(PyExc_LookupError, "second %d", e.code); });
    EXPECT_EQ(translate([] { throw widget_error{2}; }), "failed LookupError: second 2");
    // A translator for a base type also receives derived exceptions, here with code 3.
    EXPECT_EQ(translate([] { throw derived_widget_error{{3}}; }), "failed LookupError: second 3");
    // What no translator catches passes through them to the default rules.
    EXPECT_EQ(translate([] { throw std::invalid_argument("past"); }), "failed ValueError: past");
    EXPECT_EQ(translate([] {}), "ok ");
}

struct chain_probe {};

TEST(Translators, ChainGrowsInRegistrationOrder) {
    using detail::exception_handler;
    // The tail is null if no translator was registered before this test, for example when it runs
    // alone.
    exception_handler* old_tail = exception_handler::tail;
    register_exception_translator<chain_probe>([](chain_probe const&) {});
    // This must be an ASSERT: the next line dereferences the tail, which could still be null if
    // registration had not moved it.
    ASSERT_NE(exception_handler::tail, old_tail);
    EXPECT_EQ(exception_handler::tail->next_handler, nullptr);
    // A new handler is linked behind the old tail, or becomes the head as well when the chain was
    // empty.
    if (old_tail)
        EXPECT_EQ(old_tail->next_handler, exception_handler::tail);
    else
        EXPECT_EQ(exception_handler::chain, exception_handler::tail);
}

}  // namespace
}  // namespace quelm::python
