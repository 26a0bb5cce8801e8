// Module initialisation and the current scope, driven from native code.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using testing::error_from;
using testing::repr;
using testing::take_error;

// Runs native definition callbacks through init_module, exec_module and exec_module_with_state,
// and checks which object def installs its functions into. The callbacks leave what they saw in
// scope_seen, define_ran and state_seen, which the tests read after the call returns. Other tests
// nest scope_guard by hand or set attributes on whatever scope is current. A recurring check is
// that the scope goes back to its earlier value, after a throw as well as after success.
object twice(object x) {
    return x + x;
}
object pair(object const& a, object const& b) {
    return build_tuple(a, b);
}
long answer() {
    return 42;
}
void refuse(object) {
    throw std::invalid_argument("refused");
}

// A bare address without a reference of its own; it is compared with the module pointer and not
// used to reach the object.
PyObject* scope_seen = nullptr;
bool define_ran = false;

void define_functions() {
    scope_seen = detail::current_scope;
    def("twice", &twice, "x + x");
    def("pair", &pair);
    def("answer", &answer);
    def("refuse", &refuse);
}

void define_and_fail() {
    // Set before anything can throw, so the flag tells a callback that ran and failed from one
    // that was not entered.
    define_ran = true;
    def("partial", &answer);
    // Thrown after one def has gone through, so the failure hits a partly filled module.
    // std::out_of_range reaches Python as IndexError.
    throw std::out_of_range("definition failed");
}

