#pragma once

// The cast graph between wrapped classes: how to turn the address of a
// native object of one registered class into the address of the same object
// seen as another class of its hierarchy.
//
// class_<T, bases...> registers an upcast to each declared base and, for a
// polymorphic T, a checked downcast from each base and T's dynamic-id
// function. A search takes the path with the casts registered so far; its
// result is cached per (source, target, offset of the source inside the
// most-derived object, dynamic type). A type that was never registered, or a
// class the object does not belong to, gives null. Every entry runs under the
// interpreter lock.

#include <utility>

#include <quelm/python/type_id.hpp>

namespace quelm::python::objects {

// The address of the same object as another class, or null when it is not one.
using cast_function = void* (*)(void*);
// The most-derived object of a polymorphic object and its dynamic type.
using dynamic_id_t = std::pair<void*, type_info>;
using dynamic_id_getter = dynamic_id_t (*)(void*);

QUELM_PYTHON_DECL void add_cast(type_info source, type_info target, cast_function cast,
                                bool is_downcast);
// Replaces an earlier getter of the same type.
QUELM_PYTHON_DECL void register_dynamic_id_aux(type_info polymorphic_type, dynamic_id_getter);

// Through upcasts only: `p` seen as `target`, or null.
QUELM_PYTHON_DECL void* find_static_type(void* p, type_info source, type_info target);
// From the object's dynamic type, down- and upcasts. `source` must have a
// dynamic-id getter.
QUELM_PYTHON_DECL void* find_dynamic_type(void* p, type_info source, type_info target);

}  // namespace quelm::python::objects
