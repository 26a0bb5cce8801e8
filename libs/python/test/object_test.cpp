// The object API: operators, in-place rebinding, attribute, item and slice
// access, proxies, calls, truth and length.

#include <gtest/gtest.h>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using testing::error_from;
using testing::namespace_with;
using testing::repr;

// Checks the native object API against the results Python itself gives. Operands mostly come from
// eval, and results are compared as repr text, by pointer where identity matters, or through
// error_from, which gives the text of the Python error a callable raised. Tables of lambdas drive
// the plain and in-place operators; later tests follow reference counts, proxies for attributes,
// items and slices, calls, truth and length. The tests share no objects, so their order does not
// matter.
TEST(ObjectOperators, ApplyPythonSemantics) {
    struct Case {
        char const* left;
        char const* right;
        object (*apply)(object const&, object const&);
        char const* want;
    };
    // Division here is floor division: -7 / 2 gives -4, and 7.5 / 2 gives 3.0 rather than 3.75.
    // The remainder follows from it: -7 - (-4 * 2) is 1, with the sign of the divisor. Shifting 1
    // by 70 needs more than 64 bits, so it shows that the work is done on Python ints.
    const Case cases[] = {
        {"7", "2", [](object const& l, object const& r) { return l / r; }, "3"},
        {"-7", "2", [](object const& l, object const& r) { return l / r; }, "-4"},
        {"7.5", "2", [](object const& l, object const& r) { return l / r; }, "3.0"},
        {"-7", "2", [](object const& l, object const& r) { return l % r; }, "1"},
        {"'%s-%d'", "('a', 5)", [](object const& l, object const& r) { return l % r; }, "'a-5'"},
        {"3", "4", [](object const& l, object const& r) { return l + r; }, "7"},
        {"[1]", "[2]", [](object const& l, object const& r) { return l + r; }, "[1, 2]"},
        {"3", "4", [](object const& l, object const& r) { return l - r; }, "-1"},
        {"'ab'", "3", [](object const& l, object const& r) { return l * r; }, "'ababab'"},
        {"1", "70", [](object const& l, object const& r) { return l << r; },
         "1180591620717411303424"},
        {"-9", "1", [](object const& l, object const& r) { return l >> r; }, "-5"},
        {"12", "10", [](object const& l, object const& r) { return l & r; }, "8"},
        {"12", "10", [](object const& l, object const& r) { return l ^ r; }, "6"},
        {"12", "10", [](object const& l, object const& r) { return l | r; }, "14"},
        {"{1, 2}", "{2, 3}", [](object const& l, object const& r) { return l | r; }, "{1, 2, 3}"},
        {"1", "2", [](object const& l, object const& r) { return l < r; }, "True"},
        {"2", "2", [](object const& l, object const& r) { return l <= r; }, "True"},
        {"1", "2", [](object const& l, object const& r) { return l > r; }, "False"},
        {"2", "2", [](object const& l, object const& r) { return l >= r; }, "True"},
        {"1", "'1'", [](object const& l, object const& r) { return l == r; }, "False"},
        {"1", "'1'", [](object const& l, object const& r) { return l != r; }, "True"},
    };
    for (const auto& c : cases) {
        object result = c.apply(eval(c.left), eval(c.right));
        EXPECT_EQ(repr(result), c.want) << c.left << " op " << c.right;
    }
}

TEST(ObjectOperators, ComparisonGivesThePythonObject) {
    object result = eval("1") == eval("'x'");
    // Compared by pointer, since == on two objects yields a Python object and not a C++ bool;
    // False is a single object in Python.
    EXPECT_EQ(result.ptr(), Py_False);
    // An element-wise comparison result stays what Python made it.
    dict ns = namespace_with(
        "class Vector:\n"
        "    def __eq__(self, other): return [True, False]\n");
    object vector = eval("Vector()", ns);
    EXPECT_EQ(repr(vector == vector), "[True, False]");
}

