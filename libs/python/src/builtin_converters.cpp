// The from-Python conversions of the fundamental types, std::complex,
// std::string and std::wstring. Each accepting converter returns the address
// of a slot holding a unary function; construct calls it to get an
// intermediate Python object of a known kind and reads the value from that.

#include <climits>
#include <complex>
#include <limits>
#include <string>
#include <type_traits>

#include <quelm/numeric/conversion_errors.hpp>
#include <quelm/python/converter/from_python.hpp>
#include <quelm/python/converter/registry.hpp>
#include <quelm/python/errors.hpp>

namespace quelm::python::converter {

namespace {

// Gives back a new reference, since intermediate_of puts the result in a handle that releases it;
// the source must survive that release.
PyObject* identity(PyObject* source) {
    return Py_NewRef(source);
}
// The null encoding and error mode mean strict UTF-8. Bytes that are not valid UTF-8 fail here, in
// the construct step, after stage 1 has already accepted the object.
PyObject* decode_utf8(PyObject* source) {
    return PyUnicode_FromEncodedObject(source, nullptr, nullptr);
}

// The convertible field is a void pointer, so stage 1 hands over the address of a variable holding
// the function, not the function itself. These variables have static lifetime and the same shape
// as a type's nb_float slot, so intermediate_of reads both kinds alike.
unaryfunc identity_slot = &identity;
unaryfunc encoder_slot = &PyUnicode_AsUTF8String;
unaryfunc decoder_slot = &decode_utf8;

// The intermediate object made through the slot stage 1 chose.
handle<> intermediate_of(PyObject* source, rvalue_from_python_stage1_data* data) {
    // This must run before store, which overwrites convertible with the address of the finished
    // value.
    unaryfunc function = *static_cast<unaryfunc*>(data->convertible);
    handle<> intermediate(function(source));
    if (!intermediate) throw_error_already_set();
    return intermediate;
}

// V is the decayed argument type and must be the type the converter is registered for, which is
// why callers cast to T first.
template <class T>
void store(rvalue_from_python_stage1_data* data, T&& value) {
    using V = std::decay_t<T>;
    void* storage = storage_for<V>(data);
    // If this constructor throws, convertible still holds the slot address and does not point at a
    // half-built value.
    new (storage) V(std::forward<T>(value));
    data->convertible = storage;
}

// PyLong_Check also accepts int subclasses, bool among them, so True converts to the integer 1.
bool is_int(PyObject* x) {
    return PyLong_Check(x);
}

// Address of the type's float conversion when x is float-like: an int, a
// float or a float subclass whose type converts to float.
void* float_slot(PyObject* x) {
    // The address returned below lies inside the type object itself, so it stays good while the
    // source keeps its type alive.
    PyNumberMethods* number = Py_TYPE(x)->tp_as_number;
    if (!number || !number->nb_float) return nullptr;
    // Having __float__ is not enough: a Decimal has the slot but is neither an int nor a float
    // subclass, and is refused.
    if (is_int(x) || Py_IS_TYPE(x, &PyFloat_Type) || PyType_IsSubtype(Py_TYPE(x), &PyFloat_Type))
        return &number->nb_float;
    return nullptr;
}

// The value of a float intermediate. A float subclass's __float__ may
// return anything; only a float is read.
double float_value(PyObject* intermediate) {
    // The slot is called directly, so the result check that PyNumber_Float would make has to be
    // made here.
    if (!PyFloat_Check(intermediate)) {
        PyErr_Format(PyExc_TypeError, "__float__ returned non-float (type %.200s)",
                     Py_TYPE(intermediate)->tp_name);
        throw_error_already_set();
    }
    return PyFloat_AS_DOUBLE(intermediate);
}

PyTypeObject const* bool_type() {
    return &PyBool_Type;
}
PyTypeObject const* int_type() {
    return &PyLong_Type;
}
PyTypeObject const* float_type() {
    return &PyFloat_Type;
}
PyTypeObject const* complex_type() {
    return &PyComplex_Type;
}
// Serves both string types, although their converters take bytes too.
PyTypeObject const* str_type() {
    return &PyUnicode_Type;
}

// bool

void* bool_convertible(PyObject* x) {
    // The condition groups as (None or int) before the choice. None is accepted and becomes false;
    // a float or a str is refused.
    return x == Py_None || is_int(x) ? &identity_slot : nullptr;
}
void bool_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    // An int subclass may define a __bool__ that raises, which gives -1 here.
    int truth = PyObject_IsTrue(intermediate.get());
    if (truth < 0) throw_error_already_set();
    store(data, truth != 0);
}

// Integers

void* int_convertible(PyObject* x) {
    // Looks at the kind of object and not its size: 10**30 passes for every integer type and fails
    // later in the construct step.
    return is_int(x) ? &identity_slot : nullptr;
}

[[noreturn]] void throw_too_large(char const* c_name) {
    PyErr_Format(PyExc_OverflowError, "Python int too large to convert to C %s", c_name);
    throw_error_already_set();
}

// Reads through the C API function that fits the size of T. Callers pass long, unsigned long or a
// long long type, so the casts to T lose nothing; narrower types are read as long or unsigned long
// and range checked by the caller.
template <class T>
T read_integer(PyObject* x) {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) <= sizeof(long)) {
            long value = PyLong_AsLong(x);
            // -1 is both a real value and the error mark. For the Python int -1 no error is
            // pending and -1 is returned; for 10**30 an OverflowError is pending and is thrown.
            if (value == -1 && PyErr_Occurred()) throw_error_already_set();
            return static_cast<T>(value);
        } else {
            long long value = PyLong_AsLongLong(x);
            if (value == -1 && PyErr_Occurred()) throw_error_already_set();
            return value;
        }
    } else {
        if constexpr (sizeof(T) <= sizeof(unsigned long)) {
            unsigned long value = PyLong_AsUnsignedLong(x);
            // The largest unsigned long is also the error mark, so the pending error decides. A
            // negative int fails here with Python's OverflowError instead of wrapping round.
            if (value == static_cast<unsigned long>(-1) && PyErr_Occurred())
                throw_error_already_set();
            return static_cast<T>(value);
        } else {
            unsigned long long value = PyLong_AsUnsignedLongLong(x);
            if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred())
                throw_error_already_set();
            return value;
        }
    }
}

