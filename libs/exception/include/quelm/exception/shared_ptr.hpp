/*
 * Each handle pairs the pointer it gives out with the count block that owns the object, and
 * copies, moves and swaps carry both together. The block's counts are atomic, but these two
 * members are plain, so changing one handle while another thread uses that same handle needs
 * outside locking. Assignment and reset swap with a second handle, whose destructor does the
 * release.
 */
#pragma once

// A shared-ownership pointer over the counted blocks of shared_count.hpp.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <quelm/exception/detail/shared_count.hpp>

namespace quelm {

template <class T>
class shared_ptr {
public:
    constexpr shared_ptr() noexcept = default;
    constexpr shared_ptr(std::nullptr_t) noexcept {}

    // Takes ownership of `owned`; deletes it when the block cannot be made.
    template <class Y>
    explicit shared_ptr(Y* owned) : pointer_(owned) {
        // Null gets no block, so the handle equals a default-made one and its use count is 0.
        if (!owned) return;
        try {
            // The block keeps a Y*, not a T*, so the last release deletes the object as the type
            // passed in.
            count_ = new detail::sp_counted_impl_p<Y>(owned);
        } catch (...) {
            delete owned;
            throw;
        }
    }

    // Takes ownership of `owned` with `deleter`; calls it when the block
    // cannot be made.
    template <class Y, class D>
    shared_ptr(Y* owned, D deleter) : pointer_(owned) {
        // Null is not singled out here: it gets a block too, and the deleter is later called with
        // null.
        try {
            count_ = new detail::sp_counted_impl_pd<Y*, D>(owned, deleter);
        } catch (...) {
            deleter(owned);
            throw;
        }
    }

    shared_ptr(shared_ptr const& other) noexcept : pointer_(other.pointer_), count_(other.count_) {
        if (count_) count_->add_ref();
    }
    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    shared_ptr(shared_ptr<Y> const& other) noexcept : pointer_(other.pointer_), count_(other.count_) {
        if (count_) count_->add_ref();
    }
    shared_ptr(shared_ptr&& other) noexcept
        : pointer_(std::exchange(other.pointer_, nullptr)), count_(std::exchange(other.count_, nullptr)) {}

    ~shared_ptr() {
        if (count_) count_->release();
    }

    // `other` is already a copied or moved-in handle, so self-assignment is harmless; the old
    // object is released when `other` is destroyed.
    shared_ptr& operator=(shared_ptr other) noexcept {
        swap(other);
        return *this;
    }

    void reset() noexcept { shared_ptr().swap(*this); }
    template <class Y>
    void reset(Y* owned) {
        // If making the block throws, the swap is not reached and this handle keeps its old
        // object.
        shared_ptr(owned).swap(*this);
    }
    void swap(shared_ptr& other) noexcept {
        std::swap(pointer_, other.pointer_);
        std::swap(count_, other.count_);
    }

    T* get() const noexcept { return pointer_; }
    T& operator*() const noexcept { return *pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }
    long use_count() const noexcept { return count_ ? count_->use_count() : 0; }

    friend bool operator==(shared_ptr const& a, shared_ptr const& b) noexcept {
        return a.pointer_ == b.pointer_;
    }
    friend bool operator!=(shared_ptr const& a, shared_ptr const& b) noexcept {
        return a.pointer_ != b.pointer_;
    }

private:
    template <class>
    friend class shared_ptr;
    template <class D, class Y>
    friend D* get_deleter(shared_ptr<Y> const&) noexcept;

    T* pointer_ = nullptr;
    detail::sp_counted_base* count_ = nullptr;
};

// The deleter a shared_ptr was made with, when it is of type D; else null.
template <class D, class T>
D* get_deleter(shared_ptr<T> const& p) noexcept {
    // Blocks made without a deleter answer null whatever D is.
    return p.count_ ? static_cast<D*>(p.count_->get_deleter(typeid(D))) : nullptr;
}

}  // namespace quelm
