// Wrapped classes: the metatype, the instance base and its storage rules,
// static properties, holder lookup and the class builder.

#include <quelm/python/object/class.hpp>

#include <cstring>
#include <new>

#include <structmember.h>

#include <quelm/python/converter/registry.hpp>
#include <quelm/python/errors.hpp>
#include <quelm/python/object/instance.hpp>
#include <quelm/python/scope.hpp>

#include "api_checks.hpp"
#include "class_names.hpp"
#include "life_support.hpp"
#include "pickle.hpp"

namespace quelm::python::objects {

namespace {

using raw_instance = instance<>;

// An unchecked cast: the caller must know that self derives from the instance base, as
// find_instance_impl tests before using it.
raw_instance* as_instance(PyObject* self) {
    return reinterpret_cast<raw_instance*>(self);
}

using detail_checks::check;
using detail_checks::or_throw;

// The largest inline storage an instance is given: a class dictionary is
// writable from Python, and a huge `__instance_size__` would make every
// instance allocate that much.
constexpr Py_ssize_t max_instance_size = Py_ssize_t{1} << 20;

// Quelm.Python.StaticProperty

// A property object: the base's own methods (its deallocation, its
// __set_name__, getter() and the like) run on these objects too, so the
// fields lie where the interpreter's property keeps them, its name slot
// included.
struct static_property {
    PyObject_HEAD
    PyObject* fget;
    PyObject* fset;
    PyObject* fdel;
    PyObject* doc;
    PyObject* property_name;
    int doc_from_getter;
};

// Replaces the base's own initialiser. It may run again on a live object, so each field is swapped
// with its old reference released, and an argument left out clears its field.
int static_property_tp_init(PyObject* self, PyObject* args, PyObject* keywords) {
    auto* p = reinterpret_cast<static_property*>(self);
    PyObject *fget = nullptr, *fset = nullptr, *fdel = nullptr, *doc = nullptr;
    static char const* names[] = {"fget", "fset", "fdel", "doc", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|OOOO:property", const_cast<char**>(names),
                                     &fget, &fset, &fdel, &doc))
        return -1;
    // None counts as absent for the three functions, so the null tests in get and set cover both
    // cases. The doc is stored as given, None included.
    auto keep = [](PyObject* x) { return x == Py_None ? nullptr : Py_XNewRef(x); };
    Py_XSETREF(p->fget, keep(fget));
    Py_XSETREF(p->fset, keep(fset));
    Py_XSETREF(p->fdel, keep(fdel));
    Py_XSETREF(p->doc, Py_XNewRef(doc));
    p->doc_from_getter = 0;
    return 0;
}

// The instance and class arguments are ignored and the getter is called with no arguments, so
// reading through the class or through an instance gives the same result.
PyObject* static_property_tp_descr_get(PyObject* self, PyObject*, PyObject*) {
    auto* p = reinterpret_cast<static_property*>(self);
    if (!p->fget) {
        PyErr_SetString(PyExc_AttributeError, "unreadable attribute");
        return nullptr;
    }
    return PyObject_CallNoArgs(p->fget);
}

// A null value means deletion, as the interpreter's descriptor protocol has it. The setter
// receives the value alone, and what it returns is dropped.
int static_property_tp_descr_set(PyObject* self, PyObject*, PyObject* value) {
    auto* p = reinterpret_cast<static_property*>(self);
    PyObject* result;
    if (value) {
        if (!p->fset) {
            PyErr_SetString(PyExc_AttributeError, "can't set attribute");
            return -1;
        }
        result = PyObject_CallOneArg(p->fset, value);
    } else {
        if (!p->fdel) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            return -1;
        }
        result = PyObject_CallNoArgs(p->fdel);
    }
    if (!result) return -1;
    Py_DECREF(result);
    return 0;
}

// The type pointer is left null, which static_data takes to mean not yet readied. The base is set
// there too, and readying the type inherits deallocation and collector support from property.
PyTypeObject static_data_object = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1;
    type.tp_name = "Quelm.Python.StaticProperty";
    type.tp_basicsize = sizeof(static_property);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_descr_get = &static_property_tp_descr_get;
    type.tp_descr_set = &static_property_tp_descr_set;
    type.tp_init = &static_property_tp_init;
    return type;
}();

// Quelm.Python.class