PyModuleDef make_definition(char const* name) {
    // The -1 is m_size: the module has no per-module state block and keeps its state in globals.
    return {PyModuleDef_HEAD_INIT, name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
}

TEST(InitModule, DefinesFunctionsInTheNewModule) {
    // Static because the module object keeps a pointer to its definition, which therefore must
    // outlive this test body.
    static PyModuleDef definition = make_definition("embedded_functions");
    object module(new_reference{detail::init_module(definition, &define_functions)});
    EXPECT_EQ(scope_seen, module.ptr());
    EXPECT_EQ(detail::current_scope, nullptr);
    EXPECT_EQ(repr(module.attr("twice")(21)), "42");
    EXPECT_EQ(repr(module.attr("twice").attr("__doc__")),
              "'\\ntwice( (object)arg1) -> object :\\n    x + x\\n\\n    C++ signature :\\n"
              "        quelm::python::api::object twice(quelm::python::api::object)'");
    EXPECT_EQ(repr(module.attr("twice").attr("__module__")), "'embedded_functions'");
    EXPECT_EQ(repr(module.attr("pair")("a", 1)), "('a', 1)");
    EXPECT_EQ(repr(module.attr("answer")()), "42");
    EXPECT_EQ(error_from([&] { module.attr("refuse")(1); }), "ValueError: refused");
    // twice was registered without argument names, so the keyword x=1 cannot match. Both bad
    // calls, one without arguments and one with only a keyword, give this same text with an empty
    // list of types.
    std::string const no_match =
        "ArgumentError: Python argument types in\n    None.twice()\ndid not match C++ "
        "signature:\n    twice(quelm::python::api::object)";
    EXPECT_EQ(error_from([&] { module.attr("twice")(); }), no_match);
    dict keywords;
    keywords["x"] = 1;
    EXPECT_EQ(error_from([&] {
                  object(new_reference{PyObject_Call(getattr(module, "twice").ptr(), tuple().ptr(),
                                                     keywords.ptr())});
              }),
              no_match);
}

TEST(InitModule, FailingDefinitionGivesNullAndRestoresTheScope) {
    static PyModuleDef definition = make_definition("embedded_failing");
    object outer = eval("object()");
    // Another scope is current before the failure, so the last check can tell restoring the
    // previous scope from merely clearing it to null.
    scope_guard guard(outer);
    EXPECT_EQ(detail::init_module(definition, &define_and_fail), nullptr);
    EXPECT_EQ(take_error(), "IndexError: definition failed");
    EXPECT_EQ(detail::current_scope, outer.ptr());
}

TEST(ExecModule, RunsTheDefinitionWithTheModuleAsScope) {
    object module(new_reference{PyModule_New("embedded_multi")});
    EXPECT_EQ(detail::exec_module(module.ptr(), &define_functions), 0);
    EXPECT_EQ(scope_seen, module.ptr());
    EXPECT_EQ(repr(module.attr("twice")("ab")), "'abab'");

    // Cleared before each failing run, since the flag may still be true from an earlier one.
    define_ran = false;
    EXPECT_EQ(detail::exec_module(module.ptr(), &define_and_fail), -1);
    EXPECT_TRUE(define_ran);
    EXPECT_EQ(take_error(), "IndexError: definition failed");
    EXPECT_EQ(detail::current_scope, nullptr);

    define_ran = false;
    // A null module gives -1 before the callback is entered, as the flag shows. A null callback on
    // a real module gives -1 with a RuntimeError set.
    EXPECT_EQ(detail::exec_module(nullptr, &define_and_fail), -1);
    EXPECT_FALSE(define_ran);
    EXPECT_EQ(detail::exec_module(module.ptr(), nullptr), -1);
    EXPECT_EQ(take_error(), "RuntimeError: call to empty quelm::function");
}

struct counter_state {
    long calls;
};
counter_state* state_seen = nullptr;

TEST(ExecModule, WithStatePassesTheModuleState) {
    // A positive m_size makes Python allocate that many bytes for each module, which is where
    // counter_state lives.
    static PyModuleDef definition = {PyModuleDef_HEAD_INIT,
                                     "embedded_state",
                                     nullptr,
                                     sizeof(counter_state),
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
    // Python takes the module's name from the name attribute of the spec, so a namespace with that
    // one attribute will do.
    object spec = eval("__import__('types').SimpleNamespace(name='embedded_state')");
    object module(new_reference{PyModule_FromDefAndSpec(&definition, spec.ptr())});
    ASSERT_EQ(PyModule_ExecDef(module.ptr(), &definition), 0);  // allocates the zeroed state
    EXPECT_EQ(detail::exec_module_with_state(module.ptr(),
                                             [](void* state) {
                                                 // The lambda captures nothing and reports through
                                                 // state_seen; the 7 it writes is read back through
                                                 // PyModule_GetState to show that both are the same
                                                 // memory.
                                                 state_seen = static_cast<counter_state*>(state);
                                                 state_seen->calls = 7;
                                             }),
              0);
    EXPECT_EQ(state_seen, PyModule_GetState(module.ptr()));
    EXPECT_EQ(static_cast<counter_state*>(PyModule_GetState(module.ptr()))->calls, 7);
    EXPECT_EQ(detail::exec_module_with_state(nullptr, [](void*) { FAIL(); }), -1);
}

TEST(ScopeGuard, NestsAndRestoresInOrder) {
    object a = eval("object()");
    object b = eval("object()");
    // Taken before any guard exists, so the comparison after the block shows that the references
    // taken by the guards were given back.
    Py_ssize_t a_count = Py_REFCNT(a.ptr());
    {
        scope_guard outer(a);
        EXPECT_EQ(detail::current_scope, a.ptr());
        {
            // A guard made without an argument leaves the scope as it is, and get() returns the
            // current one. With no scope current, as at the end of this test, get() gives None.
            scope_guard reader;
            EXPECT_EQ(reader.get().ptr(), a.ptr());
            EXPECT_EQ(detail::current_scope, a.ptr());
        }
        try {
            // Stack unwinding destroys this guard before the handler is entered, so a is current
            // again after the catch.
            scope_guard inner(b);
            EXPECT_EQ(detail::current_scope, b.ptr());
            throw std::runtime_error("unwind");
        } catch (std::runtime_error const&) {
        }
        EXPECT_EQ(detail::current_scope, a.ptr());
    }
    EXPECT_EQ(detail::current_scope, nullptr);
    EXPECT_EQ(Py_REFCNT(a.ptr()), a_count);
    scope_guard none_current;
    EXPECT_TRUE(none_current.get().is_none());
}

TEST(ScopeSetattrDoc, InstallsIntoTheCurrentScope) {
    dict ns = testing::namespace_with("class Target:\n    pass\n");
    object target = ns["Target"];
    {
        scope_guard guard(target);
        detail::scope_setattr_doc("value", eval("3"), nullptr);
        // The stored value is the class that also serves as the scope, so the doc text can be read
        // back from Target itself.
        detail::scope_setattr_doc("documented", ns["Target"], "the class itself");
    }
    EXPECT_EQ(repr(target.attr("value")), "3");
    EXPECT_EQ(repr(target.attr("__doc__")), "'the class itself'");
    // With no scope current, the attribute is set on None, which refuses it.
    EXPECT_EQ(error_from([] { detail::scope_setattr_doc("x", eval("1"), nullptr); }),
              "AttributeError: 'NoneType' object has no attribute 'x'");
}

}  // namespace
}  // namespace quelm::python
