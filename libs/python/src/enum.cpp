// Wrapped enumerations: "Quelm.Python.enum", an int whose objects also carry
// a name, and the classes made from it.

#include <quelm/python/object/enum_base.hpp>

#include <cstddef>

#include <structmember.h>

#include <quelm/python/converter/from_python.hpp>
#include <quelm/python/converter/registry.hpp>
#include <quelm/python/errors.hpp>
#include <quelm/python/scope.hpp>

#include "api_checks.hpp"
#include "class_names.hpp"

namespace quelm::python::objects {

namespace {

// Digits an enum value may have: enough for any native long (64 bits in
// 30-bit digits). The name lies after them, so no larger int may be one.
constexpr Py_ssize_t max_enum_digits = 3;

// An int object with a fixed digit area and one pointer behind it. The name is null until
// enum_base::add_value sets it, and stays null for values made by calling the class directly.
struct enum_object {
    PyObject_VAR_HEAD
    digit ob_digit[max_enum_digits];
    // Owned reference, released in enum_tp_dealloc.
    PyObject* enum_value_name;
};

// int's own code reads and writes digits at its own offset, also in enum objects. If the two
// layouts drifted apart, arithmetic, hashing and the inherited constructor would work on the wrong
// bytes.
static_assert(offsetof(enum_object, ob_digit) == offsetof(PyLongObject, ob_digit),
              "an enum value is an int object");

enum_object* as_enum(PyObject* x) {
    return reinterpret_cast<enum_object*>(x);
}

using detail_checks::check;
using detail_checks::or_throw;

// int's constructor, refusing values that do not fit a native long (their
// digits would reach the name slot, and no enumerator has them).
PyObject* enum_tp_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    PyObject* self = PyLong_Type.tp_new(type, args, keywords);
    // A null result already has its error set, and an object of another type has no name slot to
    // look after.
    if (!self || Py_TYPE(self) != type) return self;
    bool fits = Py_ABS(Py_SIZE(self)) <= max_enum_digits;
    // The digit count alone is not enough: three 30-bit digits hold 90 bits, so 2**70 passes the
    // first test and is refused by PyLong_AsLong. A result of -1 is also a legal value, hence the
    // test of the error indicator.
    if (fits) {
        PyLong_AsLong(self);
        fits = !PyErr_Occurred();
    }
    if (!fits) {
        // The deallocator run by Py_DECREF clears this slot, and would take stray digit bits for
        // an object pointer.
        as_enum(self)->enum_value_name = nullptr;  // digits may have been copied over it
        Py_DECREF(self);
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return nullptr;
    }
    return self;
}

// Drops the name before the memory goes. tp_free is taken from the object's actual type, since
// classes made by new_enum_class inherit from this one.
void enum_tp_dealloc(PyObject* self) {
    Py_CLEAR(as_enum(self)->enum_value_name);
    Py_TYPE(self)->tp_free(self);
}

// Gives "module.Class.name" for a named value and "module.Class(7)" for a 7 without a name.
PyObject* enum_tp_repr(PyObject* self) {
    PyObject* module = PyObject_GetAttrString(self, "__module__");
    if (!module) return nullptr;
    // Only heap types have the larger struct with ht_qualname, so the cast pointer is read only
    // after the flag test; a static type falls back to tp_name.
    auto* type = reinterpret_cast<PyHeapTypeObject*>(Py_TYPE(self));
    PyObject* qualname = PyType_HasFeature(Py_TYPE(self), Py_TPFLAGS_HEAPTYPE)
                             ? type->ht_qualname
                             : nullptr;
    handle<> fallback;
    if (!qualname) {
        fallback.reset(PyUnicode_FromString(Py_TYPE(self)->tp_name));
        qualname = fallback.get();
    }
    PyObject* result;
    if (PyObject* name = as_enum(self)->enum_value_name) {
        result = PyUnicode_FromFormat("%S.%S.%S", module, qualname, name);
    } else {
        handle<> digits(PyLong_Type.tp_repr(self));
        result = digits ? PyUnicode_FromFormat("%S.%S(%S)", module, qualname, digits.get())
                        : nullptr;
    }
    Py_DECREF(module);
    return result;
}

// A named value prints as its bare name, an unnamed one as its decimal digits.
PyObject* enum_tp_str(PyObject* self) {
    if (PyObject* name = as_enum(self)->enum_value_name) return Py_NewRef(name);
    return PyLong_Type.tp_repr(self);
}

// T_OBJECT_EX makes reading name on an unnamed value raise AttributeError instead of giving None.
PyMemberDef enum_members[] = {
    {"name", T_OBJECT_EX, offsetof(enum_object, enum_value_name), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyTypeObject enum_type_object = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1;
    type.tp_name = "Quelm.Python.enum";
    // The basic size already includes the digit area, so the name slot exists at the same offset
    // whether a value uses no digits or three.
    type.tp_basicsize = sizeof(enum_object);
    type.tp_itemsize = sizeof(digit);
    type.tp_dealloc = &enum_tp_dealloc;
    type.tp_repr = &enum_tp_repr;
    type.tp_str = &enum_tp_str;
    type.tp_members = enum_members;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_new = &enum_tp_new;
    return type;
}();

// Readies the static type on first use. Its null ob_type serves as the "not ready" mark, so a
// failed PyType_Ready puts the null back and a later call tries again.
PyTypeObject* enum_type() {
    if (!Py_TYPE(reinterpret_cast<PyObject*>(&enum_type_object))) {
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&enum_type_object), &PyType_Type);
        enum_type_object.tp_base = &PyLong_Type;
        if (PyType_Ready(&enum_type_object) < 0) {
            Py_SET_TYPE(reinterpret_cast<PyObject*>(&enum_type_object), nullptr);
            throw_error_already_set();
        }
    }
    return &enum_type_object;
}

