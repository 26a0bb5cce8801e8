#pragma once

// Critical sections: recursive locks owned by one thread at a time.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// Opaque storage of the size Windows gives it; only the calls below touch it.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[40];
};
static_assert(sizeof(CRITICAL_SECTION) == 40);

// Must run before any other call on `section`; DeleteCriticalSection ends its
// life (it must then be unowned). The owner may enter again; each enter needs
// its own leave. Leaving a section the thread does not own is undefined, as on
// Windows.
QUELM_PLATFORM_DECL void InitializeCriticalSection(CRITICAL_SECTION* section) noexcept;
QUELM_PLATFORM_DECL void EnterCriticalSection(CRITICAL_SECTION* section) noexcept;
QUELM_PLATFORM_DECL void LeaveCriticalSection(CRITICAL_SECTION* section) noexcept;
QUELM_PLATFORM_DECL void DeleteCriticalSection(CRITICAL_SECTION* section) noexcept;

}  // namespace quelm::win32
