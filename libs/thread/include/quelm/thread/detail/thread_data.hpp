#pragma once

// The record the library keeps for each thread it started and for each other
// thread that asked for a per-thread service. Header templates derive from it
// (overriding run), allocate it in the process heap and hand it to
// quelm::thread. The field order and widths are shared with the library.

#include <atomic>
#include <cstdint>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include <quelm/exception/shared_ptr.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/thread/config.hpp>
#include <quelm/thread/exceptions.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/heap.hpp>

namespace quelm {

class condition_variable;
class mutex;

namespace detail {

struct shared_state_base;

// A function run when its thread ends; lives in the process heap.
struct thread_exit_function_base {
    virtual ~thread_exit_function_base() {}
    virtual void operator()() = 0;
};

// One thread-specific value: its cleanup is caller(func, value), made only
// when func and value are both non-null.
struct tss_data_node {
    using cleanup_caller_t = void (*)(void (*)(void*), void*);
    using cleanup_func_t = void (*)(void*);
    cleanup_caller_t caller;
    cleanup_func_t func;
    void* value;
};

struct thread_exit_callback_node;

class QUELM_THREAD_DECL thread_data_base {
public:
    // A started thread's record: interruption enabled, a fresh manual-reset
    // interruption event (thread_resource_error when it cannot be created).
    thread_data_base()
        : interruption_handle(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr)),
          interruption_enabled(true) {
        if (!interruption_handle) throw_wrapped(thread_resource_error());
    }
    thread_data_base(thread_data_base const&) = delete;
    thread_data_base& operator=(thread_data_base const&) = delete;

    // Unlocks and notifies the pairs still registered for thread exit, makes
    // the future states still registered ready (the thread's end normally
    // did both already), then frees what the record owns.
    virtual ~thread_data_base();
    virtual void run() = 0;
    virtual void notify_all_at_thread_exit(condition_variable* cv, mutex* m);

    std::atomic<std::int32_t> count{0};
    win32::HANDLE thread_handle = nullptr;
    thread_exit_callback_node* exit_functions = nullptr;
    std::uint32_t id = 0;
    std::map<void const*, tss_data_node> tss_map;
    std::vector<std::pair<condition_variable*, mutex*>> notify_pairs;
    std::vector<shared_ptr<shared_state_base>> async_states;
    win32::HANDLE interruption_handle;
    bool interruption_enabled;

protected:
    struct adopted_tag {};
    // For a thread the library did not start: the event comes from the caller.
    thread_data_base(adopted_tag, win32::HANDLE interruption_event) noexcept
        : interruption_handle(interruption_event), interruption_enabled(false) {}
};

inline void intrusive_ptr_add_ref(thread_data_base* p) noexcept {
    p->count.fetch_add(1, std::memory_order_relaxed);
}

// The last release destroys the record in place and returns it to the
// process heap (records never go through operator delete).
inline void intrusive_ptr_release(thread_data_base* p) noexcept {
    if (p->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        p->~thread_data_base();
        win32::HeapFree(win32::GetProcessHeap(), 0, p);
    }
}

// Throws the library's out-of-memory error: wrapped std::bad_alloc with no
// throw location.
[[noreturn]] inline void throw_out_of_memory() {
    throw_wrapped(std::bad_alloc());
}

// Allocates T in the process heap and constructs it; T's own failure frees
// the block again.
template <class T, class... Args>
T* heap_new(Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t),
                  "process-heap blocks are max_align_t aligned");
    void* block = win32::HeapAlloc(win32::GetProcessHeap(), 0, sizeof(T));
    if (!block) throw_out_of_memory();
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        win32::HeapFree(win32::GetProcessHeap(), 0, block);
        throw;
    }
}

// The calling thread's record, or null; never creates one.
QUELM_THREAD_DECL thread_data_base* get_current_thread_data();

// Runs `func` when the calling thread ends (newest first). Takes ownership of
// a process-heap object; adopts the thread when it has no record.
QUELM_THREAD_DECL void add_thread_exit_function(thread_exit_function_base* func);

// The calling thread's value for `key`, null when none; creates nothing.
QUELM_THREAD_DECL void* get_tss_data(void const* key);

// Stores (caller, func, value) for `key` on the calling thread. With
// cleanup_existing, an old value is cleaned up first. Null func and value
// erase the entry. A first non-null store adopts a thread with no record.
QUELM_THREAD_DECL void set_tss_data(void const* key, tss_data_node::cleanup_caller_t caller,
                                    tss_data_node::cleanup_func_t func, void* value,
                                    bool cleanup_existing);

}  // namespace detail

// Exit processing of the calling thread (exit functions and thread-specific
// cleanups until both are empty), and the library's attach and detach steps.
QUELM_THREAD_DECL void on_process_enter();
QUELM_THREAD_DECL void on_thread_enter();
QUELM_THREAD_DECL void on_thread_exit();
QUELM_THREAD_DECL void on_process_exit();

}  // namespace quelm
