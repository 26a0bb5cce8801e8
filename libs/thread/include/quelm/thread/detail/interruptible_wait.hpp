#pragma once

// The library's blocking primitives, on which sleeps, timed joins and
// condition-variable waits are built.

#include <quelm/thread/config.hpp>
#include <quelm/thread/detail/timepoint.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::this_thread {

// Waits for `handle` (INVALID_HANDLE_VALUE: none, a pure sleep) until
// `deadline`. True when the handle was signalled, false at the deadline or
// when the system wait failed (a closed or invalid handle). Throws
// thread_interrupted when the calling thread has interruption enabled and an
// interruption is requested, consuming the request.
QUELM_THREAD_DECL bool interruptible_wait(void* handle,
                                          detail::mono_platform_timepoint const& deadline);

namespace no_interruption_point {
// The same, never interrupted.
QUELM_THREAD_DECL bool non_interruptible_wait(void* handle,
                                              detail::mono_platform_timepoint const& deadline);
}  // namespace no_interruption_point

}  // namespace quelm::this_thread
