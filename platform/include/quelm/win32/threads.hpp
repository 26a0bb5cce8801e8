#pragma once

// Starting threads and naming threads and the process.

#include <cstdint>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr unsigned CREATE_SUSPENDED = 0x00000004;
inline constexpr unsigned STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

using thread_start_routine = unsigned (*)(void* argument);

// Starts `start(argument)` on a new thread and returns a handle to its thread
// object (0 on failure, with errno and the last error set). The thread id is
// stored in `*thread_id` before this returns, even for a suspended thread.
// With CREATE_SUSPENDED the thread waits for ResumeThread before it calls
// `start`. The handle is signalled for ever once `start` returns or the
// thread unwinds (pthread_exit, cancellation). Stack sizes are reservations,
// rounded up to whole 64 KiB and at least 64 KiB; 0 takes the default.
// Unlike Windows, the handle is signalled before the thread's C++
// thread_local destructors and pthread key destructors (and so the thread
// detach hooks) have run: a joiner may return while they still run.
QUELM_PLATFORM_DECL std::uintptr_t _beginthreadex(void* security, unsigned stack_size,
                                                  thread_start_routine start, void* argument,
                                                  unsigned flags, unsigned* thread_id) noexcept;

// Releases a suspended thread. Returns the previous suspend count (1 for a
// thread still waiting, 0 for a running one), (DWORD)-1 for a bad handle.
QUELM_PLATFORM_DECL DWORD ResumeThread(HANDLE thread) noexcept;

// The kernel's id of the calling thread (never 0; reused after a thread ends),
// for every thread, whoever started it.
QUELM_PLATFORM_DECL DWORD GetCurrentThreadId() noexcept;
QUELM_PLATFORM_DECL DWORD GetCurrentProcessId() noexcept;

}  // namespace quelm::win32
