#pragma once

// A millisecond tick count for header code.

#include <cstdint>

#include <quelm/thread/config.hpp>

namespace quelm::detail::win32 {

// The address of the system's GetTickCount64 (milliseconds on the monotonic clock).
extern QUELM_THREAD_DECL std::uint64_t (*gettickcount64)() noexcept;

}  // namespace quelm::detail::win32
