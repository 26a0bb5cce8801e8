#pragma once

// Processor times of the current process and the current thread.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Creation time (system time, 100 ns units since 1601; zero when /proc cannot
// tell it), exit time (zero: the process runs), and the processor time spent in the kernel and in user mode
// (100 ns units). Only the GetCurrentProcess() pseudo handle is served; other
// handles fail with ERROR_INVALID_HANDLE, null pointers with ERROR_NOACCESS.
QUELM_PLATFORM_DECL BOOL GetProcessTimes(HANDLE process, FILETIME* creation_time,
                                         FILETIME* exit_time, FILETIME* kernel_time,
                                         FILETIME* user_time) noexcept;

// The same for the calling thread, given the GetCurrentThread() pseudo handle.
QUELM_PLATFORM_DECL BOOL GetThreadTimes(HANDLE thread, FILETIME* creation_time, FILETIME* exit_time,
                                        FILETIME* kernel_time, FILETIME* user_time) noexcept;

}  // namespace quelm::win32
