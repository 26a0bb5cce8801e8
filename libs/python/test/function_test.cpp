// Function objects: resolution details that def() does not reach, the
// operator fallback, installation errors and the generated docstrings.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using objects::py_function;
using testing::error_from;
using testing::repr;

// A callable whose call gives (args, keywords) back.
class echo_callable final : public objects::py_function_impl_base {
public:
    // The entries are kept as a bare pointer and not copied, so the array must outlive the
    // callable.
    echo_callable(std::uint32_t min, std::uint32_t max, detail::signature_entry const* entries)
        : min_(min), max_(max), entries_(entries) {}
    PyObject* operator()(PyObject* args, PyObject* keywords) override {
        // PyTuple_Pack cannot hold a null pointer, so absent keywords become None. This lets the
        // tests tell a call without keywords, ((1, 2), None), from one with an empty dictionary,
        // ((1, 2), {}).
        return PyTuple_Pack(2, args, keywords ? keywords : Py_None);
    }
    std::uint32_t min_arity() const override { return min_; }
    std::uint32_t max_arity() const override { return max_; }
    detail::signature_info signature() const override { return {entries_, entries_}; }

private:
    std::uint32_t min_, max_;
    detail::signature_entry const* entries_;
};

// The first entry is the return type, the parameters follow, and a null name ends the list. The
// codes are type names as the Itanium C++ ABI mangles them: "v" is void and "i" is int. The true
// flag on the last parameter is what appears as "int {lvalue}" in error messages.
detail::signature_entry const two_ints[] = {{detail::gcc_demangle("v"), nullptr, false},
                                            {detail::gcc_demangle("i"), nullptr, false},
                                            {detail::gcc_demangle("i"), nullptr, true},
                                            {nullptr, nullptr, false}};

py_function echo(std::uint32_t min, std::uint32_t max,
                 detail::signature_entry const* entries = two_ints) {
    return py_function(std::make_unique<echo_callable>(min, max, entries));
}

// The arguments are pasted into source text, so "1, b=2" is evaluated as f(1, b=2) and Python
// itself sorts positional from keyword arguments.
object call(object const& f, char const* args_and_keywords) {
    dict scope;
    scope["f"] = f;
    return eval((std::string("f(") + args_and_keywords + ")").c_str(), scope);
}

// Restores the docstring flags a test changes.
class docstring_flags : public ::testing::Test {
protected:
    // The flags are static and outlive a test. Resetting them in the destructor also covers a test
    // that ends early, and puts all three to true whatever they were before.
    ~docstring_flags() override {
        docstring_options::show_user_defined_ = true;
        docstring_options::show_py_signatures_ = true;
        docstring_options::show_cpp_signatures_ = true;
    }
};

TEST(Function, RawFunctionReceivesTheVeryArguments) {
    // The arity range from 0 to UINT32_MAX leaves the number of arguments open, and the echo shows
    // both the tuple and the dictionary arriving as passed.
    object f = detail::make_raw_function(echo(0, UINT32_MAX));
    dict scope;
    scope["f"] = f;
    exec("args = (1, 2)\nkw = {'x': 3}\nr = f(*args, **kw)\n", scope);
    EXPECT_EQ(repr(scope["r"]), "((1, 2), {'x': 3})");
}

TEST(Function, KeywordsGoOnlyWhereTheSpecAllows) {
    // No keyword information: any keyword argument fails to match.
    object plain = objects::function_object(echo(2, 2));
    EXPECT_EQ(repr(call(plain, "1, 2")), "((1, 2), None)");
    EXPECT_EQ(error_from([&] { call(plain, "1, b=2"); }).rfind("ArgumentError: ", 0), 0u);
    // An empty dictionary is no keywords, but it is passed on.
    EXPECT_EQ(repr(call(plain, "1, 2, **{}")), "((1, 2), {})");
}

TEST(Function, MoreKeywordsThanParametersAreRefused) {
    detail::keyword names[3] = {detail::keyword("a"), detail::keyword("b"), detail::keyword("c")};
    py_function implementation = echo(2, 2);
    std::string error = error_from([&] {
        // The two pointers form a half-open range of three names. The callable accepts at most 2
        // arguments, so building the function object already fails, before any call.
        objects::function_object(implementation, {names, names + 3});
    });
    EXPECT_EQ(error, "ArgumentError: 3 keyword names given for a function of 2 parameters");
}