int class_tp_setattro(PyObject* cls, PyObject* name, PyObject* value) {
    // Without this, assigning to a static property on the class would replace the property object
    // in the class dictionary. The lookup covers base classes too and returns a borrowed
    // reference. A null value passes through as a deletion.
    PyObject* found = _PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls), name);
    if (found && PyObject_TypeCheck(found, static_data()))
        return Py_TYPE(found)->tp_descr_set(found, cls, value);
    return PyType_Type.tp_setattro(cls, name, value);
}

// Statically allocated types such as the instance base have this metatype too, but no collector
// header in front of them; reporting them as collectable would make the collector read memory that
// is not theirs.
int class_tp_is_gc(PyObject* cls) {
    return PyType_HasFeature(reinterpret_cast<PyTypeObject*>(cls), Py_TPFLAGS_HEAPTYPE) ? 1 : 0;
}

// The base and the basic size are missing here and are filled in by class_metatype on first use,
// along with the type pointer.
PyTypeObject class_metatype_object = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1;
    type.tp_name = "Quelm.Python.class";
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_setattro = &class_tp_setattro;
    type.tp_is_gc = &class_tp_is_gc;
    return type;
}();

// Quelm.Python.instance

PyObject* instance_tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    Py_ssize_t inline_size = 0;
    // Looks in the type's own dictionary and not in its bases. A Python subclass of a wrapped
    // class therefore gets no inline bytes unless it defines the size itself, and larger holders
    // go to the heap.
    if (PyObject* size = type->tp_dict ? PyDict_GetItemString(type->tp_dict, "__instance_size__")
                                       : nullptr;
        size && PyLong_Check(size)) {
        // An int too large for Py_ssize_t gives -1 with an error set. The range test turns that
        // into 0 and the PyErr_Clear below drops the error, so a bad size costs the inline storage
        // but not the instance.
        inline_size = PyLong_AsSsize_t(size);
        if (inline_size < 0 || inline_size > max_instance_size) inline_size = 0;
    }
    PyErr_Clear();
    PyObject* self = type->tp_alloc(type, inline_size);
    if (!self) return nullptr;
    // The size field doubles as the state of the inline storage. Negative means free, its
    // magnitude being the bytes from the start of the object to the end of the storage: with an
    // offset of 48 and 32 inline bytes it is -80. Once a holder moves in, allocate makes it that
    // holder's positive offset.
    Py_SET_SIZE(as_instance(self),
                -static_cast<Py_ssize_t>(inline_storage_offset + static_cast<std::size_t>(inline_size)));
    return self;
}

void instance_tp_dealloc(PyObject* self) {
    raw_instance* x = as_instance(self);
    // Must come first, so that a collection started by a destructor below does not traverse an
    // object being torn down.
    PyObject_GC_UnTrack(self);
    for (instance_holder* p = x->holder_list; p;) {
        // Read before the holder is destroyed, because the link lives inside it.
        instance_holder* next = p->next();
        // The holder's storage starts at its most-derived object.
        void* place = dynamic_cast<void*>(p);
        // The place was computed above because dynamic_cast needs a live object. Destruction and
        // release are separate steps, since the storage may be part of the instance itself.
        p->~instance_holder();
        instance_holder::deallocate(self, place);
        p = next;
    }
    x->holder_list = nullptr;
    // Done after the holders are destroyed, so what hangs on the weak list is not let go while
    // native objects still exist, and before tp_free, so no weak reference is left pointing at
    // freed memory.
    if (x->weak_list) PyObject_ClearWeakRefs(self);
    Py_CLEAR(x->instance_dict);
    Py_TYPE(self)->tp_free(self);
}

// What an instance holds for the collector: its dictionary and the patients
// tied to it. (Subclasses made by the metatype visit their type themselves.)
int instance_tp_traverse(PyObject* self, visitproc visit, void* arg) {
    raw_instance* x = as_instance(self);
    Py_VISIT(x->instance_dict);
    return visit_patients(x->weak_list, visit, arg);
}

// Breaks cycles by dropping Python references alone. The holders stay until deallocation, so the
// native object remains usable in between.
int instance_tp_clear(PyObject* self) {
    raw_instance* x = as_instance(self);
    Py_CLEAR(x->instance_dict);
    release_patients(&x->weak_list);
    return 0;
}

