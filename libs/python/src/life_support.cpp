// Life support: a patient kept alive until its nurse dies, through a weak
// reference to the nurse whose callback releases the patient.

#include <quelm/python/object/life_support.hpp>

#include "life_support.hpp"

namespace quelm::python::objects {

namespace {

struct life_support {
    PyObject_HEAD
    PyObject* life_support_patient;
};

PyObject* life_support_tp_call(PyObject* self, PyObject* args, PyObject*) {
    auto* system = reinterpret_cast<life_support*>(self);
    Py_CLEAR(system->life_support_patient);
    // The reference make_nurse_and_patient handed out: releasing it usually
    // destroys the weak reference, and with it this object.
    Py_DECREF(PyTuple_GET_ITEM(args, 0));
    Py_RETURN_NONE;
}

void life_support_tp_dealloc(PyObject* self) {
    Py_CLEAR(reinterpret_cast<life_support*>(self)->life_support_patient);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject life_support_type = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1;
    type.tp_name = "Quelm.Python.life_support";
    type.tp_basicsize = sizeof(life_support);
    type.tp_dealloc = &life_support_tp_dealloc;
    type.tp_call = &life_support_tp_call;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    return type;
}();

// The life-support object a weak reference calls back, or null.
life_support* system_of(PyObject* weak) {
    PyObject* callback = reinterpret_cast<PyWeakReference*>(weak)->wr_callback;
    return callback && Py_IS_TYPE(callback, &life_support_type)
               ? reinterpret_cast<life_support*>(callback)
               : nullptr;
}

PyObject* next_in_list(PyObject* weak) {
    return reinterpret_cast<PyObject*>(reinterpret_cast<PyWeakReference*>(weak)->wr_next);
}

}  // namespace

int visit_patients(PyObject* weak_list, visitproc visit, void* arg) {
    for (PyObject* weak = weak_list; weak; weak = next_in_list(weak)) {
        if (life_support* system = system_of(weak)) Py_VISIT(system->life_support_patient);
    }
    return 0;
}

void release_patients(PyObject* const* weak_list) {
    // Releasing a patient may run any code, changes to this list included:
    // each one is looked for from the head.
    for (;;) {
        life_support* found = nullptr;
        for (PyObject* weak = *weak_list; weak && !found; weak = next_in_list(weak)) {
            life_support* system = system_of(weak);
            if (system && system->life_support_patient) found = system;
        }
        if (!found) return;
        Py_CLEAR(found->life_support_patient);
    }
}

PyObject* make_nurse_and_patient(PyObject* nurse, PyObject* patient) {
    if (nurse == Py_None || nurse == patient) return nurse;
    if (!Py_TYPE(reinterpret_cast<PyObject*>(&life_support_type))) {
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&life_support_type), &PyType_Type);
        PyType_Ready(&life_support_type);
    }
    life_support* system = PyObject_New(life_support, &life_support_type);
    if (!system) return nullptr;
    system->life_support_patient = nullptr;
    PyObject* weak = PyWeakref_NewRef(nurse, reinterpret_cast<PyObject*>(system));
    Py_DECREF(system);
    if (!weak) return nullptr;
    system->life_support_patient = Py_NewRef(patient);
    return weak;
}

}  // namespace quelm::python::objects