TEST(Function, OperatorFallbackReturnsNotImplemented) {
    dict scope = testing::namespace_with("class Number:\n    pass\n");
    object number_class = scope["Number"];
    objects::add_to_namespace(number_class, "__add__", objects::function_object(echo(2, 2)));
    // Python passes (self, other); an echo of them means the overload ran.
    exec("n = Number()\nr = n + 1\n", scope);
    // The echo returns the pair (args, None), hence length 2. Had the overload been passed over, n
    // + 1 would have raised a TypeError in exec above.
    EXPECT_EQ(repr(scope["r"].attr("__len__")()), "2");

    // An overload taking nothing converts nothing: the fallback answers.
    detail::signature_entry const none[] = {{detail::gcc_demangle("v"), nullptr, false},
                                            {nullptr, nullptr, false}};
    class refusing final : public objects::py_function_impl_base {
    public:
        explicit refusing(detail::signature_entry const* e) : e_(e) {}
        // Returning null without setting a Python error means that the arguments did not match, so
        // resolution goes on instead of reporting a failure.
        PyObject* operator()(PyObject*, PyObject*) override { return nullptr; }
        std::uint32_t min_arity() const override { return 2; }
        detail::signature_info signature() const override { return {e_, e_}; }

    private:
        detail::signature_entry const* e_;
    };
    objects::add_to_namespace(
        number_class, "__sub__",
        objects::function_object(py_function(std::make_unique<refusing>(none))));
    // Calling the method by name exposes the NotImplemented object itself. The subtraction below
    // hands it to Python's operator machinery, which turns it into the usual TypeError once int
    // has no answer either.
    EXPECT_EQ(repr(eval("Number().__sub__(1)", scope)), "NotImplemented");
    EXPECT_EQ(error_from([&] { eval("Number() - 1", scope); }),
              "TypeError: unsupported operand type(s) for -: 'Number' and 'int'");
    // Three arguments fit neither the overload nor the fallback, so this ends in an ArgumentError.
    // The overload prints as __sub__(...) because its arity is 2 while its signature list stops
    // after the return type.
    EXPECT_EQ(error_from([&] { eval("Number.__sub__(1, 2, 3)", scope); }),
              "ArgumentError: Python argument types in\n    Number.__sub__(int, int, int)\n"
              "did not match C++ signature:\n    __sub__(...)\n    None(...)");
}

TEST(Function, ModuleLevelArgumentErrorAndAttributes) {
    object module(new_reference{PyModule_New("m")});
    object f = objects::function_object(echo(2, 2));
    // A function object knows no module and has only a placeholder name until add_to_namespace
    // supplies both, so these two checks must come before that call.
    EXPECT_EQ(error_from([&] { object(f.attr("__module__")); }),
              "AttributeError: Quelm.Python function __module__ unknown.");
    EXPECT_EQ(repr(f.attr("__name__")), "'<unnamed Quelm.Python function>'");
    objects::add_to_namespace(module, "f", f);
    EXPECT_EQ(repr(f.attr("__module__")), "'m'");
    // One argument is too few for an arity of 2. The message lists the Python types received, then
    // the C++ signature built from two_ints.
    EXPECT_EQ(error_from([&] { call(f, "'x'"); }),
              "ArgumentError: Python argument types in\n    None.f(str)\n"
              "did not match C++ signature:\n    f(int, int {lvalue})");
}

TEST(Function, SignatureOddities) {
    // This list describes one parameter, while the function using it claims three.
    detail::signature_entry const short_list[] = {{detail::gcc_demangle("v"), nullptr, false},
                                                  {detail::gcc_demangle("d"), nullptr, false},
                                                  {nullptr, nullptr, false}};
    object module(new_reference{PyModule_New("m")});
    // The arity decides how many parameters are printed: two_ints describes two, but with arity 0
    // the signature reads none(void).
    object none = objects::function_object(echo(0, 0));
    object cut = objects::function_object(echo(3, 3, short_list));
    objects::add_to_namespace(module, "none", none);
    objects::add_to_namespace(module, "cut", cut);
    // The cast is valid because function_object created these objects, and the raw pointer gives
    // access to signature(), whose argument selects whether the return type is shown. The
    // references in none and cut keep the objects alive.
    auto* n = static_cast<objects::function*>(none.ptr());
    auto* c = static_cast<objects::function*>(cut.ptr());
    EXPECT_EQ(repr(n->signature(true)), "'none(void) -> void'");
    // Parameters beyond the end of the list are shown as "...", so an arity of 3 with one known
    // type gives cut(double, ...).
    EXPECT_EQ(repr(c->signature(false)), "'cut(double, ...)'");
    EXPECT_EQ(repr(cut.attr("__doc__")),
              repr(object(std::string("\ncut( (object)arg1,...) -> None :\n\n    C++ signature "
                                      ":\n        void cut(double,...)"))));
}