PyObject* instance_dict_getter(PyObject* self, void*) {
    raw_instance* x = as_instance(self);
    // The dictionary is made on first request, so an instance without attributes can do without
    // one.
    if (!x->instance_dict) {
        x->instance_dict = PyDict_New();
        if (!x->instance_dict) return nullptr;
    }
    return Py_NewRef(x->instance_dict);
}

int instance_dict_setter(PyObject* self, PyObject* value, void*) {
    raw_instance* x = as_instance(self);
    // Deleting __dict__ passes null, which leaves the field empty; the next read creates a fresh
    // dictionary.
    Py_XSETREF(x->instance_dict, Py_XNewRef(value));
    return 0;
}

// Read-only, as on any Python class: the interpreter walks this list as its
// own weak references when the instance dies.
PyMemberDef instance_members[] = {
    {"__weakref__", T_OBJECT, offsetof(raw_instance, weak_list), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef instance_getsets[] = {
    {"__dict__", &instance_dict_getter, &instance_dict_setter, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// An item size of 1 makes the count given to tp_alloc a number of extra bytes. The basic size
// stops where inline storage begins, so those bytes are the storage.
PyTypeObject class_type_object = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1;
    type.tp_name = "Quelm.Python.instance";
    type.tp_basicsize = static_cast<Py_ssize_t>(offsetof(raw_instance, inline_storage));
    type.tp_itemsize = 1;
    type.tp_dealloc = &instance_tp_dealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    type.tp_traverse = &instance_tp_traverse;
    type.tp_clear = &instance_tp_clear;
    type.tp_members = instance_members;
    type.tp_getset = instance_getsets;
    type.tp_dictoffset = offsetof(raw_instance, instance_dict);
    type.tp_weaklistoffset = offsetof(raw_instance, weak_list);
    type.tp_alloc = &PyType_GenericAlloc;
    type.tp_new = &instance_tp_new;
    return type;
}();

PyObject* no_init(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_RuntimeError, "This class cannot be instantiated from Python");
    return nullptr;
}

// Static because a function object keeps a pointer to its definition rather than a copy.
PyMethodDef no_init_def = {"__init__", &no_init, METH_VARARGS,
                           "Raises an exception\nThis class cannot be instantiated from Python\n"};

}  // namespace

// Fills the dictionary before the class is created. With no current scope, None stands in: it has
// neither attribute, so __module__ is left out and the qualified name is the bare name.
void set_names_of_new_class(PyObject* d, char const* name) {
    object scope = detail::current_scope ? object(borrowed(detail::current_scope)) : object();
    PyObject* s = scope.ptr();
    handle<> module;
    int is_module = PyObject_IsInstance(s, reinterpret_cast<PyObject*>(&PyModule_Type));
    check(is_module);
    if (is_module) {
        module.reset(or_throw(PyObject_GetAttrString(s, "__name__")));
    } else {
        module.reset(PyObject_GetAttrString(s, "__module__"));
        if (!module) {
            // A missing attribute is the one failure that is tolerated; any other error goes to
            // the caller.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
            PyErr_Clear();
            module.reset(or_throw(PyUnicode_FromString("")));
        }
    }
    int module_true = PyObject_IsTrue(module.get());
    check(module_true);
    // The empty string put in above for a scope without a module is false, so no empty __module__
    // is stored.
    if (module_true) check(PyDict_SetItemString(d, "__module__", module.get()));
    handle<> qualname;
    // A class scope has a qualified name and a module does not: Inner defined inside Outer becomes
    // "Outer.Inner", at module level just "Inner".
    if (PyObject_HasAttrString(s, "__qualname__")) {
        handle<> outer(or_throw(PyObject_GetAttrString(s, "__qualname__")));
        qualname.reset(or_throw(PyUnicode_FromFormat("%S.%s", outer.get(), name)));
    } else {
        qualname.reset(or_throw(PyUnicode_FromString(name)));
    }
    check(PyDict_SetItemString(d, "__qualname__", qualname.get()));
}

namespace {

// types[0] is the class being made and the rest are its bases, which must have been wrapped
// already. Three types give a tuple of two, with types[1] in slot 0.
handle<> new_class(char const* name, std::size_t num_types, type_info const* types,
                   char const* doc) {
    handle<> bases(or_throw(PyTuple_New(num_types > 1 ? static_cast<Py_ssize_t>(num_types - 1) : 1)));
    for (std::size_t i = 1; i < num_types; ++i) {
        handle<PyTypeObject> base = registered_class_object(types[i]);
        if (!base) {
            PyErr_Format(PyExc_RuntimeError,
                         "extension class wrapper for base class %s has not been created yet",
                         types[i].name());
            throw_error_already_set();
        }
        // The tuple takes over the reference, hence the release. If a later base is missing, the
        // tuple is released with its remaining slots null, which tuples allow.
        PyTuple_SET_ITEM(bases.get(), static_cast<Py_ssize_t>(i - 1),
                         reinterpret_cast<PyObject*>(base.release()));
    }
    // A class without wrapped bases derives from the instance base, which supplies the holder
    // chain and the storage rules.
    if (num_types <= 1) {
        handle<PyTypeObject> base = class_type();
        if (!base) throw_error_already_set();
        PyTuple_SET_ITEM(bases.get(), 0, reinterpret_cast<PyObject*>(base.release()));
    }
    handle<> d(or_throw(PyDict_New()));
    set_names_of_new_class(d.get(), name);
    if (doc) {
        handle<> text(or_throw(PyUnicode_FromString(doc)));
        check(PyDict_SetItemString(d.get(), "__doc__", text.get()));
    }
    handle<PyTypeObject> meta = class_metatype();
    if (!meta) throw_error_already_set();
    handle<> result(or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(meta.get()), "(sOO)",
                                                  name, bases.get(), d.get())));
    if (detail::current_scope && detail::current_scope != Py_None)
        check(PyObject_SetAttrString(detail::current_scope, name, result.get()));
    // Set on every new class, whether or not enable_pickling_ is called later.
    check(PyObject_SetAttrString(result.get(), "__reduce__", reduce_function_object().ptr()));
    // The registry entry is written last, so a throw in an earlier step leaves it as it was.
    auto& slot = const_cast<converter::registration&>(converter::registry::lookup(types[0]));
    // The registry keeps its reference for the life of the process.
    Py_XSETREF(slot.class_object,
               reinterpret_cast<PyTypeObject*>(Py_NewRef(result.get())));
    return result;
}

}  // namespace

