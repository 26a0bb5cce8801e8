#pragma once

// quelm::exception_ptr, and the two exception objects every deliverable that
// compiles this header keeps ready for its whole life: an out-of-memory one
// and a bad-exception one, so that they can be handed out when nothing can be
// allocated any more.
//
// The objects are made when the deliverable is loaded (its start-up calls
// prepare_static_exception_objects()) and freed when it is unloaded. Each is
// held twice, by the function-local static of get_static_exception_object
// and by the prepared pointer; every copy handed out adds one use.

#include <exception>
#include <new>
#include <utility>

#include <quelm/exception/clone_base.hpp>
#include <quelm/exception/detail/shared_count.hpp>
#include <quelm/exception/exception.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/source_location.hpp>

// The C++ runtime's per-module exit registration: handlers registered with a
// module's handle run when that module is unloaded (or at exit), newest
// first, together with the destructors of its function-local statics.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* module) noexcept;
extern "C" void* __dso_handle;

namespace quelm {

// A shared handle to a cloned exception. Copying adds a use; destruction
// releases one.
class exception_ptr {
public:
    constexpr exception_ptr() noexcept = default;
    // Adopts one use of `count`, which owns the exception `object` is part of.
    exception_ptr(exception_detail::clone_base const* object,
                  detail::sp_counted_base* count) noexcept
        : object_(object), count_(count) {}
    exception_ptr(exception_ptr const& other) noexcept
        : object_(other.object_), count_(other.count_) {
        if (count_) count_->add_ref();
    }
    exception_ptr(exception_ptr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)),
          count_(std::exchange(other.count_, nullptr)) {}
    exception_ptr& operator=(exception_ptr other) noexcept {
        std::swap(object_, other.object_);
        std::swap(count_, other.count_);
        return *this;
    }
    ~exception_ptr() {
        if (count_) count_->release();
    }

    exception_detail::clone_base const* get() const noexcept { return object_; }
    long use_count() const noexcept { return count_ ? count_->use_count() : 0; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    exception_detail::clone_base const* object_ = nullptr;
    detail::sp_counted_base* count_ = nullptr;
};

namespace exception_detail {

struct QUELM_SYMBOL_VISIBLE bad_alloc_ : quelm::exception, std::bad_alloc {
    ~bad_alloc_() noexcept override {}
};

struct QUELM_SYMBOL_VISIBLE bad_exception_ : quelm::exception, std::bad_exception {
    ~bad_exception_() noexcept override {}
};

template <class Exception>
struct static_exception_name;
template <>
struct static_exception_name<bad_alloc_> {
    static constexpr char const* text =
        "quelm::exception_ptr quelm::exception_detail::get_static_exception_object() "
        "[with Exception = bad_alloc_]";
};
template <>
struct static_exception_name<bad_exception_> {
    static constexpr char const* text =
        "quelm::exception_ptr quelm::exception_detail::get_static_exception_object() "
        "[with Exception = bad_exception_]";
};

// The line recorded as the objects' throw line: fixed, whatever this file's layout.
inline constexpr unsigned static_exception_line = 183;

// A heap copy of `object` owned by a new count block. Out of memory: nothing
// stays allocated and std::bad_alloc propagates.
template <class Exception>
exception_ptr make_static_exception_ptr(clone_impl<Exception> const& object) {
    auto* copy = new clone_impl<Exception>(object);
    detail::sp_counted_base* count;
    try {
        count = new detail::sp_counted_impl_p<clone_impl<Exception>>(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return exception_ptr(copy, count);
}

// The deliverable's object of this kind; made on the first call (a failure
// leaves it unmade, so that a later call tries again).
template <class Exception>
exception_ptr get_static_exception_object() {
    Exception plain;
    clone_impl<Exception> object(plain);
    set_throw_location(object, static_exception_name<Exception>::text, __FILE__,
                       static_exception_line);
    static exception_ptr ep(make_static_exception_ptr(object));
    return ep;
}

// The prepared pointers, released by exit handlers registered when filled.
template <class Exception>
struct prepared_static_exception {
    alignas(exception_ptr) static inline unsigned char storage[sizeof(exception_ptr)];
    static inline bool filled = false;

    static exception_ptr const& get() noexcept {
        return *std::launder(reinterpret_cast<exception_ptr const*>(storage));
    }

    static void prepare() {
        if (filled) return;
        filled = true;
        new (storage) exception_ptr(get_static_exception_object<Exception>());
        // Not std::atexit: a sanitizer runtime may defer that to process exit,
        // after this module is gone.
        __cxa_atexit(&release, nullptr, &__dso_handle);
    }

    static void release(void*) noexcept {
        std::launder(reinterpret_cast<exception_ptr*>(storage))->~exception_ptr();
    }
};

// Start-up of a deliverable that keeps the objects: out-of-memory first, then
// bad-exception, each at most once.
inline void prepare_static_exception_objects() {
    prepared_static_exception<bad_alloc_>::prepare();
    prepared_static_exception<bad_exception_>::prepare();
}

}  // namespace exception_detail

}  // namespace quelm
