#pragma once

#include <Python.h>

namespace quelm::python::objects {

// The patients that ties keep alive for a nurse whose weak-reference list is
// `weak_list`, shown to the collector as references the nurse holds. The
// life-support object between them is invisible to the collector, so each
// patient reference is counted once, and a cycle running from a patient back
// to its nurse (a container holding its own iterator) can be freed.
int visit_patients(PyObject* weak_list, visitproc visit, void* arg);
// Releases those patients (when the collector breaks a cycle).
void release_patients(PyObject* const* weak_list);

}  // namespace quelm::python::objects