TEST(Function, StaticMethodClashAndPureVirtual) {
    dict scope = testing::namespace_with("class K:\n    s = staticmethod(len)\n");
    // The class already holds a staticmethod under the name s, so the new function is refused
    // instead of being added as an overload. The error names both the class and the attribute.
    EXPECT_EQ(error_from([&] {
                  objects::add_to_namespace(scope["K"], "s", objects::function_object(echo(1, 1)));
              }),
              "RuntimeError: Quelm.Python - All overloads must be exported before calling "
              "'class_<...>(\"K\").staticmethod(\"s\")'");
    EXPECT_EQ(error_from([] { detail::pure_virtual_called(); }),
              "RuntimeError: Pure virtual function called");
}

TEST(Function, BindsAsAMethod) {
    dict scope = testing::namespace_with("class K:\n    pass\n");
    objects::add_to_namespace(scope["K"], "m", objects::function_object(echo(1, 1)));
    // The echo returns ((instance,), None), so [0][0] picks out the self that Python bound. Called
    // through the class, nothing is bound and 5 is passed as it is.
    EXPECT_EQ(repr(eval("K().m()[0][0].__class__.__name__", scope)), "'K'");
    EXPECT_EQ(repr(eval("K.m(5)", scope)), "((5,), None)");
}

// Free functions of the docstring tests.
int f_int(int x) {
    return x;
}
void one(int) {}
void two(int, int) {}
void three(int, int, int) {}
void five(int) {}

// Runs `define` with a fresh module "m" as the current scope.
template <class F>
object module_with(F define) {
    object module(new_reference{PyModule_New("m")});
    // The guard has to be alive while define runs, since def adds to the current scope. It ends
    // when the function returns, and the module is handed back complete.
    scope_guard guard(module);
    define();
    return module;
}

TEST_F(docstring_flags, WorkedExample) {
    // The user text "D" lands between the Python signature and the C++ section, indented by four
    // spaces to sit under the signature.
    object m = module_with([] { def("f", &f_int, "D"); });
    EXPECT_EQ(repr(m.attr("f").attr("__doc__")),
              repr(object(std::string("\nf( (int)arg1) -> int :\n    D\n\n    C++ signature :\n"
                                      "        int f(int)"))));
}

TEST_F(docstring_flags, FlagsDecideWhatShows) {
    // With a Python signature the following parts are indented beneath it; without one they start
    // at the left margin. The signature ends in " :" only when something follows it, as the row
    // with just user and py shows. When nothing remains to show, __doc__ is None rather than an
    // empty string.
    struct row {
        bool user, py, cpp;
        char const* doc;
        char const* expected;  // null: __doc__ is None
    } const rows[] = {
        {false, false, false, nullptr, nullptr},
        {true, false, false, nullptr, nullptr},
        {true, true, true, nullptr,
         "\nf( (int)arg1) -> int :\n\n    C++ signature :\n        int f(int)"},
        {true, true, false, nullptr, "\nf( (int)arg1) -> int"},
        {true, false, true, "Line 1\nLine 2",
         "\nLine 1\nLine 2\n\nC++ signature :\n    int f(int)"},
        {true, false, false, "Only text", "\nOnly text"},
    };
    for (row const& r : rows) {
        // The flags are set before def and stay put until __doc__ is read, so a row holds whether
        // the text is built at definition or on access. A new module per row keeps the definitions
        // from piling up as overloads of one f.
        docstring_options::show_user_defined_ = r.user;
        docstring_options::show_py_signatures_ = r.py;
        docstring_options::show_cpp_signatures_ = r.cpp;
        object m = module_with([&] { def("f", &f_int, r.doc); });
        object doc = m.attr("f").attr("__doc__");
        if (!r.expected)
            EXPECT_TRUE(doc.is_none()) << repr(doc);
        else
            EXPECT_EQ(repr(doc), repr(object(std::string(r.expected))));
    }
}

TEST_F(docstring_flags, DefaultArgumentOverloadsFormOneGroup) {
    docstring_options::show_cpp_signatures_ = false;
    object m = module_with([] {
        // Each overload drops the last parameter of the one before, with the same return type and
        // no text, which is how a function with default arguments looks. The three therefore merge
        // into one line with nested brackets.
        def("f", &three);
        def("f", &two);
        def("f", &one);
    });
    EXPECT_EQ(repr(m.attr("f").attr("__doc__")),
              repr(object(std::string("\nf( (int)arg1 [, (int)arg2 [, (int)arg3]]) -> None"))));
    docstring_options::show_cpp_signatures_ = true;
    docstring_options::show_py_signatures_ = false;
    // The same grouping applies to the C++ form: two and one become f(int [,int]).
    object native = module_with([] {
        def("f", &two);
        def("f", &one);
    });
    EXPECT_EQ(repr(native.attr("f").attr("__doc__")),
              repr(object(std::string("\nC++ signature :\n    void f(int [,int])"))));
}

