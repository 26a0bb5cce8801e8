// The converter registry, type ids and the conversion core, through the
// embedded interpreter. The registry is process-wide and only grows, so
// every test registers types of its own.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using converter::registration;
using converter::rvalue_from_python_stage1_data;
namespace registry = converter::registry;
using testing::error_from;
using testing::take_error;

// Each number makes a distinct type with no converters at first. Registrations outlive the test,
// so a new test needs unused numbers, or the chains it checks will hold another test's entries.
template <int N>
struct tag {};

// Converters that accept everything, nothing, or one Python type; each
// records that it ran.
int calls[4];
// Returns the object itself, which is never null, so it counts as accepted. Each index is a
// separate function with its own counter, so tests can tell the converters apart by address and by
// calls.
template <int I>
void* accept_all(PyObject* x) {
    ++calls[I];
    return x;
}
void* accept_none(PyObject*) {
    return nullptr;
}
// These getters name the Python type a converter expects; they are registered beside it and don't
// filter what it accepts.
PyTypeObject const* int_type() {
    return &PyLong_Type;
}
PyTypeObject const* float_type() {
    return &PyFloat_Type;
}

TEST(TypeIds, DemangleNamesAndCachesThem) {
    EXPECT_STREQ(detail::gcc_demangle("i"), "int");
    char const* dict_name = detail::gcc_demangle("N5quelm6python4dictE");
    EXPECT_STREQ(dict_name, "quelm::python::dict");
    // Compares pointers, not text: a repeated name must give the very string that was cached the
    // first time.
    EXPECT_EQ(detail::gcc_demangle("N5quelm6python4dictE"), dict_name);
    // A name the demangler refuses comes back unchanged instead of failing.
    EXPECT_STREQ(detail::gcc_demangle("not a mangled name"), "not a mangled name");
    // Internal-linkage names lose their '*'; ids of one name are equal.
    EXPECT_EQ(type_info("*N5quelm6python4dictE"), type_id<dict>());
    EXPECT_STREQ(type_info("*N5quelm6python4dictE").mangled_name(), "N5quelm6python4dictE");
}

TEST(TypeIds, BuiltinFallbackTable) {
    struct row {
        char const* code;
        char const* name;
    } const rows[] = {{"a", "signed char"},
                      {"b", "bool"},
                      {"g", "__float128"},
                      {"n", "__int128"},
                      {"o", "unsigned __int128"},
                      {"z", "..."},
                      {"y", "unsigned long long"},
                      {"k", nullptr},
                      {"ii", nullptr}};
    // A letter without a builtin type, such as "k", and a code longer than one letter, such as
    // "ii", must both give null.
    for (row const& r : rows) {
        char const* name = detail::builtin_type_name(r.code);
        if (r.name)
            EXPECT_STREQ(name, r.name) << r.code;
        else
            EXPECT_EQ(name, nullptr) << r.code;
    }
}

// Qualifiers follow the type and the reference sign comes last, so a reference to const int reads
// "int const&".
TEST(TypeIds, StreamsReadableAndDecoratedNames) {
    std::ostringstream plain, decorated;
    plain << type_id<unsigned long>();
    decorated << detail::decorated_type_id<int const&>() << "|"
              << detail::decorated_type_id<double volatile>();
    EXPECT_EQ(plain.str(), "unsigned long");
    EXPECT_EQ(decorated.str(), "int const&|double volatile");
}

TEST(Registry, LookupCreatesOnceAndQueryCreatesNothing) {
    // Asked twice because a query that created an entry would still answer null the first time and
    // show itself only the second time.
    EXPECT_EQ(registry::query(type_id<tag<1>>()), nullptr);
    EXPECT_EQ(registry::query(type_id<tag<1>>()), nullptr);
    registration const& first = registry::lookup(type_id<tag<1>>());
    // A type_info built from the bare name must find the same entry, so the address is compared.
    EXPECT_EQ(&registry::lookup(type_info(typeid(tag<1>).name())), &first);
    EXPECT_EQ(registry::query(type_id<tag<1>>()), &first);
    EXPECT_FALSE(first.made_for_shared_ptr);
    // The flag is set only when lookup_shared_ptr creates the entry. The entry for tag<1> already
    // exists and keeps false, while tag<2> is new and gets true.
    EXPECT_FALSE(registry::lookup_shared_ptr(type_id<tag<1>>()).made_for_shared_ptr);
    EXPECT_TRUE(registry::lookup_shared_ptr(type_id<tag<2>>()).made_for_shared_ptr);
}

