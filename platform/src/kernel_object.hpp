#pragma once

// The object space behind handles, shared by the handle, wait and thread
// stand-ins. Internal to the layer.
//
// One process-wide lock guards every object, the handle table and the name
// registry. A waiter registers itself on each object it waits for and sleeps
// on its own condition variable; signalling an object wakes its registered
// waiters, which then rescan under the lock.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <quelm/win32/handles.hpp>

namespace quelm::win32::detail {

struct file_state;  // file_object.hpp

struct waiter {
    pthread_cond_t wake;  // on CLOCK_MONOTONIC
};

struct kernel_object {
    testing::object_type type;
    int references = 1;
    bool manual_reset = false;
    bool signalled = false;  // events; thread objects once their thread ended
    LONG count = 0;          // semaphores
    LONG maximum = 0;
    bool armed = false;  // timers: due at `due_ns` on the monotonic clock
    std::int64_t due_ns = 0;
    std::int64_t period_ns = 0;
    std::string name;
    std::vector<waiter*> waiters;
    // Thread objects: the id (written under the lock with a broadcast on
    // `gate`, read without it too), and the start gate: `suspended` is 1 until
    // ResumeThread, and a suspended thread sleeps on it as a futex, so that
    // resuming it needs no lock on either side.
    std::atomic<DWORD> thread_id{0};
    std::atomic<int> suspended{0};
    pthread_cond_t gate;
    // File objects: the open file, destroyed with the last reference.
    file_state* file = nullptr;
};

// The lock guarding the whole object space; immortal.
pthread_mutex_t& object_lock() noexcept;

struct object_guard {
    object_guard() noexcept { pthread_mutex_lock(&object_lock()); }
    ~object_guard() { pthread_mutex_unlock(&object_lock()); }
    object_guard(object_guard const&) = delete;
    object_guard& operator=(object_guard const&) = delete;
};

std::int64_t monotonic_ns() noexcept;

// All below run with the object lock held.
kernel_object* new_object(testing::object_type type);  // references 1, counted as live
HANDLE insert_handle(kernel_object* object);           // null when the table is full
kernel_object* object_of(HANDLE handle) noexcept;      // null for a closed or foreign value
void wake_waiters(kernel_object* object) noexcept;
void release_object(kernel_object* object) noexcept;  // drops one reference

}  // namespace quelm::win32::detail
