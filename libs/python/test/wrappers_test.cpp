// The typed wrappers: exact types take the direct API, subclasses and other
// objects get their methods called by name.

#include <gtest/gtest.h>

#include <stdexcept>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using testing::error_from;
using testing::namespace_with;
using testing::repr;

// A dict, list and str subclass that record which of their methods ran.
dict subclasses() {
    // Each call runs the source in a new dict, so a test starts with an empty `calls`. The
    // overrides never call their base method, which leaves the underlying dict or list unchanged.
    // Several return values have deliberately unusual types, such as 2 or 'yes' from __contains__
    // and 1.5 from count, to show what the wrappers do with them. Odd and Failing are not list
    // subclasses at all.
    return namespace_with(
        "calls = []\n"
        "class D(dict):\n"
        "    def get(self, key, default=None): calls.append(('get', key)); return 'from D'\n"
        "    def __contains__(self, key): return {'two': 2, 'text': 'yes'}.get(key, 0)\n"
        "    def update(self, other): calls.append(('update',))\n"
        "    def keys(self): return 'keys of D'\n"
        "class L(list):\n"
        "    def insert(self, index, x): calls.append(('insert', index, x))\n"
        "    def append(self, x): calls.append(('append', x))\n"
        "    def sort(self, *args, **kwds): calls.append(('sort', args, kwds))\n"
        "class Odd:\n"
        "    def index(self, x): return -1\n"
        "    def count(self, x): return -1\n"
        "class Failing:\n"
        "    def index(self, x): raise ValueError('not here')\n"
        "    def count(self, x): return 'many'\n"
        "kept = ['kept']\n"
        "class S(str):\n"
        "    def split(self, *args): return kept\n"
        "    def count(self, *args): return 1.5\n");
}

TEST(Dict, ExactDictUsesTheDictApi) {
    dict d(eval("{'a': 1}"));
    // A missing key yields None without leaving a Python error behind, which the next line checks.
    EXPECT_TRUE(d.get("missing").is_none());
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(repr(d.get("a")), "1");
    EXPECT_EQ(repr(d.get("missing", 5)), "5");
    // A key that can't be hashed is an error, unlike a key that is merely absent.
    EXPECT_EQ(error_from([&] { d.get(eval("[1]")); }), "TypeError: unhashable type: 'list'");
    d.update(eval("{'b': 2}"));
    EXPECT_EQ(repr(d.keys()), "['a', 'b']");
    EXPECT_EQ(repr(d.values()), "[1, 2]");
    EXPECT_EQ(repr(d.items()), "[('a', 1), ('b', 2)]");
    // Copied while d holds a and b. The changes below must not reach the copy, which is compared
    // again after d is cleared.
    object copied = d.copy();
    EXPECT_NE(copied.ptr(), d.ptr());
    EXPECT_EQ(repr(d.setdefault("c", 3)), "3");
    EXPECT_TRUE(d.setdefault("z").is_none());
    // popitem takes the newest entry, here the z that setdefault just stored with None, so c is
    // still present afterwards.
    EXPECT_EQ(repr(d.popitem()), "('z', None)");
    EXPECT_TRUE(d.has_key("c"));
    d.clear();
    EXPECT_EQ(repr(d), "{}");
    EXPECT_EQ(repr(copied), "{'a': 1, 'b': 2}");
    EXPECT_EQ(repr(dict(eval("[('k', 'v')]"))), "{'k': 'v'}");
    EXPECT_EQ(error_from([] { dict(eval("5")); }), "TypeError: 'int' object is not iterable");
    // The base-class call reports failure as a null pointer with the Python error still set, where
    // the constructor above throws. The error has to be cleared by hand so that it doesn't reach
    // later code.
    EXPECT_EQ(detail::dict_base::call(eval("5")), nullptr);
    PyErr_Clear();
}

TEST(Dict, SubclassMethodsAreCalledByName) {
    dict ns = subclasses();
    // The temporary from eval gives up its own reference at the end of this statement, so
    // Py_NewRef takes another for d to own. Adopting the pointer this way wraps the D object
    // itself.
    dict d(new_reference{Py_NewRef(eval("D(a=1)", ns).ptr())});
    EXPECT_EQ(repr(d.get("a")), "'from D'");
    d.update(eval("{}"));
    // The override returns a string, and the wrapper passes it on as it is instead of insisting on
    // a list.
    EXPECT_EQ(repr(d.keys()), "'keys of D'");
    // Only get and update append to `calls`; keys leaves no entry.
    EXPECT_EQ(repr(ns["calls"]), "[('get', 'a'), ('update',)]");
    // The override's raw result is converted to bool: 2 counts as true, and the 0 returned for
    // 'other' as false. The 'yes' returned for 'text' is a str, which has no such conversion and
    // raises TypeError.
    EXPECT_TRUE(d.has_key("two"));
    EXPECT_FALSE(d.has_key("other"));
    EXPECT_EQ(error_from([&] { d.has_key("text"); }),
              "TypeError: No registered converter was able to produce a C++ rvalue of type bool "
              "from this "
              "Python object of type str");
}