TEST(Registry, ChainOrderFrontInsertsThenPushBack) {
    type_info type = type_id<tag<3>>();
    // Each insert goes to the front and push_back to the end, so adding 0, 1 and then 2 gives the
    // chain 1, 0, 2.
    registry::insert(&accept_all<0>, nullptr, type, nullptr);
    registry::insert(&accept_all<1>, nullptr, type, nullptr);
    registry::push_back(&accept_all<2>, nullptr, type, nullptr);
    registration const& r = registry::lookup(type);
    auto* node = r.rvalue_converters;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->convertible, &accept_all<1>);
    EXPECT_EQ(node->next->convertible, &accept_all<0>);
    EXPECT_EQ(node->next->next->convertible, &accept_all<2>);
    EXPECT_EQ(node->next->next->next, nullptr);
    // Stage 1 stops at the first that accepts.
    calls[0] = calls[1] = calls[2] = 0;
    // The converter returns its argument, so convertible holds None itself. Only the counter of
    // the first in the chain may move.
    rvalue_from_python_stage1_data data = converter::rvalue_from_python_stage1(Py_None, r);
    EXPECT_EQ(data.convertible, Py_None);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[0] + calls[2], 0);
}

TEST(Registry, LvalueConverterEntersBothChains) {
    type_info type = type_id<tag<4>>();
    registry::insert(&accept_all<3>, type, &int_type);
    registration const& r = registry::lookup(type);
    ASSERT_NE(r.lvalue_converters, nullptr);
    EXPECT_EQ(r.lvalue_converters->convert, &accept_all<3>);
    ASSERT_NE(r.rvalue_converters, nullptr);
    EXPECT_EQ(r.rvalue_converters->convertible, &accept_all<3>);
    // An lvalue converter yields the address of an existing object, so there is nothing to
    // construct and the rvalue entry has no construct function.
    EXPECT_EQ(r.rvalue_converters->construct, nullptr);
    EXPECT_EQ(converter::get_lvalue_from_python(Py_None, r), Py_None);
}

TEST(Registry, ExpectedFromPythonType) {
    // Two converters naming the same Python type still agree on one answer, and one without a
    // getter is ignored.
    registry::insert(&accept_none, nullptr, type_id<tag<5>>(), &int_type);
    registry::insert(&accept_none, nullptr, type_id<tag<5>>(), &int_type);
    registry::insert(&accept_none, nullptr, type_id<tag<5>>(), nullptr);
    EXPECT_EQ(registry::lookup(type_id<tag<5>>()).expected_from_python_type(), &PyLong_Type);

    registry::insert(&accept_none, nullptr, type_id<tag<6>>(), &int_type);
    registry::insert(&accept_none, nullptr, type_id<tag<6>>(), &float_type);
    // The const is cast away so that the test can set class_object by hand. int and float
    // disagree, so no single type is expected; a class object, once set, takes precedence over the
    // converters.
    auto& mixed = const_cast<registration&>(registry::lookup(type_id<tag<6>>()));
    EXPECT_EQ(mixed.expected_from_python_type(), nullptr);
    mixed.class_object = &PyDict_Type;
    EXPECT_EQ(mixed.expected_from_python_type(), &PyDict_Type);
    EXPECT_EQ(mixed.to_python_target_type(), &PyDict_Type);
    // Put back because the entry stays in the registry after the test, and it must not go on
    // claiming dict as its class.
    mixed.class_object = nullptr;
    EXPECT_EQ(registry::lookup(type_id<tag<7>>()).expected_from_python_type(), nullptr);
    EXPECT_EQ(error_from([] { registry::lookup(type_id<tag<7>>()).get_class_object(); }),
              "TypeError: No Python class registered for C++ class quelm::python::(anonymous "
              "namespace)::tag<7>");
}

// Ignores its source, so the number in the result shows which of the two functions ran.
PyObject* make_seven(void const*) {
    return PyLong_FromLong(7);
}
PyObject* make_eight(void const*) {
    return PyLong_FromLong(8);
}
PyTypeObject const* list_type() {
    return &PyList_Type;
}