// The null type pointer marks the static object as not yet readied. A failure puts the null back,
// so a later call tries again, and the empty handle returned means that a Python error is set.
handle<PyTypeObject> class_metatype() {
    if (!Py_TYPE(reinterpret_cast<PyObject*>(&class_metatype_object))) {
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&class_metatype_object), &PyType_Type);
        class_metatype_object.tp_base = &PyType_Type;
        // Copied at run time because a class object has the interpreter's own layout, whose size
        // belongs to PyType_Type.
        class_metatype_object.tp_basicsize = PyType_Type.tp_basicsize;
        if (PyType_Ready(&class_metatype_object) < 0) {
            Py_SET_TYPE(reinterpret_cast<PyObject*>(&class_metatype_object), nullptr);
            return {};
        }
    }
    return handle<PyTypeObject>(borrowed(&class_metatype_object));
}

handle<PyTypeObject> class_type() {
    if (!Py_TYPE(reinterpret_cast<PyObject*>(&class_type_object))) {
        handle<PyTypeObject> meta = class_metatype();
        if (!meta) return {};
        // Has to be set before PyType_Ready, which would otherwise fill in the type of the base
        // and leave the class without this metatype.
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&class_type_object), meta.get());
        class_type_object.tp_base = &PyBaseObject_Type;
        if (PyType_Ready(&class_type_object) < 0) {
            Py_SET_TYPE(reinterpret_cast<PyObject*>(&class_type_object), nullptr);
            return {};
        }
    }
    return handle<PyTypeObject>(borrowed(&class_type_object));
}

// Returns a borrowed pointer, or null with an error set. As with the other two types, a failure
// resets the type pointer.
PyTypeObject* static_data() {
    if (!Py_TYPE(reinterpret_cast<PyObject*>(&static_data_object))) {
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&static_data_object), &PyType_Type);
        static_data_object.tp_base = &PyProperty_Type;
        // The inherited property methods reach as far as the interpreter's own struct. If that
        // were larger than static_property, they would write past the end of the object.
        if (PyProperty_Type.tp_basicsize > static_data_object.tp_basicsize) {
            PyErr_SetString(PyExc_SystemError,
                            "Quelm.Python.StaticProperty is smaller than this interpreter's property");
            Py_SET_TYPE(reinterpret_cast<PyObject*>(&static_data_object), nullptr);
            return nullptr;
        }
        if (PyType_Ready(&static_data_object) < 0) {
            Py_SET_TYPE(reinterpret_cast<PyObject*>(&static_data_object), nullptr);
            return nullptr;
        }
    }
    return &static_data_object;
}