TEST(Dict, Python2IterationMethodsAreLookedUpByName) {
    // Python 3 dicts have no iter methods, so even an exact dict ends in AttributeError when one
    // of them is called.
    dict d(eval("{'a': 1}"));
    EXPECT_EQ(error_from([&] { d.iteritems(); }),
              "AttributeError: 'dict' object has no attribute 'iteritems'");
    EXPECT_EQ(error_from([&] { d.iterkeys(); }),
              "AttributeError: 'dict' object has no attribute 'iterkeys'");
    EXPECT_EQ(error_from([&] { d.itervalues(); }),
              "AttributeError: 'dict' object has no attribute 'itervalues'");
}

TEST(List, ExactListUsesTheListApi) {
    list l(eval("[3, 1, 2]"));
    l.insert(-1, "x");  // before the last element
    EXPECT_EQ(repr(l), "[3, 1, 'x', 2]");
    // The index may also be a Python object; 0 puts the 9 in front.
    l.insert(eval("0"), 9);
    l.append(7);
    EXPECT_EQ(repr(l), "[9, 3, 1, 'x', 2, 7]");
    EXPECT_EQ(l.index("x"), 3);
    EXPECT_EQ(l.count(9), 1);
    // The pops depend on each other: removing index 3 leaves [9, 3, 1, 2, 7], the plain pop takes
    // the 7, and index 0 takes the 9, so sort receives [3, 1, 2].
    EXPECT_EQ(repr(l.pop(3)), "'x'");
    EXPECT_EQ(repr(l.pop()), "7");
    EXPECT_EQ(repr(l.pop(eval("0"))), "9");
    l.sort();
    EXPECT_EQ(repr(l), "[1, 2, 3]");
    // Reversing gives [3, 2, 1], extending adds the 0, and remove(2) deletes the value 2, not the
    // element at index 2.
    l.reverse();
    l.extend(eval("(0,)"));
    l.remove(2);
    EXPECT_EQ(repr(l), "[3, 1, 0]");
    dict keywords;
    keywords["reverse"] = true;
    // The list is already in descending order, so it must stay as it is. If the keyword were
    // dropped, the result would be [0, 1, 3].
    l.sort(*tuple(), **keywords);
    EXPECT_EQ(repr(l), "[3, 1, 0]");
    // Empty argument packs behave like a plain sort().
    l.sort(*tuple(), **dict());
    EXPECT_EQ(repr(l), "[0, 1, 3]");
    EXPECT_EQ(error_from([&] { l.index(5); }), "ValueError: 5 is not in list");
    EXPECT_EQ(error_from([&] { l.insert(eval("'a'"), 1); }), "TypeError: an integer is required");
    EXPECT_EQ(error_from([] { list(eval("None")); }),
              "TypeError: 'NoneType' object is not iterable");
}

TEST(List, SubclassMethodsAreCalledByName) {
    dict ns = subclasses();
    list l(new_reference{Py_NewRef(eval("L([1, 2])", ns).ptr())});
    l.insert(-1, "x");
    l.append(3);
    dict keywords;
    keywords["reverse"] = true;
    // A real list.sort takes no positional arguments, but the override records whatever arrives,
    // which shows that both packs are forwarded unchanged.
    l.sort(*build_tuple(1), **keywords);
    l.sort();
    EXPECT_EQ(repr(ns["calls"]),
              "[('insert', -1, 'x'), ('append', 3), ('sort', (1,), {'reverse': True}), ('sort', "
              "(), {})]");
    // The overrides only record, so the stored elements are untouched. A direct list API call
    // would have changed them.
    EXPECT_EQ(repr(l), "[1, 2]");
}

TEST(List, MinusOneIsAResultAndOnlyAPythonErrorThrows) {
    dict ns = subclasses();
    // The adopted object need not be a list; here only its index and count methods matter.
    list odd(new_reference{Py_NewRef(eval("Odd()", ns).ptr())});
    // Many C API calls return -1 for failure, so the wrapper must also ask whether an error is
    // pending before it throws.
    EXPECT_EQ(odd.index(1), -1);
    EXPECT_EQ(odd.count(1), -1);
    EXPECT_FALSE(PyErr_Occurred());
    list failing(new_reference{Py_NewRef(eval("Failing()", ns).ptr())});
    EXPECT_EQ(error_from([&] { failing.index(1); }), "ValueError: not here");
    // count returns the text 'many' without raising; the error comes from turning that result into
    // an integer.
    EXPECT_EQ(error_from([&] { failing.count(1); }), "TypeError: an integer is required");
}