TEST_F(docstring_flags, DifferentDocsAreNotGrouped) {
    docstring_options::show_cpp_signatures_ = false;
    object m = module_with([] {
        // The parameter lists would allow grouping as above, but the differing texts keep the two
        // entries apart.
        def("f", &two, "two");
        def("f", &one, "one");
    });
    // Oldest definition first.
    EXPECT_EQ(repr(m.attr("f").attr("__doc__")),
              repr(object(std::string("\nf( (int)arg1, (int)arg2) -> None :\n    two\n"
                                      "\nf( (int)arg1) -> None :\n    one"))));
}

TEST_F(docstring_flags, KeywordDefaultsAndRawFunctions) {
    // The keyword default appears in both signatures, and since the sole parameter has one, the
    // bracket opens before it.
    object m = module_with([] { def("g", &five, arg("x") = 5); });
    EXPECT_EQ(repr(m.attr("g").attr("__doc__")),
              repr(object(std::string("\ng([  (int)x=5]) -> None :\n\n    C++ signature :\n"
                                      "        void g([ int=5])"))));
    object module(new_reference{PyModule_New("m")});
    // A raw function gets a fixed description with a tuple and a dictionary. The two int
    // parameters that echo lists by default do not appear.
    object raw = detail::make_raw_function(echo(0, UINT32_MAX));
    objects::add_to_namespace(module, "r", raw);
    EXPECT_EQ(repr(raw.attr("__doc__")),
              repr(object(std::string("\nobject r(tuple args, dict kwds) :\n\n    C++ signature "
                                      ":\n        object r(tuple args, dict kwds)"))));
}

// These types stand for three cases: a class in the function's own module, a class in another
// module, and a type without a Python class.
struct local_class {};
struct foreign_class {};
struct tag_unregistered {};

TEST_F(docstring_flags, PythonTypeNames) {
    docstring_options::show_cpp_signatures_ = false;
    dict scope = testing::namespace_with(
        "class Local:\n    pass\nLocal.__module__ = 'm'\n"
        "class Foreign:\n    pass\nForeign.__module__ = 'other'\n");
    // lookup gives a const registration, so the cast is needed to fill in class_object. The
    // pointer is stored without taking a reference, so local and foreign must stay alive for as
    // long as it is set.
    auto set_class = [](type_info id, PyObject* cls) {
        auto& r = const_cast<converter::registration&>(converter::registry::lookup(id));
        r.class_object = reinterpret_cast<PyTypeObject*>(cls);
    };
    object local = scope["Local"], foreign = scope["Foreign"];
    set_class(type_id<local_class>(), local.ptr());
    set_class(type_id<foreign_class>(), foreign.ptr());
    // The function in an entry supplies the Python type for its parameter. Local belongs to module
    // m like f and prints without a prefix, while Foreign prints as other.Foreign. The code "l" is
    // long, shown as int, and an entry with a null function falls back to object.
    detail::signature_entry const entries[] = {
        {detail::gcc_demangle("v"), nullptr, false},
        {detail::gcc_demangle(typeid(local_class).name()),
         [] { return converter::registered<local_class>::converters.expected_from_python_type(); },
         false},
        {detail::gcc_demangle(typeid(foreign_class).name()),
         [] {
             return converter::registered<foreign_class>::converters.expected_from_python_type();
         },
         false},
        {detail::gcc_demangle("l"),
         [] { return converter::registered<long>::converters.expected_from_python_type(); }, false},
        {detail::gcc_demangle(typeid(tag_unregistered).name()), nullptr, false},
        {nullptr, nullptr, false}};
    object module(new_reference{PyModule_New("m")});
    // The arity of 4 matches the four parameter entries after the return type; a larger one would
    // add "..." to the output.
    object f = objects::function_object(echo(4, 4, entries));
    objects::add_to_namespace(module, "f", f);
    EXPECT_EQ(repr(f.attr("__doc__")),
              repr(object(std::string("\nf( (Local)arg1, (other.Foreign)arg2, (int)arg3, "
                                      "(object)arg4) -> None"))));
    // The registrations outlive this test, so the borrowed class pointers are cleared before the
    // objects that keep the classes alive go out of scope.
    set_class(type_id<local_class>(), nullptr);
    set_class(type_id<foreign_class>(), nullptr);
}

}  // namespace
}  // namespace quelm::python