TEST(Registry, ToPython) {
    type_info type = type_id<tag<8>>();
    EXPECT_EQ(error_from([&] { registry::lookup(type).to_python(nullptr); }),
              "TypeError: No to_python (by-value) converter found for C++ type: "
              "quelm::python::(anonymous namespace)::tag<8>");
    registry::insert(&make_seven, type, &list_type);
    registration const& r = registry::lookup(type);
    int value = 0;
    object seven(new_reference{r.to_python(&value)});
    EXPECT_EQ(testing::repr(seven), "7");
    // A null source gives None without asking the converter, which would have returned 7.
    object none(new_reference{r.to_python(nullptr)});
    EXPECT_TRUE(none.is_none());
    EXPECT_EQ(r.to_python_target_type(), &PyList_Type);

    // A second registration warns and keeps the first; as an error it throws.
    registry::insert(&make_eight, type, nullptr);
    EXPECT_EQ(take_error(), "");
    EXPECT_EQ(r.to_python_function, &make_seven);
    // Turns warnings into exceptions for the whole interpreter, so the filters must be reset below
    // before other tests run.
    exec("import warnings\nwarnings.simplefilter('error')\n", dict());
    EXPECT_EQ(
        error_from([&] { registry::insert(&make_eight, type, nullptr); }),
        "RuntimeWarning: to-Python converter for quelm::python::(anonymous namespace)::tag<8> "
        "already registered; second conversion method ignored.");
    exec("import warnings\nwarnings.resetwarnings()\n", dict());
    EXPECT_EQ(r.to_python_function, &make_seven);
    // The refused registrations passed a null getter; the first one's getter must survive along
    // with its function.
    EXPECT_EQ(r.target_type_getter, &list_type);
}

TEST(ConversionCore, Stage1WithoutConverterThenStage2Raises) {
    registration const& r = registry::lookup(type_id<tag<9>>());
    object text(std::string("x"));
    // Stage 1 only reports that nothing fits, through null fields and with no Python error set.
    // Raising is left to stage 2, which names both the C++ and the Python type.
    rvalue_from_python_stage1_data data = converter::rvalue_from_python_stage1(text.ptr(), r);
    EXPECT_EQ(data.convertible, nullptr);
    EXPECT_EQ(data.construct, nullptr);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    EXPECT_EQ(error_from([&] { converter::rvalue_from_python_stage2(text.ptr(), data, r); }),
              "TypeError: No registered converter was able to produce a C++ rvalue of type "
              "quelm::python::(anonymous namespace)::tag<9> from this Python object of type str");
}

TEST(ConversionCore, ResultFromPythonBuildsTheValue) {
    converter::rvalue_data<int> data;
    // On entry convertible carries the address of the registration, not a stage 1 result; the call
    // finds the converter through it.
    data.stage1.convertible = const_cast<registration*>(&converter::registered<int>::converters);
    object forty_two(42);
    void* p = converter::rvalue_result_from_python(forty_two.ptr(), data.stage1);
    // The int is built in the storage inside data, so the pointer is good only as long as data
    // lives.
    EXPECT_EQ(p, data.storage);
    EXPECT_EQ(*static_cast<int*>(p), 42);
}

// A converts from whatever converts to B, B from whatever converts to A.
void* a_from_b(PyObject* x) {
    return converter::implicit_rvalue_convertible_from_python(x,
                                                              registry::lookup(type_id<tag<11>>()))
               ? x
               : nullptr;
}
void* b_from_a(PyObject* x) {
    return converter::implicit_rvalue_convertible_from_python(x,
                                                              registry::lookup(type_id<tag<10>>()))
               ? x
               : nullptr;
}

TEST(ConversionCore, ImplicitConversionCycleTerminates) {
    registry::insert(&a_from_b, nullptr, type_id<tag<10>>(), nullptr);
    registry::insert(&b_from_a, nullptr, type_id<tag<11>>(), nullptr);
    registration const& a = registry::lookup(type_id<tag<10>>());
    // Asking A asks B, which asks A again. The second visit to A must answer no, or the search
    // would recurse without end.
    EXPECT_FALSE(converter::implicit_rvalue_convertible_from_python(Py_None, a));
    EXPECT_EQ(converter::rvalue_from_python_stage1(Py_None, a).convertible, nullptr);
    // B also converts from anything that converts to int; A then takes an int
    // through B.
    registry::push_back(
        +[](PyObject* x) -> void* {
            return converter::implicit_rvalue_convertible_from_python(
                       x, converter::registered<int>::converters)
                       ? x
                       : nullptr;
        },
        nullptr, type_id<tag<11>>(), nullptr);
    object one(1);
    // A asks B. B's first converter leads back to A and is refused, then the one just added
    // accepts the int. This also shows that the earlier refusals left no mark that blocks a new
    // search.
    EXPECT_TRUE(converter::implicit_rvalue_convertible_from_python(one.ptr(), a));
    EXPECT_FALSE(converter::implicit_rvalue_convertible_from_python(Py_None, a));
}