// An unknown type and a known type without a class both give an empty handle. No Python error is
// set, so new_class raises its own.
handle<PyTypeObject> registered_class_object(type_info id) {
    converter::registration const* r = converter::registry::query(id);
    return handle<PyTypeObject>(borrowed(r ? r->class_object : nullptr));
}

void copy_class_object(type_info source, type_info target) {
    auto& to = const_cast<converter::registration&>(converter::registry::lookup(target));
    to.class_object = converter::registry::lookup(source).class_object;
}

// Returns null without setting an error when nothing matches.
void* find_instance_impl(PyObject* source, type_info type, bool null_shared_ptr_only) {
    // The type of the source's type is its metatype. If class_metatype_object has not been
    // readied, no wrapped class can exist and the search ends at once.
    PyTypeObject* meta = Py_TYPE(reinterpret_cast<PyObject*>(Py_TYPE(source)));
    if (!meta || !Py_TYPE(reinterpret_cast<PyObject*>(&class_metatype_object)) ||
        !PyType_IsSubtype(meta, &class_metatype_object))
        return nullptr;
    // The metatype can be called from Python with other bases: only
    // instances of the instance base have the holder chain.
    if (!PyType_IsSubtype(Py_TYPE(source), &class_type_object)) return nullptr;
    // install adds at the front, so the most recently installed holder is asked first and the
    // first one to answer wins.
    for (instance_holder* p = as_instance(source)->holder_list; p; p = p->next()) {
        if (void* found = p->query_held(type, null_shared_ptr_only)) return found;
    }
    return nullptr;
}

// instance_holder

instance_holder::instance_holder() noexcept : next_holder(nullptr) {}

instance_holder::~instance_holder() = default;

// From here on the instance owns the holder: instance_tp_dealloc destroys it and returns its
// storage. The holder must not already be in a chain, because its link is overwritten.
void instance_holder::install(PyObject* self) noexcept {
    raw_instance* x = as_instance(self);
    next_holder = x->holder_list;
    x->holder_list = this;
}

void* instance_holder::allocate(PyObject* self, std::size_t holder_offset, std::size_t holder_size,
                                std::size_t alignment) {
    raw_instance* x = as_instance(self);
    // The alignment - 1 bytes cover the worst shift when the start is rounded up.
    Py_ssize_t const needed =
        static_cast<Py_ssize_t>(holder_offset + holder_size + alignment - 1);
    // Passes just while the size is negative, that is before a first inline holder. For a holder
    // of 24 bytes at offset 48 with alignment 32, 103 bytes are needed. With self at address 4096
    // the start 4144 rounds up to 4160, and the size becomes 64.
    if (-Py_SIZE(x) >= needed) {
        auto start = reinterpret_cast<std::uintptr_t>(self) + holder_offset;
        std::uintptr_t place = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
        Py_SET_SIZE(x, static_cast<Py_ssize_t>(place - reinterpret_cast<std::uintptr_t>(self)));
        return reinterpret_cast<void*>(place);
    }
    // Room for a 4-byte padding word, up to alignment - 1 bytes of padding, and the holder.
    auto* block = static_cast<unsigned char*>(PyMem_Malloc(holder_size + alignment + 3));
    if (!block) throw std::bad_alloc();
    auto const after_padding_word = reinterpret_cast<std::uintptr_t>(block) + 4;
    // A block at 4096 with alignment 16 gives 4100, so the padding is 12 and the place is 4112.
    // The padding is written just before the place, where deallocate finds it.
    auto const padding = static_cast<std::uint32_t>((alignment - after_padding_word % alignment) % alignment);
    unsigned char* place = block + 4 + padding;
    std::memcpy(place - 4, &padding, sizeof padding);
    return place;
}