// Narrow types whose overflow is a native numeric error.
template <class T>
void narrow_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    using wide = std::conditional_t<std::is_signed_v<T>, long, unsigned long>;
    // Two ranges apply in turn. A value beyond long or unsigned long is Python's OverflowError,
    // thrown by read_integer; one that fits there but not in T is a numeric error below.
    wide value = read_integer<wide>(intermediate.get());
    if constexpr (std::is_signed_v<T>) {
        // For signed char, -129 throws negative_overflow and 200 passes this line but throws
        // positive_overflow below. Unsigned types need no lower check, since read_integer has
        // already refused negatives.
        if (value < std::numeric_limits<T>::min()) throw numeric::negative_overflow();
    }
    if (value > std::numeric_limits<T>::max()) throw numeric::positive_overflow();
    store(data, static_cast<T>(value));
}

// int and unsigned int are narrower than the PyLong functions here: a value
// beyond their range is Python's OverflowError, as for the wider types.
template <class T>
void int_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    // Where long has 64 bits, 2147483648 is read without error and then refused by the int check
    // below. Where long has 32 bits, read_integer itself raises the OverflowError.
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>) {
        using wide = std::conditional_t<std::is_signed_v<T>, long, unsigned long>;
        wide value = read_integer<wide>(intermediate.get());
        if constexpr (std::is_signed_v<T>) {
            if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
                throw_too_large("int");
        } else {
            if (value > std::numeric_limits<T>::max()) throw_too_large("unsigned int");
        }
        store(data, static_cast<T>(value));
    } else {
        // The C API function used for these types has exactly the range of T, so no further check
        // is needed.
        store(data, read_integer<T>(intermediate.get()));
    }
}

// Floating types

void* float_convertible(PyObject* x) {
    return float_slot(x);
}
// An int goes through its own float conversion, so 3 gives 3.0, while 10**400 raises OverflowError
// inside intermediate_of.
template <class T>
void float_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    store(data, static_cast<T>(float_value(intermediate.get())));
}

// Real numbers are accepted as well, by the float rule. An object that merely defines __complex__
// is refused.
void* complex_convertible(PyObject* x) {
    if (PyComplex_Check(x)) return &identity_slot;
    return float_slot(x);
}
template <class T>
void complex_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    PyObject* x = intermediate.get();
    // The kind of the intermediate shows which slot stage 1 chose: identity leaves a complex, the
    // float slot gives a float. The int 2 thus becomes 2.0 with imaginary part 0.
    if (PyComplex_Check(x)) {
        // Neither read needs an error check, because x is known to be a complex.
        double imag = PyComplex_ImagAsDouble(x);
        double real = PyComplex_RealAsDouble(x);
        store(data, std::complex<T>(static_cast<T>(real), static_cast<T>(imag)));
    } else {
        store(data, std::complex<T>(static_cast<T>(float_value(x)), T(0)));
    }
}

