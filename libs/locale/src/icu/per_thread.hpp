#pragma once

// per_thread_ptr<T>: one object per thread and per owner, kept in the thread
// library's thread-specific storage under the member's address. Each owner
// also takes a serial that is never reused, stored with every object: an
// owner built later at the same address never sees the objects its
// predecessor left in other threads (they are replaced on first use and
// freed at those threads' end).

#include <atomic>
#include <cstdint>

#include <quelm/thread/detail/thread_data.hpp>

namespace quelm::locale::impl_icu {

std::uint64_t next_owner_serial() noexcept;

template <class T>
class per_thread_ptr {
public:
    per_thread_ptr() noexcept : serial_(next_owner_serial()) {}
    per_thread_ptr(per_thread_ptr const&) = delete;
    per_thread_ptr& operator=(per_thread_ptr const&) = delete;
    // Frees the destroying thread's object; other threads free theirs at exit.
    ~per_thread_ptr() { quelm::detail::set_tss_data(this, nullptr, nullptr, nullptr, true); }

    // This thread's object for this owner, or null.
    T* get() const {
        auto* r = static_cast<record*>(quelm::detail::get_tss_data(this));
        return r != nullptr && r->serial == serial_ ? r->object : nullptr;
    }

    // Keeps `p` as this thread's object; the one held before (also a stale
    // one of an earlier owner at this address) is deleted.
    void reset(T* p) {
        auto* r = static_cast<record*>(quelm::detail::get_tss_data(this));
        if (r != nullptr && r->serial == serial_ && r->object == p) return;
        record* fresh = nullptr;
        try {
            fresh = new record{serial_, p};
        } catch (...) {
            delete p;
            throw;
        }
        quelm::detail::set_tss_data(this, &call_cleanup, &cleanup, fresh, true);
    }

private:
    struct record {
        std::uint64_t serial;
        T* object;
    };
    static void cleanup(void* value) {
        auto* r = static_cast<record*>(value);
        delete r->object;
        delete r;
    }
    static void call_cleanup(void (*func)(void*), void* value) { func(value); }

    std::uint64_t serial_;
};

}  // namespace quelm::locale::impl_icu
