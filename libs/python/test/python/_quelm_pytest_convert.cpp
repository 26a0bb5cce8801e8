// The extension module of the conversion and call tests: one function per
// builtin parameter type, keyword and default arguments, and overloads.

#include <complex>
#include <string>

#include <quelm/python.hpp>

namespace py = quelm::python;
using py::arg;
using py::object;

namespace {

// Takes and returns by value, so a call from Python passes through the conversion to T and the one
// back from T, with nothing done to the value in between.
template <class T>
T same(T x) {
    return x;
}

// Returns the two parts as doubles in a tuple, so only the complex parameter conversion is
// exercised, not a complex result. For long double the cast narrows each part.
template <class T>
py::tuple parts(std::complex<T> z) {
    return py::build_tuple(static_cast<double>(z.real()), static_cast<double>(z.imag()));
}

double extended(long double x) {
    return static_cast<double>(x);
}

// The bytes a std::string parameter received.
object string_bytes(std::string const& s) {
    // The explicit size keeps embedded null bytes, which a length found by scanning for a
    // terminator would cut off.
    return object(
        py::new_reference{PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))});
}

// The code units a std::wstring parameter received.
py::list wide_units(std::wstring const& s) {
    py::list units;
    // The cast to long makes each unit a number in the list, so surrogates and nulls stay visible.
    for (wchar_t c : s) units.append(object(static_cast<long>(c)));
    return units;
}

std::wstring wide_same(std::wstring s) {
    return s;
}

int first_byte(char c) {
    // Without the cast, a byte such as 0xE9 would give -23 where char is signed; with it the
    // result is 233.
    return static_cast<unsigned char>(c);
}

std::string whole_text(char const* s) {
    // The null test comes first because building a std::string from a null pointer is undefined.
    return s ? s : "<null>";
}

py::tuple pair(int a, int b) {
    return py::build_tuple(a, b);
}

py::tuple three(int a, int b, int c) {
    return py::build_tuple(a, b, c);
}

// The three overloads leave their argument unused and return a fixed text, so the result tells
// which one was chosen.
std::string over_int(int) {
    return "int";
}
std::string over_str(std::string const&) {
    return "str";
}
std::string over_float(double) {
    return "float";
}

void nothing() {}

}  // namespace

QUELM_PYTHON_MODULE(_quelm_pytest_convert) {
    py::def("bool_", &same<bool>);
    py::def("schar", &same<signed char>);
    py::def("uchar", &same<unsigned char>);
    py::def("short_", &same<short>);
    py::def("ushort", &same<unsigned short>);
    py::def("int_", &same<int>);
    py::def("uint", &same<unsigned int>);
    py::def("long_", &same<long>);
    py::def("ulong", &same<unsigned long>);
    py::def("llong", &same<long long>);
    py::def("ullong", &same<unsigned long long>);
    py::def("float_", &same<float>);
    py::def("double_", &same<double>);
    py::def("ldouble", &extended);
    py::def("complex_f", &parts<float>);
    py::def("complex_d", &parts<double>);
    py::def("complex_ld", &parts<long double>);
    py::def("string_bytes", &string_bytes);
    py::def("wide_units", &wide_units);
    py::def("wide_same", &wide_same);
    py::def("first_byte", &first_byte);
    py::def("whole_text", &whole_text);
    py::def("nothing", &nothing);

    // Keyword and default arguments.
    py::def("f_default", &pair, arg("b") = 1);
    py::def("f_named", &pair, arg("a"), arg("b"));
    py::def("f_named_default", &pair, arg("a"), arg("b") = 1);
    py::def("f_positional", &pair);
    // With these defaults, a call with a=1 alone gives (1, 2, 3), and one with a=1 and c=5 gives
    // (1, 2, 5).
    py::def("f_three", &three, arg("a"), arg("b") = 2, arg("c") = 3, "Three ints.");

    // Overloads: the newest definition is tried first.
    py::def("over", &over_int);
    py::def("over", &over_str);
    // Defined last, so tried before the other two. Reordering these lines can change the result
    // for an argument that more than one overload accepts.
    py::def("over", &over_float);
}