TEST(Str, ConstructorsCheckLengths) {
    char const text[] = "hello";
    EXPECT_EQ(repr(str()), "''");
    EXPECT_EQ(repr(str(text)), "'hello'");
    // The end pointer is exclusive: offsets 1 and 2 of "hello" give 'el'.
    EXPECT_EQ(repr(str(text + 1, text + 3)), "'el'");
    EXPECT_EQ(repr(str(text + 2, text + 2)), "''");
    // The braces make the second argument a std::size_t, which selects the pointer and length
    // form.
    EXPECT_EQ(repr(str(text, std::size_t{4})), "'hell'");
    EXPECT_EQ(repr(str(eval("[1]"))), "'[1]'");
    EXPECT_EQ(repr(str(12)), "'12'");
    try {
        // A reversed range is refused with a C++ exception, not a Python error, so it is caught
        // here directly and error_from is not used.
        str(text + 3, text + 1);
        ADD_FAILURE() << "end before begin accepted";
    } catch (std::range_error const& e) {
        EXPECT_STREQ(e.what(), "str size > ssize_t_max");
    }
    // One past the largest Py_ssize_t. The length has to be refused before the text is read, since
    // the array holds only six bytes.
    EXPECT_THROW(str(text, std::size_t(PY_SSIZE_T_MAX) + 1), std::range_error);
    EXPECT_FALSE(PyErr_Occurred());
    // rfind with position 0 tests for a prefix, so the rest of Python's message, after the byte
    // value, is left open.
    EXPECT_EQ(error_from([] {
                  str("\xff");
              }).rfind("UnicodeDecodeError: 'utf-8' codec can't decode byte 0xff", 0),
              0u);
}

TEST(Str, MethodsForwardToPython) {
    str s("  Hello World  ");
    EXPECT_EQ(repr(s.strip()), "'Hello World'");
    EXPECT_EQ(repr(s.lstrip()), "'Hello World  '");
    EXPECT_EQ(repr(s.rstrip()), "'  Hello World'");
    EXPECT_EQ(repr(s.upper()), "'  HELLO WORLD  '");
    EXPECT_EQ(repr(s.lower()), "'  hello world  '");
    EXPECT_EQ(repr(s.swapcase()), "'  hELLO wORLD  '");
    str word("ab");
    EXPECT_EQ(repr(word.capitalize()), "'Ab'");
    EXPECT_EQ(repr(word.title()), "'Ab'");
    EXPECT_EQ(repr(word.center(6)), "'  ab  '");
    EXPECT_EQ(repr(word.ljust(4)), "'ab  '");
    EXPECT_EQ(repr(word.rjust(4)), "'  ab'");
    // Tab stops default to every 8 columns: after 'a' in column 0 the tab fills 7 spaces. With a
    // size of 2 it fills one.
    EXPECT_EQ(repr(str("a\tb").expandtabs()), "'a       b'");
    EXPECT_EQ(repr(str("a\tb").expandtabs(2)), "'a b'");
    EXPECT_EQ(repr(str("-").join(eval("['x', 'y']"))), "'x-y'");
    EXPECT_EQ(repr(str("aaa").replace("a", "b")), "'bbb'");
    EXPECT_EQ(repr(str("aaa").replace("a", "b", 2)), "'bba'");
    // The table is keyed by code point, and 97 is 'a'.
    EXPECT_EQ(repr(str("abc").translate(eval("{97: 'z'}"))), "'zbc'");
    // The two bytes are the UTF-8 form of one character, so latin-1 yields a single byte and ascii
    // with "replace" a single question mark.
    EXPECT_EQ(repr(str("\xc3\xa9").encode()), "b'\\xc3\\xa9'");
    EXPECT_EQ(repr(str("\xc3\xa9").encode("latin-1")), "b'\\xe9'");
    EXPECT_EQ(repr(str("\xc3\xa9").encode("ascii", "replace")), "b'?'");
}

