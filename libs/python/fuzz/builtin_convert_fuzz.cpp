// Builtin converters on arbitrary Python values, in an embedded interpreter.
// Input: one byte picking the native type, one byte picking the kind of
// Python value, then the value's bytes. Stage 1 must leave no Python error;
// stage 2 either builds the value or fails with a Python error set (or a
// numeric overflow), never anything else.

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quelm/numeric/conversion_errors.hpp>
#include <quelm/python.hpp>

namespace py = quelm::python;
namespace converter = py::converter;

namespace {

template <class T>
void convert(PyObject* source) {
    converter::registration const& r = converter::registered<T>::converters;
    converter::rvalue_data<T> data(converter::rvalue_from_python_stage1(source, r));
    if (PyErr_Occurred()) std::abort();  // stage 1 has no side effects
    try {
        converter::rvalue_from_python_stage2(source, data.stage1, r);
        if (data.stage1.convertible != data.storage) std::abort();
        if (PyErr_Occurred()) std::abort();
    } catch (py::error_already_set const&) {
        if (!PyErr_Occurred()) std::abort();
        PyErr_Clear();
    } catch (quelm::numeric::bad_numeric_cast const&) {
        if (PyErr_Occurred()) std::abort();
    }
}

void char_text(PyObject* source) {
    void* p = converter::get_lvalue_from_python(source, converter::registered<char>::converters);
    if (PyErr_Occurred()) std::abort();
    if (p && std::strlen(static_cast<char const*>(p)) > static_cast<std::size_t>(1) << 30)
        std::abort();
}

using converter_function = void (*)(PyObject*);
converter_function const converters[] = {
    &convert<bool>,
    &convert<signed char>,
    &convert<unsigned char>,
    &convert<short>,
    &convert<unsigned short>,
    &convert<int>,
    &convert<unsigned int>,
    &convert<long>,
    &convert<unsigned long>,
    &convert<long long>,
    &convert<unsigned long long>,
    &convert<float>,
    &convert<double>,
    &convert<long double>,
    &convert<std::complex<float>>,
    &convert<std::complex<double>>,
    &convert<std::complex<long double>>,
    &convert<std::wstring>,
    &convert<std::string>,
    &char_text,
};

double read_double(std::uint8_t const* data, std::size_t size) {
    double value = 0;
    std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
    return value;
}

// A new reference to a value of the kind `kind` made from the bytes.
PyObject* make_value(std::uint8_t kind, std::uint8_t const* data, std::size_t size) {
    char const* text = reinterpret_cast<char const*>(data);
    auto length = static_cast<Py_ssize_t>(size);
    switch (kind % 9) {
        case 0: return _PyLong_FromByteArray(data, size, 1, 1);  // signed, little-endian
        case 1: return _PyLong_FromByteArray(data, size, 1, 0);  // unsigned
        case 2: return PyFloat_FromDouble(read_double(data, size));
        case 3:
            return PyComplex_FromDoubles(read_double(data, size),
                                         size > 8 ? read_double(data + 8, size - 8) : 0.0);
        case 4: return PyUnicode_DecodeUTF8(text, length, "surrogatepass");
        case 5: return PyUnicode_DecodeLatin1(text, length, nullptr);
        case 6: return PyBytes_FromStringAndSize(text, length);
        case 7: return Py_NewRef(size % 2 ? Py_True : Py_None);
        default: return PyUnicode_DecodeUTF32(text, length & ~Py_ssize_t{3}, nullptr, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;  // visible to the sanitizer
    Py_PreInitialize(&preconfig);
    Py_InitializeEx(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    converter_function convert_to = converters[data[0] % std::size(converters)];
    PyObject* value = make_value(data[1], data + 2, size - 2);
    if (!value) {
        PyErr_Clear();  // bytes that make no value of this kind
        return 0;
    }
    convert_to(value);
    Py_DECREF(value);
    if (PyErr_Occurred()) std::abort();
    return 0;
}
