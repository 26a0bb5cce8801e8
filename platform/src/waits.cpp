/*
 * Implements waiting for one or several kernel objects under a single object lock. A wait resolves
 * its handles, takes a reference on each object, then loops: test, consume if satisfied, otherwise
 * sleep until a wake-up, the deadline or the next timer. The thread's waiter joins the objects'
 * lists only when it has to sleep, and leaves them before the references are dropped.
 */
#include <time.h>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>

#include "failure.hpp"
#include "kernel_object.hpp"

namespace quelm::win32 {

using detail::kernel_object;
using testing::object_type;

namespace {

bool is_signalled(kernel_object const& o, std::int64_t now) noexcept {
    switch (o.type) {
        case object_type::event:
        case object_type::thread:
            return o.signalled;
        case object_type::semaphore:
            return o.count > 0;
        // A timer's state is worked out from the clock, so a sleeping waiter has to wake itself at
        // the due time.
        case object_type::timer:
            return o.armed && now >= o.due_ns;
        case object_type::file:  // no overlapped I/O: a file is always idle
            return true;
    }
    return false;
}

// Takes what a satisfied wait takes from the object.
void consume(kernel_object& o) noexcept {
    switch (o.type) {
        case object_type::event:
            if (!o.manual_reset) o.signalled = false;
            break;
        case object_type::semaphore:
            --o.count;
            break;
        case object_type::timer:
            if (o.manual_reset) break;
            // The next due time counts from the previous one, not from now, so a late wake does
            // not shift the schedule: due at 100 with period 50 and consumed at 107, it is next
            // due at 150.
            if (o.period_ns > 0)
                o.due_ns += o.period_ns;
            else
                o.armed = false;
            break;
        case object_type::thread:
        case object_type::file:
            break;
    }
}

// Each thread sleeps on its own condition variable, on the monotonic clock.
struct thread_waiter : detail::waiter {
    thread_waiter() noexcept {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&wake, &attributes);
        pthread_condattr_destroy(&attributes);
    }
};

// Call with the object lock held: the condition wait releases it while asleep and holds it again
// on return. It may return early, so the caller must test its objects again.
void sleep_until(detail::waiter& w, std::int64_t wake_at) noexcept {
    if (wake_at == INT64_MAX) {
        pthread_cond_wait(&w.wake, &detail::object_lock());
        return;
    }
    // Splits nanoseconds into the two fields: 2500000000 becomes 2 s and 500000000 ns.
    timespec at{static_cast<time_t>(wake_at / 1000000000), static_cast<long>(wake_at % 1000000000)};
    pthread_cond_timedwait(&w.wake, &detail::object_lock(), &at);
}

// Removes one entry per call and does nothing when there is none. An object listed twice in a wait
// is thus cleared by its two calls, and a half-finished registration can be undone.
void unregister(kernel_object& o, detail::waiter* w) noexcept {
    for (auto it = o.waiters.begin(); it != o.waiters.end(); ++it)
        if (*it == w) {
            o.waiters.erase(it);
            return;
        }
}

DWORD wait(DWORD count, HANDLE const* handles, bool wait_all, DWORD milliseconds) noexcept {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        detail::fail(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    static thread_local thread_waiter self;
    kernel_object* objects[MAXIMUM_WAIT_OBJECTS];
    detail::object_guard guard;
    // All handles are resolved before any reference is taken, so a bad one can return with nothing
    // to undo.
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = detail::object_of(handles[i]);
        if (!objects[i]) {
            detail::fail(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // Held for the wait: closing a handle meanwhile must not free its object.
    for (DWORD i = 0; i < count; ++i) ++objects[i]->references;

    std::int64_t start = detail::monotonic_ns();
    // With 0 milliseconds the deadline equals `start`, so the loop tests once and never sleeps.
    std::int64_t deadline =
        milliseconds == INFINITE ? INT64_MAX : start + std::int64_t{milliseconds} * 1000000;
    std::int64_t now = start;
    bool registered = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        bool satisfied = false;
        // Nothing is consumed until every object has been found signalled; otherwise a failed
        // attempt would swallow signals meant for other waiters.
        if (wait_all) {
            satisfied = true;
            for (DWORD i = 0; i < count && satisfied; ++i)
                satisfied = is_signalled(*objects[i], now);
            if (satisfied) {
                for (DWORD i = 0; i < count; ++i) consume(*objects[i]);
                result = WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins, and only that object is consumed.
            for (DWORD i = 0; i < count; ++i)
                if (is_signalled(*objects[i], now)) {
                    consume(*objects[i]);
                    result = WAIT_OBJECT_0 + i;
                    satisfied = true;
                    break;
                }
        }
        // Tested after the objects, so one that is signalled right at the deadline still counts as
        // success.
        if (satisfied || now >= deadline) break;
        if (!registered) {
            try {
                for (DWORD i = 0; i < count; ++i) objects[i]->waiters.push_back(&self);
            } catch (...) {
                for (DWORD i = 0; i < count; ++i) unregister(*objects[i], &self);
                for (DWORD i = 0; i < count; ++i) detail::release_object(objects[i]);
                detail::fail(ERROR_NOT_ENOUGH_MEMORY);
                return WAIT_FAILED;
            }
            registered = true;
        }
        // Wakes at the earliest due time of the armed timers, if that comes before the deadline.
        std::int64_t wake_at = deadline;
        for (DWORD i = 0; i < count; ++i)
            if (objects[i]->type == object_type::timer && objects[i]->armed &&
                objects[i]->due_ns < wake_at)
                wake_at = objects[i]->due_ns;
        sleep_until(self, wake_at);
        now = detail::monotonic_ns();
    }
    // Unregister first: releasing may drop the last reference if the handle was closed during the
    // wait.
    for (DWORD i = 0; i < count; ++i) {
        if (registered) unregister(*objects[i], &self);
        detail::release_object(objects[i]);
    }
    return result;
}

}  // namespace

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) noexcept {
    if (DWORD e = detail::injected_failure("WaitForSingleObjectEx")) {
        detail::fail(e);
        return WAIT_FAILED;
    }
    return wait(1, &handle, false, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, HANDLE const* handles, BOOL wait_all,
                               DWORD milliseconds, BOOL) noexcept {
    if (DWORD e = detail::injected_failure("WaitForMultipleObjectsEx")) {
        detail::fail(e);
        return WAIT_FAILED;
    }
    return wait(count, handles, wait_all != FALSE, milliseconds);
}

}  // namespace quelm::win32
