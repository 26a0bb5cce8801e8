#pragma once

// Kernel objects behind handles: events, semaphores, waitable timers and
// thread objects, closing them, and waiting for them.
//
// Every object is reference-counted: each open handle holds one reference and
// a running thread holds one on its own thread object. A wait holds a
// reference for its duration, so closing a handle that another thread waits
// on never frees the object under it. Named objects live in a registry local
// to the process; a name vanishes with the last handle of its object.

#include <cstddef>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct REASON_CONTEXT;
using PREASON_CONTEXT = REASON_CONTEXT*;
using PTIMERAPCROUTINE = void (*)(LPVOID argument, DWORD low, DWORD high);

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

// Closes one handle; the object goes with its last reference.
QUELM_PLATFORM_DECL BOOL CloseHandle(HANDLE handle) noexcept;

// A second handle to the object of `source`, within this process only (both
// process handles must be GetCurrentProcess(), else ERROR_INVALID_HANDLE).
// DUPLICATE_CLOSE_SOURCE closes `source` as well.
QUELM_PLATFORM_DECL BOOL DuplicateHandle(HANDLE source_process, HANDLE source,
                                         HANDLE target_process, HANDLE* target, DWORD access,
                                         BOOL inherit, DWORD options) noexcept;

// Events. A named create of an existing event opens it (the reset mode and
// initial state are then ignored) and sets ERROR_ALREADY_EXISTS; a named
// create of a new one sets ERROR_SUCCESS. A name held by another kind of
// object fails with ERROR_INVALID_HANDLE. Opening a missing name fails with
// ERROR_FILE_NOT_FOUND. Access masks are accepted and not enforced.
QUELM_PLATFORM_DECL HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset,
                                        BOOL initial_state, LPCSTR name) noexcept;
QUELM_PLATFORM_DECL HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) noexcept;
// Setting a signalled event changes nothing: an auto-reset event releases one
// wait however often it was set.
QUELM_PLATFORM_DECL BOOL SetEvent(HANDLE event) noexcept;
QUELM_PLATFORM_DECL BOOL ResetEvent(HANDLE event) noexcept;

// Semaphores: signalled while the count is above 0; each satisfied wait takes
// one. Releasing past the maximum fails with ERROR_TOO_MANY_POSTS and changes
// nothing.
QUELM_PLATFORM_DECL HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count,
                                            LONG maximum_count, LPCSTR name) noexcept;
QUELM_PLATFORM_DECL BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count,
                                          LONG* previous_count) noexcept;

// Waitable timers. A synchronisation timer (manual_reset FALSE) releases one
// wait per expiry; a manual-reset one stays signalled once due until it is set
// again. Due times are in 100 ns units: negative is relative to now on the
// monotonic clock, zero or positive an absolute system time (so 0 and every
// past time are due at once). A positive period re-arms a synchronisation
// timer after each expiry. Completion routines need alertable waits, which
// this layer does not have: a non-null routine fails with
// ERROR_CALL_NOT_IMPLEMENTED. The tolerable delay is accepted and unused.
QUELM_PLATFORM_DECL HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset,
                                                LPCSTR name) noexcept;
QUELM_PLATFORM_DECL BOOL SetWaitableTimer(HANDLE timer, LARGE_INTEGER const* due_time, LONG period,
                                          PTIMERAPCROUTINE routine, LPVOID routine_argument,
                                          BOOL resume) noexcept;
QUELM_PLATFORM_DECL BOOL SetWaitableTimerEx(HANDLE timer, LARGE_INTEGER const* due_time,
                                            LONG period, PTIMERAPCROUTINE routine,
                                            LPVOID routine_argument, PREASON_CONTEXT wake_context,
                                            ULONG tolerable_delay) noexcept;

// Waits. Wait-any returns WAIT_OBJECT_0 + the lowest index that is signalled
// and consumes only that object (an auto-reset event, a semaphore unit, a
// synchronisation timer); wait-all returns WAIT_OBJECT_0 once all are
// signalled at one moment and consumes each. A manual-reset event and an
// ended thread stay signalled. A zero timeout polls; INFINITE never times
// out; otherwise WAIT_TIMEOUT once `milliseconds` have passed. An invalid or
// closed handle gives WAIT_FAILED with ERROR_INVALID_HANDLE; 0 or more than
// MAXIMUM_WAIT_OBJECTS handles give WAIT_FAILED with ERROR_INVALID_PARAMETER.
// There are no alertable waits: `alertable` is ignored.
QUELM_PLATFORM_DECL DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds,
                                                BOOL alertable) noexcept;
QUELM_PLATFORM_DECL DWORD WaitForMultipleObjectsEx(DWORD count, HANDLE const* handles,
                                                   BOOL wait_all, DWORD milliseconds,
                                                   BOOL alertable) noexcept;

namespace testing {

enum class object_type { event, semaphore, timer, thread, file };

// Objects of one kind alive in the process, and names in the registry: lets a
// test see that an operation created or left no object.
QUELM_PLATFORM_DECL std::size_t live_objects(object_type type) noexcept;
QUELM_PLATFORM_DECL std::size_t named_objects() noexcept;

}  // namespace testing

}  // namespace quelm::win32
