// The Python type "Quelm.Python.function": call, bind as a method, and the
// name, module, class and doc attributes.

#include "function_type.hpp"

#include <quelm/python/errors.hpp>

namespace quelm::python::objects {

namespace {

// Connects function objects to the interpreter through one static type object. function_type
// readies that type on first use; its slots and getters then receive a plain PyObject and reach
// the function through this cast, which holds only for objects of that type. Calls and docstring
// reads run inside handle_exception, because a C++ exception must not pass through the
// interpreter's C code.
function* self_of(PyObject* x) {
    return static_cast<function*>(x);
}

// Function objects come from the native allocator and go back to it.
void function_tp_dealloc(PyObject* self) {
    delete self_of(self);
}

// The call's operands and result, reached through one pointer so that the
// body fits the small buffer of function_n and calls allocate nothing.
struct bind_return {
    PyObject* result;
    function const* f;
    PyObject* args;
    PyObject* keywords;
};

// If the call throws, the assignment is skipped and call.result stays null, which the interpreter
// takes as failure.
PyObject* function_tp_call(PyObject* self, PyObject* args, PyObject* keywords) {
    bind_return call{nullptr, self_of(self), args, keywords};
    bind_return* frame = &call;
    handle_exception([frame] { frame->result = frame->f->call(frame->args, frame->keywords); });
    return call.result;
}

// Access through an instance gives a bound method that passes the instance as first argument.
// Access through the class gives the function itself.
PyObject* function_tp_descr_get(PyObject* self, PyObject* instance, PyObject*) {
    if (instance && instance != Py_None) return PyMethod_New(self, instance);
    return Py_NewRef(self);
}

PyObject* function_name_getter(PyObject* self, void*) {
    PyObject* name = self_of(self)->name;
    if (name == Py_None) return PyUnicode_InternFromString("<unnamed Quelm.Python function>");
    return Py_NewRef(name);
}

PyObject* function_module_getter(PyObject* self, void*) {
    PyObject* module = self_of(self)->module_name;
    if (module == Py_None) {
        PyErr_SetString(PyExc_AttributeError, "Quelm.Python function __module__ unknown.");
        return nullptr;
    }
    return Py_NewRef(module);
}

// isinstance also consults __class__, so these objects pass for builtin functions in Python code,
// while Py_TYPE still gives the real type.
PyObject* function_class_getter(PyObject*, void*) {
    return Py_NewRef(reinterpret_cast<PyObject*>(&PyCFunction_Type));
}

PyObject* function_doc_getter(PyObject* self, void*) {
    PyObject* result = nullptr;
    handle_exception([&] {
        list lines = docstring_signature_lines(self_of(self));
        if (PyList_GET_SIZE(lines.ptr()) == 0) {
            result = Py_NewRef(Py_None);
            return;
        }
        // The lines come newest definition first, so reversing them shows the overloads in the
        // order they were defined.
        if (PyList_Reverse(lines.ptr()) < 0) throw_error_already_set();
        handle<> newline(PyUnicode_FromString("\n"));
        if (!newline) throw_error_already_set();
        result = PyUnicode_Join(newline.get(), lines.ptr());
    });
    return result;
}

int function_doc_setter(PyObject* self, PyObject* value, void*) {
    // Deleting __doc__ arrives as a null value and is stored as None, which keeps doc from being
    // null.
    Py_SETREF(self_of(self)->doc, Py_NewRef(value ? value : Py_None));
    return 0;
}

PyGetSetDef function_getset[] = {
    {"__name__", &function_name_getter, nullptr, nullptr, nullptr},
    {"func_name", &function_name_getter, nullptr, nullptr, nullptr},
    {"__module__", &function_module_getter, nullptr, nullptr, nullptr},
    {"func_module", &function_module_getter, nullptr, nullptr, nullptr},
    {"__class__", &function_class_getter, nullptr, nullptr, nullptr},
    {"__doc__", &function_doc_getter, &function_doc_setter, nullptr, nullptr},
    {"func_doc", &function_doc_getter, &function_doc_setter, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject function_type_object = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1;  // static: never freed
    type.tp_name = "Quelm.Python.function";
    type.tp_basicsize = sizeof(function);
    type.tp_itemsize = 0;
    type.tp_dealloc = &function_tp_dealloc;
    type.tp_call = &function_tp_call;
    type.tp_descr_get = &function_tp_descr_get;
    type.tp_getset = function_getset;
    // Without Py_TPFLAGS_BASETYPE, Python code cannot derive from this type, so the exact type
    // test in function.cpp is enough.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    return type;
}();

}  // namespace

PyTypeObject* function_type() {
    // The type object's own type pointer serves as the flag: it is null until the first call sets
    // it, which puts PyType_Ready off until a function is needed.
    if (!Py_IS_TYPE(reinterpret_cast<PyObject*>(&function_type_object), &PyType_Type)) {
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&function_type_object), &PyType_Type);
        PyType_Ready(&function_type_object);
    }
    return &function_type_object;
}

}  // namespace quelm::python::objects
