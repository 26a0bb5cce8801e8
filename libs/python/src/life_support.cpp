// Life support: a patient kept alive until its nurse dies, through a weak
// reference to the nurse whose callback releases the patient.

#include <quelm/python/object/life_support.hpp>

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

}  // namespace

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
