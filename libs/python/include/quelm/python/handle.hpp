#pragma once

// handle<T>: a nullable owning reference to a Python object.
//
// A non-null handle owns one reference and releases it when destroyed or
// reset. Built from a pointer it adopts a new reference; built from
// borrowed(p) it takes a reference of its own. Null carries an absent value
// (an omitted slice bound, a failed lookup).

#include <utility>

#include <quelm/python/config.hpp>

namespace quelm::python {

// A borrowed reference: whoever keeps it takes a reference of its own.
template <class T>
struct borrowed_reference {
    T* ptr;
};

template <class T>
borrowed_reference<T> borrowed(T* p) noexcept {
    return {p};
}

template <class T = PyObject>
class handle {
public:
    handle() noexcept = default;
    // Adopts a new reference (may be null).
    explicit handle(T* new_reference) noexcept : ptr_(new_reference) {}
    // Takes a reference to a borrowed one (may be null).
    explicit handle(borrowed_reference<T> p) noexcept : ptr_(p.ptr) { Py_XINCREF(as_object()); }

    handle(handle const& other) noexcept : ptr_(other.ptr_) { Py_XINCREF(as_object()); }
    handle(handle&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    handle& operator=(handle other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~handle() { Py_XDECREF(as_object()); }

    T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // Gives up ownership: the caller receives the reference.
    T* release() noexcept { return std::exchange(ptr_, nullptr); }
    // Releases the reference held, then adopts `new_reference`.
    void reset(T* new_reference = nullptr) noexcept { handle(new_reference).swap_with(*this); }

private:
    void swap_with(handle& other) noexcept { std::swap(ptr_, other.ptr_); }
    PyObject* as_object() const noexcept { return reinterpret_cast<PyObject*>(ptr_); }

    T* ptr_ = nullptr;
};

}  // namespace quelm::python