// Strings: str before bytes.

void* wstring_convertible(PyObject* x) {
    if (PyUnicode_Check(x)) return &identity_slot;
    if (PyBytes_Check(x)) return &decoder_slot;
    return nullptr;
}
void wstring_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    // Passing a size pointer allows embedded nulls: 'a\0b' gives a wstring of length 3.
    Py_ssize_t size = 0;
    wchar_t* text = PyUnicode_AsWideCharString(intermediate.get(), &size);
    if (!text) throw_error_already_set();
    // The buffer belongs to this function, and building the wstring may throw, so both ways out
    // free it.
    try {
        store(data, std::wstring(text, static_cast<std::size_t>(size)));
    } catch (...) {
        PyMem_Free(text);
        throw;
    }
    PyMem_Free(text);
}

void* string_convertible(PyObject* x) {
    // A str with lone surrogates is accepted here and fails when the construct step encodes it,
    // unlike in char_text.
    if (PyUnicode_Check(x)) return &encoder_slot;
    if (PyBytes_Check(x)) return &identity_slot;
    return nullptr;
}
void string_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
    handle<> intermediate = intermediate_of(source, data);
    // The pointer belongs to the intermediate, so the text is copied before the handle goes.
    // Taking the length from the object keeps embedded nulls, and bytes input is copied without
    // checking that it is UTF-8.
    char const* bytes = PyBytes_AsString(intermediate.get());
    if (!bytes) throw_error_already_set();
    store(data, std::string(bytes, static_cast<std::size_t>(PyBytes_Size(intermediate.get()))));
}

// char: the str's own UTF-8 text. A str that has none (lone surrogates) is
// not convertible; stage 1 leaves no error behind.
void* char_text(PyObject* x) {
    if (!PyUnicode_Check(x)) return nullptr;
    char const* text = PyUnicode_AsUTF8(x);
    if (!text) {
        PyErr_Clear();
        return nullptr;
    }
    // This is the value itself, not a slot address. The str caches the text, so the pointer lasts
    // as long as the str, and nobody may write through it.
    return const_cast<char*>(text);
}

// Takes construct before convertible, the reverse of registry::insert; T serves just to form the
// key.
template <class T>
void rvalue(constructor_function construct, convertible_function convertible,
            pytype_function expected) {
    registry::insert(convertible, construct, type_id<T>(), expected);
}

}  // namespace

// The integer types share int_convertible and differ in their construct function, which is where
// range and error kind are settled.
void register_builtin_converters() {
    rvalue<bool>(&bool_construct, &bool_convertible, &bool_type);
    rvalue<signed char>(&narrow_construct<signed char>, &int_convertible, &int_type);
    rvalue<unsigned char>(&narrow_construct<unsigned char>, &int_convertible, &int_type);
    rvalue<short>(&narrow_construct<short>, &int_convertible, &int_type);
    rvalue<unsigned short>(&narrow_construct<unsigned short>, &int_convertible, &int_type);
    rvalue<int>(&int_construct<int>, &int_convertible, &int_type);
    rvalue<unsigned int>(&int_construct<unsigned int>, &int_convertible, &int_type);
    rvalue<long>(&int_construct<long>, &int_convertible, &int_type);
    rvalue<unsigned long>(&int_construct<unsigned long>, &int_convertible, &int_type);
    rvalue<long long>(&int_construct<long long>, &int_convertible, &int_type);
    rvalue<unsigned long long>(&int_construct<unsigned long long>, &int_convertible, &int_type);
    rvalue<float>(&float_construct<float>, &float_convertible, &float_type);
    rvalue<double>(&float_construct<double>, &float_convertible, &float_type);
    rvalue<long double>(&float_construct<long double>, &float_convertible, &float_type);
    rvalue<std::complex<float>>(&complex_construct<float>, &complex_convertible, &complex_type);
    rvalue<std::complex<double>>(&complex_construct<double>, &complex_convertible, &complex_type);
    rvalue<std::complex<long double>>(&complex_construct<long double>, &complex_convertible,
                                      &complex_type);
    rvalue<std::wstring>(&wstring_construct, &wstring_convertible, &str_type);
    rvalue<std::string>(&string_construct, &string_convertible, &str_type);
    // Registered without a construct function, because char_text already returns the final
    // pointer. Plain char is a distinct type from signed char and unsigned char, which convert as
    // integers above.
    registry::insert(&char_text, type_id<char>(), &str_type);
}

}  // namespace quelm::python::converter