TEST(ConversionCore, ResultsOfPythonCalls) {
    registration const& chars = converter::registered<char>::converters;
    // These calls consume the reference they are given, so a new one is made for each. None is a
    // valid null pointer but can't become a reference, so the next check expects an error.
    EXPECT_EQ(converter::pointer_result_from_python(Py_NewRef(Py_None), chars), nullptr);
    EXPECT_EQ(
        error_from([&] { converter::reference_result_from_python(Py_NewRef(Py_None), chars); }),
        "TypeError: No registered converter was able to extract a C++ reference to type "
        "char from this Python object of type NoneType");
    // A fresh object whose only reference is the result would take the
    // native object with it.
    EXPECT_EQ(error_from([&] {
                  converter::reference_result_from_python(PyUnicode_FromString("fresh text"),
                                                          chars);
              }),
              "ReferenceError: Attempt to return dangling reference to object of type: char");
    // The variable holds a second reference, so the text outlives the call and its address may be
    // returned. The count of 1 afterwards shows that the passed reference was released.
    object kept(std::string("kept"));
    void* p = converter::pointer_result_from_python(Py_NewRef(kept.ptr()), chars);
    EXPECT_STREQ(static_cast<char const*>(p), "kept");
    EXPECT_EQ(Py_REFCNT(kept.ptr()), 1);
    EXPECT_EQ(error_from([] { converter::void_result_from_python(nullptr); }),
              "");  // thrown, with the failed call's error (none here) left as it was
}

TEST(ConversionCore, TypeCheckAndFixedToPython) {
    tuple t;
    EXPECT_EQ(error_from([&] { pytype_check(&PyList_Type, t.ptr()); }),
              "TypeError: Expecting an object of type list; got an object of type tuple instead");
    EXPECT_EQ(pytype_check(&PyTuple_Type, t.ptr()), t.ptr());
    // The cast selects the char const* overload; a bare nullptr has no such type. A null text
    // becomes None.
    object none(new_reference{converter::do_return_to_python(static_cast<char const*>(nullptr))});
    EXPECT_TRUE(none.is_none());
    object letter(new_reference{converter::do_return_to_python('A')});
    EXPECT_EQ(testing::repr(letter), "'A'");
    // The byte 0xff can't occur in UTF-8, so a one-character str can't be made from it. The
    // failure comes back as null with the Python error set.
    EXPECT_EQ(converter::do_return_to_python('\xff'), nullptr);
    EXPECT_EQ(take_error().rfind("UnicodeDecodeError", 0), 0u);
}

TEST(ConversionCore, SharedPtrDeleterKeepsTheOwnerAlive) {
    object owner(std::string("owner"));
    Py_ssize_t before = Py_REFCNT(owner.ptr());
    {
        converter::shared_ptr_deleter deleter{handle<>(borrowed(owner.ptr()))};
        EXPECT_EQ(Py_REFCNT(owner.ptr()), before + 1);
        // Calling the deleter gives up the owner reference at once, even for a null pointer. The
        // check after the block shows that destroying the deleter doesn't release it a second
        // time.
        deleter(nullptr);
        EXPECT_EQ(Py_REFCNT(owner.ptr()), before);
    }
    EXPECT_EQ(Py_REFCNT(owner.ptr()), before);
}

TEST(BuiltinConverters, UserConvertersComeBeforeOrAfterThem) {
    registration const& ints = converter::registered<int>::converters;
    converter::rvalue_converter_node const* builtin = ints.rvalue_converters;
    // Added at the end, so the head of the chain is still the builtin converter, while insert
    // below puts its converter in front of it.
    registry::push_back(&accept_all<0>, nullptr, type_id<int>(), nullptr);
    EXPECT_EQ(ints.rvalue_converters, builtin);
    // From here on int accepts every object for the rest of the process. Tests that need int to
    // refuse something, as the cycle test does with None, must run before this one.
    registry::insert(&accept_all<1>, nullptr, type_id<int>(), nullptr);
    EXPECT_EQ(ints.rvalue_converters->convertible, &accept_all<1>);
    EXPECT_EQ(ints.rvalue_converters->next, builtin);
    // Both user converters were registered without a getter, so the expected type still comes from
    // the builtin one.
    EXPECT_EQ(ints.expected_from_python_type(), &PyLong_Type);
}

}  // namespace
}  // namespace quelm::python
