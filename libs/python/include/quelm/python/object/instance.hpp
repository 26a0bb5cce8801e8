#pragma once

// Wrapped instances and their holders.
//
// An instance of a wrapped class (metatype "Quelm.Python.class", base
// "Quelm.Python.instance") carries a chain of instance_holder objects, each
// owning or pointing at one native object. One holder may live in the room
// at the end of the instance (as much as the class's `__instance_size__`
// asked for when the instance was made); every other one lives in a block of
// the Python heap. Holders are destroyed, newest first, with the instance.

#include <cstddef>
#include <cstdint>

#include <quelm/python/handle.hpp>
#include <quelm/python/type_id.hpp>

namespace quelm::python::objects {

class QUELM_PYTHON_DECL instance_holder {
public:
    instance_holder() noexcept;
    instance_holder(instance_holder const&) = delete;
    instance_holder& operator=(instance_holder const&) = delete;
    virtual ~instance_holder();

    // The address of the held native object when it is of `type` (or, as the
    // holder decides, derives from it); null otherwise. `null_ptr_only`: only
    // a holder of a null shared pointer answers.
    virtual void* query_held(type_info type, bool null_ptr_only) = 0;

    instance_holder* next() const noexcept { return next_holder; }

    // Chains this holder into the instance, newest first.
    void install(PyObject* self) noexcept;

    // Room for a holder of `holder_size` bytes aligned to `alignment` (a
    // power of two): the inline storage when it is free and large enough,
    // else a heap block. `holder_offset` is the offset of the inline storage.
    // Throws std::bad_alloc when no heap block can be had.
    static void* allocate(PyObject* self, std::size_t holder_offset, std::size_t holder_size,
                          std::size_t alignment);
    // Returns the room `allocate` gave (the inline storage is left alone).
    static void deallocate(PyObject* self, void* storage) noexcept;

private:
    instance_holder* next_holder;
};

// The layout of a wrapped instance. `Data` sizes the inline storage in the
// header code's view; the runtime only relies on where it starts.
template <class Data = char>
struct instance {
    PyObject_VAR_HEAD
    // Negative while the inline storage is free (its magnitude the offset of
    // the storage's end); once a holder occupies it, that holder's offset.
    PyObject* instance_dict;
    PyObject* weak_list;
    instance_holder* holder_list;
    union {
        std::max_align_t align;
        char bytes[sizeof(Data)];
    } inline_storage;
};

// Where the inline storage starts in every instance.
inline constexpr std::size_t inline_storage_offset = offsetof(instance<>, inline_storage);

// The held native object of `type` in a wrapped instance, or null (also for
// any object that is not a wrapped instance).
QUELM_PYTHON_DECL void* find_instance_impl(PyObject* source, type_info type,
                                           bool null_shared_ptr_only = false);

}  // namespace quelm::python::objects
