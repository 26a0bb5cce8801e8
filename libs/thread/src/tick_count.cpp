/*
 * Points gettickcount64 at GetTickCount64 during constant initialization, before dynamic
 * initializers run.
 */
#include <quelm/thread/detail/tick_count.hpp>
#include <quelm/win32/time.hpp>

namespace quelm::detail::win32 {

std::uint64_t (*gettickcount64)() noexcept = &::quelm::win32::GetTickCount64;

}  // namespace quelm::detail::win32
