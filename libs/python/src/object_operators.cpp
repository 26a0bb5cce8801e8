// The comparison and arithmetic operators of object.

#include <quelm/python/object.hpp>

namespace quelm::python::api {

namespace {

// Maps the C++ operators on object to Python's number and comparison protocols. Each operator
// passes both operands to one C API entry point and wraps the new reference it returns; the
// compound forms also rebind their left operand. Python therefore picks the method to run,
// reflected ones included.
object compare(object const& l, object const& r, int op) {
    return object(new_reference{PyObject_RichCompare(l.ptr(), r.ptr(), op)});
}

// Rebinds `l` to the result of an in-place entry point.
object& rebind(object& l, PyObject* result) {
    // The rebinding is needed because an in-place call may return a different object: a list is
    // usually extended in place, while an int yields a new one.
    l = object(new_reference{result});
    return l;
}

}  // namespace

object operator>(object const& l, object const& r) {
    return compare(l, r, Py_GT);
}
object operator>=(object const& l, object const& r) {
    return compare(l, r, Py_GE);
}
object operator<(object const& l, object const& r) {
    return compare(l, r, Py_LT);
}
object operator<=(object const& l, object const& r) {
    return compare(l, r, Py_LE);
}
// The result is whatever object the comparison returned, not a C++ bool, so a caller still has to
// test its truth.
object operator==(object const& l, object const& r) {
    return compare(l, r, Py_EQ);
}
// Asks Python for != directly instead of negating ==, as a class may define the two separately.
object operator!=(object const& l, object const& r) {
    return compare(l, r, Py_NE);
}

// Each use defines a pair, such as + and +=. The in-place entry points fall back to the plain
// operation when the left type has no in-place method.
#define QUELM_PYTHON_BINARY(op, call, inplace_call)           \
    object operator op(object const& l, object const& r) {    \
        return object(new_reference{call(l.ptr(), r.ptr())}); \
    }                                                         \
    object& operator op##=(object& l, object const& r) {      \
        return rebind(l, inplace_call(l.ptr(), r.ptr()));     \
    }

QUELM_PYTHON_BINARY(+, PyNumber_Add, PyNumber_InPlaceAdd)
QUELM_PYTHON_BINARY(-, PyNumber_Subtract, PyNumber_InPlaceSubtract)
QUELM_PYTHON_BINARY(*, PyNumber_Multiply, PyNumber_InPlaceMultiply)
QUELM_PYTHON_BINARY(/, PyNumber_FloorDivide,
                    PyNumber_InPlaceFloorDivide)  // floor, never true division
QUELM_PYTHON_BINARY(%, PyNumber_Remainder, PyNumber_InPlaceRemainder)
QUELM_PYTHON_BINARY(<<, PyNumber_Lshift, PyNumber_InPlaceLshift)
QUELM_PYTHON_BINARY(>>, PyNumber_Rshift, PyNumber_InPlaceRshift)
QUELM_PYTHON_BINARY(&, PyNumber_And, PyNumber_InPlaceAnd)
QUELM_PYTHON_BINARY(^, PyNumber_Xor, PyNumber_InPlaceXor)
QUELM_PYTHON_BINARY(|, PyNumber_Or, PyNumber_InPlaceOr)
#undef QUELM_PYTHON_BINARY

}  // namespace quelm::python::api
