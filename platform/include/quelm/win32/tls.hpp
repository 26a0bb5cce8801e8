#pragma once

// Thread-local slots and the thread-detach dispatch.
//
// Each thread has its own array of slots owned by the layer (not pthread
// keys: glibc clears a key's value before its destructor runs, and the
// detach hooks below must still read the slots). When a thread that stored a
// non-null value in any slot ends, the registered detach hooks run on it
// while its slots are still readable, standing in for a library's
// thread-detach notification. A hook that stores a value again is called
// once more after all hooks have run (up to the system's limit of rounds).
// On a thread started by _beginthreadex the hooks run before its thread
// object is signalled, also when it ends by pthread_exit or cancellation.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
inline constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;

// A new slot, null in every thread; TLS_OUT_OF_INDEXES when all
// TLS_MINIMUM_AVAILABLE slots are taken (ERROR_NO_MORE_ITEMS).
QUELM_PLATFORM_DECL DWORD TlsAlloc() noexcept;
// The calling thread's value (null when never set). Unlike Windows it does not
// clear the last error on success (no stand-in does): ERROR_INVALID_PARAMETER
// for an index that is not allocated.
QUELM_PLATFORM_DECL LPVOID TlsGetValue(DWORD index) noexcept;
QUELM_PLATFORM_DECL BOOL TlsSetValue(DWORD index, LPVOID value) noexcept;
// Frees the slot; its values in every thread are forgotten.
QUELM_PLATFORM_DECL BOOL TlsFree(DWORD index) noexcept;

using thread_detach_hook = void (*)() noexcept;

// Registers a library's hook for thread detach (at most 16 in the process;
// false when full). A library removes its hook before it is unloaded.
QUELM_PLATFORM_DECL bool add_thread_detach_hook(thread_detach_hook hook) noexcept;
QUELM_PLATFORM_DECL void remove_thread_detach_hook(thread_detach_hook hook) noexcept;

}  // namespace quelm::win32
