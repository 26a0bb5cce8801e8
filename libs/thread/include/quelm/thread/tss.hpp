#pragma once

// thread_specific_ptr<T>: one pointer per thread. Each thread's value is
// cleaned up (deleted, or passed to the given cleanup function) when it is
// replaced by reset(), and at the thread's end, also for threads the library
// did not start. The destructor cleans up only the calling thread's value.

#include <quelm/thread/detail/thread_data.hpp>

namespace quelm {

template <class T>
class thread_specific_ptr {
public:
    thread_specific_ptr() noexcept : cleanup_(&delete_value) {}
    // A null cleanup leaves values alone at reset and thread end.
    explicit thread_specific_ptr(void (*cleanup)(T*)) noexcept : cleanup_(cleanup) {}
    thread_specific_ptr(thread_specific_ptr const&) = delete;
    thread_specific_ptr& operator=(thread_specific_ptr const&) = delete;
    ~thread_specific_ptr() { detail::set_tss_data(this, nullptr, nullptr, nullptr, true); }

    T* get() const { return static_cast<T*>(detail::get_tss_data(this)); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    // Cleans up the calling thread's old value (unless it is `p`) and keeps `p`.
    void reset(T* p = nullptr) {
        if (p == get()) return;
        detail::set_tss_data(this, &call_cleanup,
                             reinterpret_cast<detail::tss_data_node::cleanup_func_t>(cleanup_), p,
                             true);
    }

    // Hands back the calling thread's value without cleaning it up.
    T* release() {
        T* p = get();
        detail::set_tss_data(this, nullptr, nullptr, nullptr, false);
        return p;
    }

private:
    static void delete_value(T* p) { delete p; }
    static void call_cleanup(void (*func)(void*), void* value) {
        reinterpret_cast<void (*)(T*)>(func)(static_cast<T*>(value));
    }

    void (*cleanup_)(T*);
};

}  // namespace quelm
