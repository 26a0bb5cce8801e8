#pragma once

// An intrusive counted pointer over an object with add_ref() and release().

#include <utility>

namespace quelm::exception_detail {

template <class T>
class refcount_ptr {
public:
    constexpr refcount_ptr() noexcept = default;
    // Takes one reference.
    explicit refcount_ptr(T* object) noexcept : object_(object) {
        if (object_) object_->add_ref();
    }
    refcount_ptr(refcount_ptr const& other) noexcept : refcount_ptr(other.object_) {}
    refcount_ptr(refcount_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~refcount_ptr() { release(); }

    refcount_ptr& operator=(refcount_ptr const& other) noexcept {
        adopt(other.object_);
        return *this;
    }
    refcount_ptr& operator=(refcount_ptr&& other) noexcept {
        if (this != &other) {
            release();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }

private:
    // Takes a reference to the new object before dropping the old one, so
    // that assigning a pointer to itself keeps the object alive.
    void adopt(T* object) noexcept {
        if (object) object->add_ref();
        release();
        object_ = object;
    }
    void release() noexcept {
        if (object_) object_->release();
        object_ = nullptr;
    }

    T* object_ = nullptr;
};

}  // namespace quelm::exception_detail
