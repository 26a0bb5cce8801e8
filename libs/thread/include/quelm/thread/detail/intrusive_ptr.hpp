/*
 * Copies add a reference, moves transfer it, and destruction releases it, so the count stays in
 * the object and a raw pointer can be wrapped again.
 */
#pragma once

// intrusive_ptr<T>: a pointer that keeps T alive through T's own count, via
// intrusive_ptr_add_ref(T*) and intrusive_ptr_release(T*) found by lookup.

#include <utility>

namespace quelm {

template <class T>
class intrusive_ptr {
public:
    constexpr intrusive_ptr() noexcept = default;
    // With add_ref false the pointer adopts a reference the caller already holds, such as one
    // given up by detach().
    intrusive_ptr(T* p, bool add_ref = true) noexcept : p_(p) {
        if (p_ && add_ref) intrusive_ptr_add_ref(p_);
    }
    intrusive_ptr(intrusive_ptr const& other) noexcept : intrusive_ptr(other.p_) {}
    intrusive_ptr(intrusive_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~intrusive_ptr() {
        if (p_) intrusive_ptr_release(p_);
    }
    // Taking the argument by value serves copy and move alike. The old pointer leaves in `other`
    // and is released after the swap, so self-assignment cannot drop the last reference.
    intrusive_ptr& operator=(intrusive_ptr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    void reset() noexcept { intrusive_ptr().swap(*this); }
    void swap(intrusive_ptr& other) noexcept { std::swap(p_, other.p_); }
    // Gives up the reference without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    friend bool operator==(intrusive_ptr const& a, intrusive_ptr const& b) noexcept {
        return a.p_ == b.p_;
    }
    friend bool operator!=(intrusive_ptr const& a, intrusive_ptr const& b) noexcept {
        return a.p_ != b.p_;
    }

private:
    T* p_ = nullptr;
};

}  // namespace quelm