TEST(ObjectOperators, FailingOperationThrowsWithTheErrorSet) {
    // This is the wording of floor division on ints; true division would say "division by zero".
    // The quotient is dropped, as only the throw matters.
    EXPECT_EQ(error_from([] { eval("1") / eval("0"); }),
              "ZeroDivisionError: integer division or modulo by zero");
    EXPECT_EQ(error_from([] { eval("1") + eval("'a'"); }),
              "TypeError: unsupported operand type(s) for +: 'int' and 'str'");
    EXPECT_EQ(error_from([] { eval("1") < eval("'a'"); }),
              "TypeError: '<' not supported between instances of 'int' and 'str'");
}

TEST(ObjectOperators, NativeOperandsBecomeObjects) {
    object seven = eval("7");
    EXPECT_EQ(repr(seven / 2), "3");
    // A native value may stand on the left as long as the right side is an object. Without that
    // wrapping, -7 / 2 would be computed by C++ and give -3.
    EXPECT_EQ(repr(-7 / object(eval("2"))), "-4");
    EXPECT_EQ(repr("%s!" % seven), "'7!'");
    EXPECT_EQ(repr(seven == 7), "True");
    EXPECT_EQ(repr(object(2.5) * 2), "5.0");
    // bool and char are integral types in C++, so they must be told apart from the other integers:
    // true becomes True and not 1, 'A' becomes a string and not 65.
    EXPECT_EQ(repr(object(true)), "True");
    EXPECT_EQ(repr(object('A')), "'A'");
    // A null C string becomes None. In the next case the two bytes c3 a9 are UTF-8 for one
    // character, so the resulting string has four characters.
    EXPECT_EQ(repr(object(static_cast<char const*>(nullptr))), "None");
    EXPECT_EQ(repr(object(std::string("caf\xc3\xa9"))), "'caf\xc3\xa9'");
    // The two ends of the 64-bit range: the largest unsigned value and the smallest signed one.
    // The latter is written as a subtraction because its magnitude does not fit a long long
    // literal.
    EXPECT_EQ(repr(object(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(repr(object(-9223372036854775807ll - 1)), "-9223372036854775808");
}

TEST(InPlaceOperators, RebindIntsAndUpdateListsInPlace) {
    object number = eval("1000");
    // Ints are immutable, so += has to rebind number to another object; the old address is kept
    // only for the comparison.
    PyObject* before = number.ptr();
    number += eval("1");
    EXPECT_NE(number.ptr(), before);
    EXPECT_EQ(repr(number), "1001");

    object items = eval("[1]");
    // A list extends itself, so the second handle on it sees the new item and both pointers stay
    // equal.
    object alias = items;
    items += eval("[2]");
    EXPECT_EQ(items.ptr(), alias.ptr());
    EXPECT_EQ(repr(alias), "[1, 2]");

    object q = eval("-7");
    q /= 2;
    EXPECT_EQ(repr(q), "-4");
    struct Case {
        object& (*apply)(object&, object const&);
        char const* want;
    };
    const Case cases[] = {
        {[](object& l, object const& r) -> object& { return l -= r; }, "7"},
        {[](object& l, object const& r) -> object& { return l *= r; }, "30"},
        {[](object& l, object const& r) -> object& { return l %= r; }, "1"},
        {[](object& l, object const& r) -> object& { return l <<= r; }, "80"},
        {[](object& l, object const& r) -> object& { return l >>= r; }, "1"},
        {[](object& l, object const& r) -> object& { return l &= r; }, "2"},
        {[](object& l, object const& r) -> object& { return l ^= r; }, "9"},
        {[](object& l, object const& r) -> object& { return l |= r; }, "11"},
    };
    for (const auto& c : cases) {
        // A fresh 10 for each case, because the operator changes left. With 3 on the right, 10 <<
        // 3 is 80, 10 >> 3 is 1, and 1010 ^ 0011 is 1001, which is 9.
        object left = eval("10");
        EXPECT_EQ(repr(c.apply(left, eval("3"))), c.want);
        // The returned reference was checked above; this shows that the operand itself now holds
        // the result as well.
        EXPECT_EQ(repr(left), c.want);
    }
}

TEST(ObjectLifetime, CopiesAndAssignmentsKeepCountsBalanced) {
    object target = eval("object()");
    Py_ssize_t start = Py_REFCNT(target.ptr());
    {
        object copy = target;
        object other = eval("None");
        // Releases None and takes a reference to target. With the one held by copy, that makes
        // start + 2.
        other = target;
        other = other;  // self-assignment keeps the object alive
        EXPECT_EQ(Py_REFCNT(target.ptr()), start + 2);
    }
    EXPECT_EQ(Py_REFCNT(target.ptr()), start);
    {
        // Py_NewRef makes the reference that adopted takes over, borrowed makes taken add its own,
        // and copying the handle adds a third.
        handle<> adopted(Py_NewRef(target.ptr()));
        handle<> taken(borrowed(target.ptr()));
        handle<> copied = taken;
        EXPECT_EQ(Py_REFCNT(target.ptr()), start + 3);
        // Building an object from a handle adds a fourth reference and leaves the handle with its
        // own, so the handles and the object can be destroyed in any order.
        object from_handle(copied);
        EXPECT_EQ(Py_REFCNT(target.ptr()), start + 4);
        adopted.reset();
        EXPECT_FALSE(adopted);
    }
    EXPECT_EQ(Py_REFCNT(target.ptr()), start);
}

TEST(ObjectLifetime, NullReferencesThrow) {
    // A null reference stands for a Python call that failed, so the error is set by hand first.
    // The exception must carry that same error.
    PyErr_SetString(PyExc_KeyError, "absent");
    EXPECT_EQ(error_from([] { object(new_reference{nullptr}); }), "KeyError: 'absent'");
    PyErr_SetString(PyExc_KeyError, "absent");
    EXPECT_EQ(error_from([] { object(handle<>()); }), "KeyError: 'absent'");
}

TEST(Attributes, GetSetDeleteThroughFunctionsAndProxies) {
    dict ns = namespace_with("class Box:\n    pass\nbox = Box()\n");
    object box = ns["box"];
    setattr(box, "size", eval("3"));
    EXPECT_EQ(repr(getattr(box, "size")), "3");
    // The proxy reads 3, adds 1 and stores 4 back on the box; changing only a temporary would
    // leave the size at 3.
    box.attr("size") += 1;
    EXPECT_EQ(repr(box.attr("size")), "4");
    setattr(box, object("name"), object("b"));
    EXPECT_EQ(repr(getattr(box, object("name"))), "'b'");
    // One attribute is removed through its proxy and the other through delattr. Both are then
    // gone, so deleting or reading them again raises AttributeError.
    box.attr(object("name")).del();
    delattr(box, "size");
    EXPECT_EQ(error_from([&] { delattr(box, "size"); }),
              "AttributeError: 'Box' object has no attribute 'size'");
    EXPECT_EQ(error_from([&] { getattr(box, object("name")); }),
              "AttributeError: 'Box' object has no attribute 'name'");
    // Reading through a const object works too, and the result of one attr can be followed by
    // another.
    object const& read_only = box;
    EXPECT_EQ(repr(read_only.attr("__class__").attr("__name__")), "'Box'");
}

TEST(Attributes, DefaultSwallowsOnlyAttributeError) {
    dict ns = namespace_with(
        "class Hooked:\n"
        "    def __getattr__(self, name):\n"
        "        if name == 'key': raise KeyError(name)\n"
        "        raise AttributeError(name)\n"
        "hooked = Hooked()\n");
    object hooked = ns["hooked"];
    object fallback = eval("'fallback'");
    // Compared by pointer: the very object passed as fallback comes back, for a C string name and
    // for an object name alike.
    EXPECT_EQ(getattr(hooked, "missing", fallback).ptr(), fallback.ptr());
    EXPECT_EQ(getattr(hooked, object("missing"), fallback).ptr(), fallback.ptr());
    // The swallowed AttributeError must also be cleared, or the next Python call would start with
    // a stale error pending.
    EXPECT_FALSE(PyErr_Occurred());
    // A KeyError raised by the hook is a real failure, so it passes through although a fallback
    // was given.
    EXPECT_EQ(error_from([&] { getattr(hooked, "key", fallback); }), "KeyError: 'key'");
    EXPECT_EQ(error_from([&] { getattr(hooked, object("key"), fallback); }), "KeyError: 'key'");
}

TEST(Items, GetSetDeleteThroughFunctionsAndProxies) {
    object table = eval("{'a': 1}");
    EXPECT_EQ(repr(getitem(table, object("a"))), "1");
    // The key is not in the table yet, so forming the proxy must not look it up; only the
    // assignment touches the dict.
    table["b"] = 2;
    // The proxy is read when used as an operand: 2 * 10 stores 20 under 'c'. The next statement
    // reads 1 and writes back 6.
    setitem(table, object("c"), table["b"] * 10);
    table["a"] += 5;
    EXPECT_EQ(repr(table), "{'a': 6, 'b': 2, 'c': 20}");
    table["b"].del();
    delitem(table, object("c"));
    EXPECT_EQ(repr(table), "{'a': 6}");
    // Converting the proxy to an object is what performs the lookup, hence the named variable.
    EXPECT_EQ(error_from([&] { object read = table["zz"]; }), "KeyError: 'zz'");
    EXPECT_EQ(error_from([&] { delitem(table, object("zz")); }), "KeyError: 'zz'");
    object const& read_only = table;
    EXPECT_EQ(repr(read_only["a"]), "6");
}

TEST(Slices, BoundsMayBeOmitted) {
    object items = eval("[0, 1, 2, 3, 4]");
    // An empty handle stands for an omitted bound. Slicing a list copies it even when both bounds
    // are left out, so the pointers differ.
    object whole = getslice(items, handle<>(), handle<>());
    EXPECT_NE(whole.ptr(), items.ptr());
    EXPECT_EQ(repr(whole), "[0, 1, 2, 3, 4]");
    EXPECT_EQ(repr(items.slice(1, 3)), "[1, 2]");
    // unit_none_holder leaves out one bound: up to index 2 gives [0, 1], and from -2 on gives the
    // last two. A Python None passed as a bound does the same.
    EXPECT_EQ(repr(items.slice(unit_none_holder, 2)), "[0, 1]");
    EXPECT_EQ(repr(items.slice(-2, unit_none_holder)), "[3, 4]");
    EXPECT_EQ(repr(items.slice(eval("1"), eval("None"))), "[1, 2, 3, 4]");

    // Assigning to a slice may change the length: indexes 1 to 3 give way to one item, so five
    // items become three.
    items.slice(1, 4) = eval("['x']");
    EXPECT_EQ(repr(items), "[0, 'x', 4]");
    // Start omitted and stop 1 replaces just the leading 0 with two items. The handle takes over
    // the new reference that PyLong_FromLong returns.
    setslice(items, handle<>(), handle<>(PyLong_FromLong(1)), eval("['y', 'z']"));
    EXPECT_EQ(repr(items), "['y', 'z', 'x', 4]");
    // Deletes from index 2 to the end, which leaves the two items put in front; delslice without
    // bounds then empties the list.
    items.slice(2, unit_none_holder).del();
    EXPECT_EQ(repr(items), "['y', 'z']");
    delslice(items, handle<>(), handle<>());
    EXPECT_EQ(repr(items), "[]");
    // The slice proxy has to become an object for the read to take place, so the conversion is
    // written out.
    EXPECT_EQ(error_from([] { object(eval("5").slice(0, 1)); }),
              "TypeError: 'int' object is not subscriptable");
}

TEST(Calls, ConvertArgumentsAndReadProxiesFirst) {
    dict ns = namespace_with(
        "def show(*args): return repr(args)\n"
        "class Greeter:\n"
        "    def greet(self, who, times=1): return ('hi ' + who) * times\n"
        "greeter = Greeter()\n");
    object show = ns["show"];
    // show returns repr(args), and repr here quotes that string once more, which is why the
    // expected texts carry two layers of quotes.
    EXPECT_EQ(repr(show()), "'()'");
    EXPECT_EQ(repr(show(1)), "'(1,)'");
    EXPECT_EQ(repr(show(eval("(1, 2)"))), "'((1, 2),)'");  // a tuple argument is not spread
    EXPECT_EQ(repr(show("a", 2, eval("None"))), "\"('a', 2, None)\"");
    EXPECT_EQ(repr(show(1, 2, 3, 4, 5)), "'(1, 2, 3, 4, 5)'");
    EXPECT_EQ(repr(ns["greeter"].attr("greet")("bo", 2)), "'hi bohi bo'");
    // Callee and argument are both written as expressions on proxies; each is resolved to a real
    // object before show runs, so it receives the string and not a proxy.
    EXPECT_EQ(repr(ns["show"](ns["greeter"].attr("greet")("x"))), "\"('hi x',)\"");
    // The attribute gives a bound method, so self is already supplied and only who is reported as
    // missing.
    EXPECT_EQ(error_from([&] { ns["greeter"].attr("greet")(); }),
              "TypeError: Greeter.greet() missing 1 required positional argument: 'who'");
}

TEST(TruthAndLength, RaisingHooksThrow) {
    dict ns = namespace_with(
        "class Bad:\n"
        "    def __bool__(self): raise ValueError('no truth')\n"
        "    def __len__(self): raise ValueError('no length')\n"
        "bad = Bad()\n");
    EXPECT_TRUE(static_cast<bool>(eval("[0]")));
    EXPECT_FALSE(static_cast<bool>(eval("''")));
    EXPECT_TRUE(!eval("0"));
    EXPECT_EQ(len(eval("'abc'")), 3);
    // Python's truth and length calls report failure as -1. Taken unchecked, that would read as
    // true or as a length, so the pending error has to become an exception.
    EXPECT_EQ(error_from([&] { static_cast<bool>(ns["bad"]); }), "ValueError: no truth");
    EXPECT_EQ(error_from([&] { len(ns["bad"]); }), "ValueError: no length");
    EXPECT_EQ(error_from([] { len(eval("5")); }), "TypeError: object of type 'int' has no len()");
}

TEST(BuildTuple, FillsSlotsInOrder) {
    object first = eval("object()");
    Py_ssize_t start = Py_REFCNT(first.ptr());
    {
        tuple t = build_tuple(first, 2, "three");
        EXPECT_EQ(len(t), 3);
        // PyTuple_GET_ITEM returns a borrowed pointer, so this look at slot 0 does not disturb the
        // count checked below.
        EXPECT_EQ(PyTuple_GET_ITEM(t.ptr(), 0), first.ptr());
        EXPECT_EQ(repr(t.slice(1, unit_none_holder)), "(2, 'three')");
        // The tuple holds exactly one reference to first, and drops it at the end of the block.
        EXPECT_EQ(Py_REFCNT(first.ptr()), start + 1);
    }
    EXPECT_EQ(Py_REFCNT(first.ptr()), start);
    // A failing conversion releases what was stored already.
    EXPECT_EQ(error_from([&] { build_tuple(first, "\xff"); }).rfind("UnicodeDecodeError", 0), 0u);
    // The byte ff cannot occur in UTF-8, so the second slot fails after the first has taken its
    // reference; an unchanged count shows that the half-filled tuple was freed.
    EXPECT_EQ(Py_REFCNT(first.ptr()), start);
}

}  // namespace
}  // namespace quelm::python
