// The str wrapper.

#include <quelm/python/str.hpp>

#include <stdexcept>
#include <utility>

#include "builtin_extract.hpp"
#include "call_by_name.hpp"

namespace quelm::python::detail {

namespace {

// The length counts bytes, not characters, and the bytes must be valid UTF-8. Otherwise the result
// is null with the Python error set.
PyObject* checked_text(char const* s, Py_ssize_t length) {
    return PyUnicode_FromStringAndSize(s, length);
}

[[noreturn]] void throw_too_long() {
    throw std::range_error("str size > ssize_t_max");
}

// The int result of find, index and the like: -1 is a valid answer; the
// result is released before the error indicator is read.
long long_result(object result) {
    // PyLong_AsLong gives -1 both for a real -1 and for a failure, so the value alone decides
    // nothing. A find without a match returns -1 with no error set and passes through; an int too
    // large for long sets OverflowError and throws.
    long value = PyLong_AsLong(result.ptr());
    result = object();
    if (PyErr_Occurred()) throw_error_already_set();
    return value;
}

// Python's bool is a kind of int, so True reads as 1 and False as 0, and a failure throws in
// long_result.
bool bool_result(object result) {
    return long_result(std::move(result)) != 0;
}

list new_list(object const& result) {
    return list(new_reference{list_base::call(result)});
}

}  // namespace

str_base::str_base() : object(new_reference{PyUnicode_FromString("")}) {}

str_base::str_base(char const* s) : object(new_reference{PyUnicode_FromString(s)}) {}

// The range is checked before the subtraction is used as a length. The comma expression throws and
// only lends the branch a pointer type. Equal pointers give length 0 and so an empty str.
str_base::str_base(char const* begin, char const* end)
    : object(new_reference{end < begin ? (throw_too_long(), nullptr)
                                       : checked_text(begin, end - begin)}) {}

// The check must come before the cast: a length above PY_SSIZE_T_MAX would not fit the signed type
// and could turn negative.
str_base::str_base(char const* s, std::size_t length)
    : object(new_reference{length > static_cast<std::size_t>(PY_SSIZE_T_MAX)
                               ? (throw_too_long(), nullptr)
                               : checked_text(s, static_cast<Py_ssize_t>(length))}) {}

str_base::str_base(object const& x) : object(new_reference{call(x)}) {}

PyObject* str_base::call(object const& x) {
    // The parentheses in the format make x the single argument. With a bare "O" a tuple would be
    // spread into the argument list, so (1, 2) would call str(1, 2) instead of str((1, 2)).
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyUnicode_Type), "(O)", x.ptr());
}