// cls.<which>, checked to be a dictionary.
object class_dict(object const& cls, char const* which) {
    // An enumerator called "values" or "names" replaces the class attribute of that name, and the
    // check here then throws TypeError instead of letting an enum value be used as a dictionary.
    object d = getattr(cls, which);
    pytype_check(&PyDict_Type, d.ptr());
    return d;
}

// Builds the class by calling type(name, bases, dict), with the base from enum_type() as its
// single base. The handles release the parts if a step throws.
handle<> new_enum_class(char const* name, char const* doc) {
    PyTypeObject* base = enum_type();
    handle<> d(or_throw(PyDict_New()));
    handle<> no_slots(or_throw(PyTuple_New(0)));
    // Empty slots keep instances without a __dict__, so they hold just the int and its name.
    check(PyDict_SetItemString(d.get(), "__slots__", no_slots.get()));
    handle<> values(or_throw(PyDict_New())), names(or_throw(PyDict_New()));
    // "values" maps each number to its object and "names" each name to its object; add_value fills
    // both, to_python reads the first and export_values the second.
    check(PyDict_SetItemString(d.get(), "values", values.get()));
    check(PyDict_SetItemString(d.get(), "names", names.get()));
    set_names_of_new_class(d.get(), name);
    if (doc) {
        handle<> text(or_throw(PyUnicode_FromString(doc)));
        check(PyDict_SetItemString(d.get(), "__doc__", text.get()));
    }
    handle<> bases(or_throw(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base))));
    return handle<>(or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type),
                                                  "(sOO)", name, bases.get(), d.get())));
}

}  // namespace

enum_base::enum_base(char const* name, converter::to_python_function_t to_python,
                     converter::convertible_function convertible,
                     converter::constructor_function construct, type_info id, char const* doc)
    : object(new_enum_class(name, doc)) {
    // Needs a current scope: None accepts no new attributes, so without one the next line throws.
    PyObject* scope = detail::current_scope ? detail::current_scope : Py_None;
    check(PyObject_SetAttrString(scope, name, ptr()));
    // lookup hands out a const entry, but the class must be recorded in it, so the const is cast
    // away.
    auto& slot = const_cast<converter::registration&>(converter::registry::lookup(id));
    slot.class_object = reinterpret_cast<PyTypeObject*>(ptr());
    converter::registry::insert(to_python, id);
    converter::registry::insert(convertible, construct, id);
}

// Makes one enumerator and files it as a class attribute, under its number and under its name.
// With A = 1 and then B = 1, two objects are made: names keeps both, while values[1] ends up as B,
// which is what to_python(1) then returns.
void enum_base::add_value(char const* name_text, long value) {
    object name(new_reference{or_throw(PyUnicode_FromString(name_text))});
    object number(new_reference{or_throw(PyLong_FromLong(value))});
    // Calling the class goes through enum_tp_new, so x starts without a name.
    object x(new_reference{PyObject_CallOneArg(ptr(), number.ptr())});
    check(PyObject_SetAttr(ptr(), name.ptr(), x.ptr()));
    object values = class_dict(*this, "values");
    check(PyObject_SetItem(values.ptr(), number.ptr(), x.ptr()));
    // The cast below writes at the name slot's offset, which exists only in objects of the enum
    // type.
    if (!PyObject_TypeCheck(x.ptr(), enum_type())) {
        PyErr_Format(PyExc_TypeError, "%s(%ld) did not make an enum value", name_text, value);
        throw_error_already_set();
    }
    Py_XSETREF(as_enum(x.ptr())->enum_value_name, Py_NewRef(name.ptr()));
    object names = class_dict(*this, "names");
    check(PyObject_SetItem(names.ptr(), name.ptr(), x.ptr()));
}

void enum_base::export_values() {
    object names = class_dict(*this, "names");
    // The list holds its own references to the pairs, so code run by setting an attribute cannot
    // disturb the loop by changing the dictionary.
    handle<> items(or_throw(PyDict_Items(names.ptr())));
    PyObject* scope = detail::current_scope ? detail::current_scope : Py_None;
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(items.get()); i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        check(PyObject_SetAttr(scope, PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1)));
    }
}

// Returns a new reference to the registered object for value, so equal native values give the same
// Python object. A value without an enumerator, such as a combination of flags, gets a fresh
// unnamed object on each call; it is not added to values.
PyObject* enum_base::to_python(PyTypeObject* type, long value) {
    // No error is set here, so a null type requires one to be pending already.
    if (!type) throw_error_already_set();
    object cls(borrowed(reinterpret_cast<PyObject*>(type)));
    object values = class_dict(cls, "values");
    object number(new_reference{or_throw(PyLong_FromLong(value))});
    // The result is borrowed, and null means either a missing key or a failed lookup; only the
    // error indicator tells them apart.
    PyObject* found = PyDict_GetItemWithError(values.ptr(), number.ptr());
    if (!found && PyErr_Occurred()) throw_error_already_set();
    if (found && found != Py_None) return Py_NewRef(found);
    return or_throw(PyObject_CallOneArg(cls.ptr(), number.ptr()));
}

}  // namespace quelm::python::objects
