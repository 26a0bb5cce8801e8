/*
 * Keeps the process-wide table that maps handles to reference-counted kernel objects, and builds
 * events, semaphores, waitable timers, closing and duplication on it. The create calls go through
 * create_named, which opens the object registered under a name or makes a new one and gives it a
 * slot. Calls that change state look the object up, update it and wake its waiters where a wait
 * could now end. One object lock guards the table, the name registry, the live counts and the
 * objects' fields, so the table helpers expect their caller to hold it. An object lives until
 * release_object drops its last reference, which can be after its last handle was closed.
 */
#include <time.h>

#include <deque>
#include <map>
#include <new>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/time.hpp>

#include "failure.hpp"
#include "file_object.hpp"
#include "kernel_object.hpp"

namespace quelm::win32 {

namespace detail {

namespace {

pthread_mutex_t the_object_lock = PTHREAD_MUTEX_INITIALIZER;

// Immortal: threads may still close handles while exit() runs destructors.
// Handle values are 4 x (slot + 1), as Windows hands out multiples of four.
// Closed slots are reused oldest first, and only once many are free, so that
// a recently closed handle stays invalid instead of naming a new object.
struct handle_table {
    // Null marks a closed slot. The list never shrinks, so an index stays valid once handed out.
    std::vector<kernel_object*> slots;
    std::deque<std::size_t> free_slots;
    // These pointers are not counted as references: release_object removes the entry when the
    // object dies, so a name lasts only as long as its object.
    std::map<std::string, kernel_object*> names;
    // Indexed by the numeric value of object_type, so a new type needs room here.
    std::size_t live[5] = {};
};

handle_table& table() {
    static handle_table* t = new handle_table;
    return *t;
}

constexpr std::size_t max_handles = std::size_t{1} << 24;
// With 1025 free slots the oldest is reused; with 1024 or fewer the table grows instead.
constexpr std::size_t reuse_after_free = 1024;

std::size_t slot_of(HANDLE handle) noexcept {
    auto value = reinterpret_cast<std::uintptr_t>(handle);
    // Zero and values that are no multiple of four map to max_handles, which is past the end of
    // any table, so object_of finds nothing. INVALID_HANDLE_VALUE, with all bits set, is caught
    // here too. Handle 8 gives slot 1.
    if (value == 0 || value % 4 != 0) return max_handles;
    return value / 4 - 1;
}

}  // namespace

pthread_mutex_t& object_lock() noexcept {
    return the_object_lock;
}

std::int64_t monotonic_ns() noexcept {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

kernel_object* new_object(testing::object_type type) {
    auto* object = new kernel_object;
    object->type = type;
    // Only threads get a gate, and release_object destroys it under the same condition; the two
    // have to stay in step.
    if (type == testing::object_type::thread) pthread_cond_init(&object->gate, nullptr);
    ++table().live[static_cast<int>(type)];
    return object;
}

HANDLE insert_handle(kernel_object* object) {
    // Does not touch the reference count: a new object's first handle uses the reference it starts
    // with, while callers adding a handle to an existing object must count one after success. If
    // push_back throws, neither table nor object has changed.
    handle_table& t = table();
    std::size_t slot;
    if (t.free_slots.size() > reuse_after_free) {
        slot = t.free_slots.front();
        t.free_slots.pop_front();
        t.slots[slot] = object;
    } else {
        if (t.slots.size() >= max_handles) return nullptr;
        slot = t.slots.size();
        t.slots.push_back(object);
    }
    return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

kernel_object* object_of(HANDLE handle) noexcept {
    // The pointer is borrowed and holds only while the lock is held, unless the caller adds a
    // reference. A closed handle yields null from its cleared slot.
    std::size_t slot = slot_of(handle);
    handle_table& t = table();
    return slot < t.slots.size() ? t.slots[slot] : nullptr;
}

void wake_waiters(kernel_object* object) noexcept {
    // Each waiter sleeps on its own condition variable. The signal carries no result, so callers
    // update the object before they call this.
    for (waiter* w : object->waiters) pthread_cond_signal(&w->wake);
}

void release_object(kernel_object* object) noexcept {
    if (--object->references != 0) return;
    handle_table& t = table();
    // The registry entry has to go before the object is deleted, or a later open by name would
    // find a dangling pointer.
    if (!object->name.empty()) t.names.erase(object->name);
    --t.live[static_cast<int>(object->type)];
    if (object->type == testing::object_type::thread) pthread_cond_destroy(&object->gate);
    // Destroying the file state can close its descriptors, and this happens with the object lock
    // still held.
    if (object->file) destroy_file_state(object->file);
    delete object;
}

}  // namespace detail

using detail::kernel_object;
using detail::object_guard;
using testing::object_type;

namespace {

// Creates an object or, for a name already in the registry, opens that one.
// Runs with the object lock held. `make` fills in a fresh object.
template <class Make>
HANDLE create_named(object_type type, LPCSTR name, Make make) noexcept {
    try {
        auto& names = detail::table().names;
        // A null or empty name makes an unnamed object, which skips the registry and leaves the
        // last error alone on success.
        if (name && *name) {
            auto found = names.find(name);
            if (found != names.end()) {
                kernel_object* existing = found->second;
                // All object types share one registry, so a name taken by a semaphore cannot be
                // opened as an event.
                if (existing->type != type) return (detail::fail(ERROR_INVALID_HANDLE), nullptr);
                HANDLE h = detail::insert_handle(existing);
                if (!h) return (detail::fail(ERROR_NO_MORE_ITEMS), nullptr);
                // Counted only once the handle exists, so a failed or throwing insert_handle
                // leaves the object's count right. `make` is not run on this path: the existing
                // object keeps its state, whatever the caller passed.
                ++existing->references;
                SetLastError(ERROR_ALREADY_EXISTS);
                return h;
            }
        }
        kernel_object* object = detail::new_object(type);
        make(*object);
        HANDLE h = detail::insert_handle(object);
        if (!h) {
            // The object has no name yet, so this release destroys it without touching the
            // registry.
            detail::release_object(object);
            return (detail::fail(ERROR_NO_MORE_ITEMS), nullptr);
        }
        if (name && *name) {
            object->name = name;
            names.emplace(object->name, object);
            SetLastError(ERROR_SUCCESS);
        }
        return h;
    } catch (std::bad_alloc const&) {
        return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), nullptr);
    }
}

kernel_object* object_of_type(HANDLE handle, object_type type) noexcept {
    kernel_object* object = detail::object_of(handle);
    if (!object || object->type != type) return (detail::fail(ERROR_INVALID_HANDLE), nullptr);
    return object;
}

}  // namespace

BOOL CloseHandle(HANDLE handle) noexcept {
    object_guard guard;
    kernel_object* object = detail::object_of(handle);
    if (!object) return detail::fail(ERROR_INVALID_HANDLE);
    auto& t = detail::table();
    // object_of accepted the handle, so it is a nonzero multiple of four and the subtraction
    // cannot wrap.
    std::size_t slot = reinterpret_cast<std::uintptr_t>(handle) / 4 - 1;
    // Cleared before the release, so the handle is invalid at once even if a file_ref or another
    // handle keeps the object alive.
    t.slots[slot] = nullptr;
    try {
        t.free_slots.push_back(slot);
    } catch (std::bad_alloc const&) {
        // The slot is lost for reuse; the handle is still closed.
    }
    detail::release_object(object);
    return TRUE;
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD, BOOL, DWORD options) noexcept {
    // Only duplication within this process is supported, so both process handles have to be the
    // current one.
    if (DWORD e = detail::injected_failure("DuplicateHandle")) return detail::fail(e);
    if (source_process != GetCurrentProcess() || target_process != GetCurrentProcess())
        return detail::fail(ERROR_INVALID_HANDLE);
    if (!target) return detail::fail(ERROR_INVALID_PARAMETER);
    {
        // The block ends the guard before CloseHandle below, which takes the same lock itself and
        // would otherwise deadlock.
        object_guard guard;
        kernel_object* object = detail::object_of(source);
        if (!object) return detail::fail(ERROR_INVALID_HANDLE);
        HANDLE copy;
        try {
            copy = detail::insert_handle(object);
        } catch (std::bad_alloc const&) {
            return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (!copy) return detail::fail(ERROR_NO_MORE_ITEMS);
        // The copy is counted before the source may be closed, so closing the source cannot drop
        // the last reference.
        ++object->references;
        *target = copy;
    }
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
    return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name) noexcept {
    if (DWORD e = detail::injected_failure("CreateEventA")) return (detail::fail(e), nullptr);
    object_guard guard;
    return create_named(object_type::event, name, [&](kernel_object& o) {
        o.manual_reset = manual_reset != FALSE;
        o.signalled = initial_state != FALSE;
    });
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) noexcept {
    if (DWORD e = detail::injected_failure("OpenEventA")) return (detail::fail(e), nullptr);
    // Opening needs a name, unlike creating, where a missing one means an unnamed object.
    if (!name || !*name) return (detail::fail(ERROR_INVALID_PARAMETER), nullptr);
    object_guard guard;
    try {
        auto& names = detail::table().names;
        auto found = names.find(name);
        if (found == names.end()) return (detail::fail(ERROR_FILE_NOT_FOUND), nullptr);
        if (found->second->type != object_type::event)
            return (detail::fail(ERROR_INVALID_HANDLE), nullptr);
        HANDLE h = detail::insert_handle(found->second);
        if (!h) return (detail::fail(ERROR_NO_MORE_ITEMS), nullptr);
        ++found->second->references;
        return h;
    } catch (std::bad_alloc const&) {
        return (detail::fail(ERROR_NOT_ENOUGH_MEMORY), nullptr);
    }
}

BOOL SetEvent(HANDLE event) noexcept {
    if (DWORD e = detail::injected_failure("SetEvent")) return detail::fail(e);
    object_guard guard;
    kernel_object* object = object_of_type(event, object_type::event);
    if (!object) return FALSE;
    // Setting an event that is already set changes nothing, so nobody has to be woken.
    if (!object->signalled) {
        object->signalled = true;
        detail::wake_waiters(object);
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE event) noexcept {
    if (DWORD e = detail::injected_failure("ResetEvent")) return detail::fail(e);
    object_guard guard;
    kernel_object* object = object_of_type(event, object_type::event);
    if (!object) return FALSE;
    object->signalled = false;
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count,
                        LPCSTR name) noexcept {
    if (DWORD e = detail::injected_failure("CreateSemaphoreA")) return (detail::fail(e), nullptr);
    // Establishes 0 <= count <= maximum with a maximum of at least 1, which ReleaseSemaphore
    // builds on.
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count)
        return (detail::fail(ERROR_INVALID_PARAMETER), nullptr);
    object_guard guard;
    return create_named(object_type::semaphore, name, [&](kernel_object& o) {
        o.count = initial_count;
        o.maximum = maximum_count;
    });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count) noexcept {
    if (DWORD e = detail::injected_failure("ReleaseSemaphore")) return detail::fail(e);
    if (release_count <= 0) return detail::fail(ERROR_INVALID_PARAMETER);
    object_guard guard;
    kernel_object* object = object_of_type(semaphore, object_type::semaphore);
    if (!object) return FALSE;
    // Comparing with the room left avoids the overflow that `count + release_count` could cause.
    // With a maximum of 5 and a count of 3, releasing 2 succeeds, while releasing 3 is refused as
    // a whole and leaves the count at 3.
    if (release_count > object->maximum - object->count) return detail::fail(ERROR_TOO_MANY_POSTS);
    if (previous_count) *previous_count = object->count;
    object->count += release_count;
    detail::wake_waiters(object);
    return TRUE;
}

HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, LPCSTR name) noexcept {
    if (DWORD e = detail::injected_failure("CreateWaitableTimerA"))
        return (detail::fail(e), nullptr);
    object_guard guard;
    return create_named(object_type::timer, name,
                        [&](kernel_object& o) { o.manual_reset = manual_reset != FALSE; });
}

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t epoch_difference_seconds = 11644473600;

// The monotonic time at which a due time (Windows units) falls.
std::int64_t due_on_monotonic_clock(LONGLONG due) noexcept {
    // A due time of -10000000 lies one second ahead and gives now + 1000000000 ns. Zero or more is
    // an absolute time since 1601.
    std::int64_t now = detail::monotonic_ns();
    if (due < 0) {
        // Relative: -due x 100 ns from now (saturating for absurd values).
        if (due < -((INT64_MAX - now) / 100)) return INT64_MAX;
        return now + (-due) * 100;
    }
    timespec real;
    ::clock_gettime(CLOCK_REALTIME, &real);
    // The wall clock is read once, to turn the absolute time into a distance. Later changes to the
    // wall clock therefore do not move the deadline.
    std::int64_t now_units =
        (std::int64_t{real.tv_sec} + epoch_difference_seconds) * 10000000 + real.tv_nsec / 100;
    std::int64_t ahead_units = due - now_units;
    // A time already past, including 0, becomes due at once.
    if (ahead_units <= 0) return now;
    if (ahead_units > (INT64_MAX - now) / 100) return INT64_MAX;
    return now + ahead_units * 100;
}

BOOL set_timer(HANDLE timer, LARGE_INTEGER const* due_time, LONG period,
               PTIMERAPCROUTINE routine) noexcept {
    if (!due_time || period < 0) return detail::fail(ERROR_INVALID_PARAMETER);
    // Completion routines are refused outright instead of being silently ignored.
    if (routine) return detail::fail(ERROR_CALL_NOT_IMPLEMENTED);
    std::int64_t due = due_on_monotonic_clock(due_time->QuadPart);
    object_guard guard;
    kernel_object* object = object_of_type(timer, object_type::timer);
    if (!object) return FALSE;
    object->armed = true;
    object->due_ns = due;
    // Milliseconds to nanoseconds, widened first: a period of 5000 gives 5000000000, which does
    // not fit into 32 bits.
    object->period_ns = std::int64_t{period} * 1000000;
    detail::wake_waiters(object);  // their earliest deadline may have moved
    return TRUE;
}

}  // namespace

BOOL SetWaitableTimer(HANDLE timer, LARGE_INTEGER const* due_time, LONG period,
                      PTIMERAPCROUTINE routine, LPVOID, BOOL) noexcept {
    if (DWORD e = detail::injected_failure("SetWaitableTimer")) return detail::fail(e);
    return set_timer(timer, due_time, period, routine);
}

BOOL SetWaitableTimerEx(HANDLE timer, LARGE_INTEGER const* due_time, LONG period,
                        PTIMERAPCROUTINE routine, LPVOID, PREASON_CONTEXT, ULONG) noexcept {
    if (DWORD e = detail::injected_failure("SetWaitableTimerEx")) return detail::fail(e);
    // The wake context and the tolerable delay are ignored, so this behaves like SetWaitableTimer.
    return set_timer(timer, due_time, period, routine);
}

namespace testing {

std::size_t live_objects(object_type type) noexcept {
    object_guard guard;
    // Counts objects, not handles: a duplicated handle adds nothing, and an object kept alive by a
    // file_ref still counts after its handle is closed.
    return detail::table().live[static_cast<int>(type)];
}

std::size_t named_objects() noexcept {
    object_guard guard;
    return detail::table().names.size();
}

}  // namespace testing

}  // namespace quelm::win32