// Methods called through PyObject_CallMethod, giving the result object.
#define QUELM_PYTHON_STR_METHOD0(name)    \
    object str_base::name() const {       \
        return call_method(*this, #name); \
    }
#define QUELM_PYTHON_STR_METHOD1(name, a)          \
    object str_base::name(object const& a) const { \
        return call_method(*this, #name, a);       \
    }
#define QUELM_PYTHON_STR_METHOD2(name, a, b)                        \
    object str_base::name(object const& a, object const& b) const { \
        return call_method(*this, #name, a, b);                     \
    }

// Each row defines one member that calls the Python method of the same name. A name listed twice
// gives overloads told apart by their argument count. The center, ljust and rjust rows pass only a
// width, so Python pads with spaces.
QUELM_PYTHON_STR_METHOD0(capitalize)
QUELM_PYTHON_STR_METHOD0(lower)
QUELM_PYTHON_STR_METHOD0(lstrip)
QUELM_PYTHON_STR_METHOD0(rstrip)
QUELM_PYTHON_STR_METHOD0(strip)
QUELM_PYTHON_STR_METHOD0(swapcase)
QUELM_PYTHON_STR_METHOD0(title)
QUELM_PYTHON_STR_METHOD0(upper)
QUELM_PYTHON_STR_METHOD1(center, width)
QUELM_PYTHON_STR_METHOD1(ljust, width)
QUELM_PYTHON_STR_METHOD1(rjust, width)
QUELM_PYTHON_STR_METHOD0(expandtabs)
QUELM_PYTHON_STR_METHOD1(expandtabs, tabsize)
QUELM_PYTHON_STR_METHOD1(join, sequence)
QUELM_PYTHON_STR_METHOD2(replace, old, replacement)
QUELM_PYTHON_STR_METHOD1(translate, table)
QUELM_PYTHON_STR_METHOD2(translate, table, deletechars)

object str_base::replace(object const& old, object const& replacement, object const& count) const {
    // Written out because the macros stop at two arguments. The count limits how many matches are
    // replaced, from the left.
    return call_method(*this, "replace", old, replacement, count);
}

#undef QUELM_PYTHON_STR_METHOD0
#undef QUELM_PYTHON_STR_METHOD1
#undef QUELM_PYTHON_STR_METHOD2

// Python's encode gives a bytes object, not a str, hence the plain object result. Without
// arguments Python encodes as UTF-8 and raises on text it can't encode.
object str_base::encode() const {
    return call_attr(*this, "encode");
}
object str_base::encode(object const& encoding) const {
    return call_attr(*this, "encode", encoding);
}
object str_base::encode(object const& encoding, object const& errors) const {
    return call_attr(*this, "encode", encoding, errors);
}

// Methods called through the attribute with one to three arguments, the
// result read by `read`.
#define QUELM_PYTHON_STR_SEARCH(result, name, read)                                  \
    result str_base::name(object const& a) const {                                   \
        return read(call_attr(*this, #name, a));                                     \
    }                                                                                \
    result str_base::name(object const& a, object const& b) const {                  \
        return read(call_attr(*this, #name, a, b));                                  \
    }                                                                                \
    result str_base::name(object const& a, object const& b, object const& c) const { \
        return read(call_attr(*this, #name, a, b, c));                               \
    }

namespace {
// Adapts rvalue_long, which takes a raw pointer. The temporary result of the call lives until the
// whole return expression is done, so the pointer stays valid while it is read.
long count_result(object const& result) {
    return rvalue_long(result.ptr());
}
}  // namespace

// Each row gives three overloads. The second and third arguments are the optional start and end
// bounds, passed on by position. For missing text Python's find and rfind answer -1, while index
// and rindex raise ValueError.
QUELM_PYTHON_STR_SEARCH(long, count, count_result)
QUELM_PYTHON_STR_SEARCH(long, find, long_result)
QUELM_PYTHON_STR_SEARCH(long, rfind, long_result)
QUELM_PYTHON_STR_SEARCH(long, index, long_result)
QUELM_PYTHON_STR_SEARCH(long, rindex, long_result)
QUELM_PYTHON_STR_SEARCH(bool, startswith, bool_result)
QUELM_PYTHON_STR_SEARCH(bool, endswith, bool_result)
#undef QUELM_PYTHON_STR_SEARCH

#define QUELM_PYTHON_STR_TEST(name)                  \
    bool str_base::name() const {                    \
        return bool_result(call_attr(*this, #name)); \
    }
QUELM_PYTHON_STR_TEST(isalnum)
QUELM_PYTHON_STR_TEST(isalpha)
QUELM_PYTHON_STR_TEST(isdigit)
QUELM_PYTHON_STR_TEST(islower)
QUELM_PYTHON_STR_TEST(isspace)
QUELM_PYTHON_STR_TEST(istitle)
QUELM_PYTHON_STR_TEST(isupper)
#undef QUELM_PYTHON_STR_TEST

list str_base::split() const {
    return new_list(call_attr(*this, "split"));
}
list str_base::split(object const& sep) const {
    return new_list(call_attr(*this, "split", sep));
}
// The maxsplit argument counts cuts, not pieces: "a,b,c" split at "," with 1 gives "a" and "b,c".
list str_base::split(object const& sep, object const& maxsplit) const {
    return new_list(call_attr(*this, "split", sep, maxsplit));
}
list str_base::splitlines() const {
    return new_list(call_attr(*this, "splitlines"));
}
// With a true keepends each line keeps its line break: "a\nb" gives "a\n" and "b".
list str_base::splitlines(object const& keepends) const {
    return new_list(call_attr(*this, "splitlines", keepends));
}

}  // namespace quelm::python::detail