TEST(Str, SearchesAndTests) {
    str s("banana");
    struct Case {
        long got;
        long want;
        char const* what;
    };
    // All the searches run while this table is built, so one that throws ends the test before any
    // comparison.
    const Case cases[] = {
        {s.find("na"), 2, "find"},
        {s.find("x"), -1, "find of a missing text"},
        {s.find("a", 2), 3, "find from 2"},
        {s.find("a", 2, 3), -1, "find within [2, 3)"},
        {s.rfind("na"), 4, "rfind"},
        {s.rfind("na", 0, 4), 2, "rfind within [0, 4)"},
        {s.index("n"), 2, "index"},
        {s.rindex("n"), 4, "rindex"},
        {s.rindex("n", 0, 3), 2, "rindex within [0, 3)"},
        {s.index("a", 2, 6), 3, "index within [2, 6)"},
        {s.count("a"), 3, "count"},
        {s.count("a", 2), 2, "count from 2"},
        {s.count("a", 0, 2), 1, "count within [0, 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(s.startswith(""));
    EXPECT_TRUE(s.startswith("ban"));
    EXPECT_FALSE(s.startswith("ban", 1));
    // Bounds are half-open as in Python: [1, 3) of "banana" is "an".
    EXPECT_TRUE(s.startswith("an", 1, 3));
    EXPECT_TRUE(s.endswith("na"));
    EXPECT_TRUE(s.endswith("an", 0, 3));
    EXPECT_FALSE(s.endswith("b", 1));
    EXPECT_TRUE(str("ab1").isalnum());
    EXPECT_FALSE(str("ab1").isalpha());
    EXPECT_TRUE(str("12").isdigit());
    EXPECT_TRUE(str("ab").islower());
    EXPECT_TRUE(str(" \t").isspace());
    EXPECT_TRUE(str("Ab Cd").istitle());
    EXPECT_TRUE(str("AB").isupper());
    // Python's isupper needs at least one cased character, so an empty text gives false.
    EXPECT_FALSE(str("").isupper());
    // index raises for a missing text, where find returned -1 above.
    EXPECT_EQ(error_from([&] { s.index("x"); }), "ValueError: substring not found");
    EXPECT_EQ(error_from([&] { s.find(1); }), "TypeError: must be str, not int");
}

TEST(Str, SplitGivesANewList) {
    EXPECT_EQ(repr(str("a b  c").split()), "['a', 'b', 'c']");
    EXPECT_EQ(repr(str("a,b,c").split(",", 1)), "['a', 'b,c']");
    EXPECT_EQ(repr(str("a,b").split(",")), "['a', 'b']");
    EXPECT_EQ(repr(str("x\ny\n").splitlines()), "['x', 'y']");
    EXPECT_EQ(repr(str("x\ny\n").splitlines(true)), "['x\\n', 'y\\n']");
    dict ns = subclasses();
    str s(new_reference{Py_NewRef(eval("S('p q')", ns).ptr())});
    list parts = s.split();
    // The override returns the shared `kept` list, yet the wrapper hands back a new list with
    // equal contents, so changing the result can't alter the original.
    EXPECT_NE(parts.ptr(), object(ns["kept"]).ptr());
    EXPECT_EQ(repr(parts), "['kept']");
    // The override's 1.5 is refused as a long, not cut to 1.
    EXPECT_EQ(error_from([&] { s.count("p"); }),
              "TypeError: No registered converter was able to produce a C++ rvalue of type long "
              "from this "
              "Python object of type float");
}

TEST(LongObject, MakesInts) {
    EXPECT_EQ(repr(long_object()), "0");
    EXPECT_EQ(repr(long_object(eval("'42'"))), "42");
    // A float is truncated towards zero.
    EXPECT_EQ(repr(long_object(eval("3.9"))), "3");
    // The second argument is the base: 15 * 16 + 15 = 255.
    EXPECT_EQ(repr(long_object("ff", 16)), "255");
    EXPECT_EQ(error_from([] { long_object("z"); }),
              "ValueError: invalid literal for int() with base 10: 'z'");
    // As with dict, the base-class call returns null and leaves the error pending, so the test
    // clears it.
    EXPECT_EQ(detail::long_base::call(eval("'z'"), eval("10")), nullptr);
    PyErr_Clear();
}

TEST(Slice, KeepsItsBounds) {
    slice whole;
    EXPECT_TRUE(whole.start().is_none() && whole.stop().is_none() && whole.step().is_none());
    // unit_none_holder leaves a bound open and appears as None in the slice.
    slice tail(2, unit_none_holder);
    EXPECT_EQ(repr(tail), "slice(2, None, None)");
    slice stepped(unit_none_holder, eval("10"), -1);
    EXPECT_EQ(repr(stepped.stop()), "10");
    EXPECT_EQ(repr(stepped.step()), "-1");
    EXPECT_EQ(repr(getitem(eval("[0, 1, 2, 3]"), tail)), "[2, 3]");
}

TEST(Tuple, MakesTuples) {
    EXPECT_EQ(repr(tuple()), "()");
    EXPECT_EQ(repr(tuple(eval("[1, 2]"))), "(1, 2)");
    // Any iterable will do; a str gives one element per character.
    EXPECT_EQ(repr(tuple(eval("'ab'"))), "('a', 'b')");
    EXPECT_EQ(error_from([] { tuple(eval("1")); }), "TypeError: 'int' object is not iterable");
}

}  // namespace
}  // namespace quelm::python