void instance_holder::deallocate(PyObject* self, void* storage) noexcept {
    auto* place = static_cast<unsigned char*>(storage);
    // After an inline allocation the size is the holder's offset, so this match means that the
    // storage belongs to the instance and goes with it. Anything else came from the heap.
    if (place == reinterpret_cast<unsigned char*>(self) + Py_SIZE(self)) return;
    std::uint32_t padding;
    std::memcpy(&padding, place - 4, sizeof padding);
    // Undoes the steps of allocate: from 4112 back over the word and 12 bytes of padding to the
    // block at 4096.
    PyMem_Free(place - 4 - padding);
}

// class_base

class_base::class_base(char const* name, std::size_t num_types, type_info const* types,
                       char const* doc)
    : object(new_class(name, num_types, types, doc)) {}

// Stores the size where instance_tp_new looks for it, so it applies to instances made afterwards.
// Sizes above max_instance_size count as 0 there.
void class_base::set_instance_size(std::size_t bytes) {
    handle<> size(or_throw(PyLong_FromSize_t(bytes)));
    check(PyObject_SetAttrString(ptr(), "__instance_size__", size.get()));
}

// A null string in the call format becomes None, so the setter and deleter are absent. With a null
// doc, property falls back on the getter's docstring.
void class_base::add_property(char const* name, object const& fget, char const* doc) {
    handle<> p(or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyProperty_Type), "Osss",
                                             fget.ptr(), nullptr, nullptr, doc)));
    check(PyObject_SetAttrString(ptr(), name, p.get()));
}

void class_base::add_property(char const* name, object const& fget, object const& fset,
                              char const* doc) {
    handle<> p(or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyProperty_Type), "OOss",
                                             fget.ptr(), fset.ptr(), nullptr, doc)));
    check(PyObject_SetAttrString(ptr(), name, p.get()));
}

// The setter stays null, so assigning to the name on the class raises AttributeError instead of
// replacing the property.
void class_base::add_static_property(char const* name, object const& fget) {
    PyTypeObject* type = static_data();
    if (!type) throw_error_already_set();
    handle<> p(or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(type), "O", fget.ptr())));
    check(PyObject_SetAttrString(ptr(), name, p.get()));
}

void class_base::add_static_property(char const* name, object const& fget, object const& fset) {
    PyTypeObject* type = static_data();
    if (!type) throw_error_already_set();
    handle<> p(or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(type), "OO", fget.ptr(),
                                             fset.ptr())));
    check(PyObject_SetAttrString(ptr(), name, p.get()));
}

// Passes through class_tp_setattro like any assignment from Python, so a name that holds a static
// property has its setter called.
void class_base::setattr(char const* name, object const& value) {
    check(PyObject_SetAttrString(ptr(), name, value.ptr()));
}

// Placed in the class's own dictionary, where it hides the __init__ of any base.
void class_base::def_no_init() {
    handle<> f(or_throw(PyCMethod_New(&no_init_def, nullptr, nullptr, nullptr)));
    check(PyObject_SetAttrString(ptr(), "__init__", f.get()));
}

void class_base::enable_pickling_(bool getstate_manages_dict) {
    check(PyObject_SetAttrString(ptr(), "__safe_for_unpickling__", Py_True));
    // Without the flag the attribute is left unset, not set to False.
    if (getstate_manages_dict)
        check(PyObject_SetAttrString(ptr(), "__getstate_manages_dict__", Py_True));
}

// Finds the function in the class's own dictionary, so it must be defined on this class first; a
// method that is merely inherited raises KeyError.
void class_base::make_method_static(char const* name) {
    PyTypeObject* self = reinterpret_cast<PyTypeObject*>(ptr());
    handle<> d(or_throw(PyDict_Copy(self->tp_dict)));
    handle<> f(borrowed(PyDict_GetItemString(d.get(), name)));
    if (!f) {
        PyErr_SetString(PyExc_KeyError, name);
        throw_error_already_set();
    }
    if (!PyCallable_Check(f.get())) {
        PyErr_Format(PyExc_TypeError,
                     "staticmethod expects callable object; got an object of type %s, which is "
                     "not callable",
                     Py_TYPE(f.get())->tp_name);
        throw_error_already_set();
    }
    // The wrapper stops Python from passing the instance as first argument, and is stored under
    // the same name in place of the function.
    handle<> method(or_throw(PyStaticMethod_New(f.get())));
    check(PyObject_SetAttrString(ptr(), name, method.get()));
}

}  // namespace quelm::python::objects
