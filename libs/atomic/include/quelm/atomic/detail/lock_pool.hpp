#pragma once

// The process-wide pool of 256 locks behind the lock-based atomic operations
// and the address waits of the header-level atomic types.
//
// Header code hashes an object's address, locks the pool entry the low 8 bits
// of the hash select, does its work under that lock and, to block until the
// object changes, registers the address with the entry and sleeps on a
// condition that belongs to that address alone. Addresses that share an
// entry share its lock but never each other's wake-ups.
//
// Expected order: lock -> allocate_wait_state -> repeatedly (check the value,
// wait or wait_for) -> free_wait_state -> unlock. Notifiers lock the same
// entry and call notify_one or notify_all. Every call but the fences requires
// the entry to be locked by the caller. A null state (memory ran out) is valid
// wherever a state is taken: the waits then degrade to yielding the processor.
// Nothing here throws.
//
// A process that forks while another thread holds an entry leaves that entry
// locked for ever in the child, as with any lock.

#include <chrono>
#include <ratio>

#include <quelm/atomic/config.hpp>

namespace quelm::atomics::detail::lock_pool {

// Locks entry `hash & 0xFF` exclusively and returns it.
QUELM_ATOMIC_DECL void* short_lock(unsigned long long hash) noexcept;

// The same as short_lock, for operations that hold the lock longer.
QUELM_ATOMIC_DECL void* long_lock(unsigned long long hash) noexcept;

// Unlocks an entry returned by short_lock or long_lock.
QUELM_ATOMIC_DECL void unlock(void* lock) noexcept;

// Registers the calling waiter for `addr` with the locked entry and returns
// the address's wait state, shared by all its waiters; null when memory ran
// out (the entry is then unchanged).
QUELM_ATOMIC_DECL void* allocate_wait_state(void* lock, void const volatile* addr) noexcept;

// Drops the calling waiter's hold on `state`; the address is unregistered when
// it was the last. Null does nothing.
QUELM_ATOMIC_DECL void free_wait_state(void* lock, void* state) noexcept;

// Releases the entry, sleeps until notified (or woken spuriously) and locks
// the entry again before returning. The caller re-checks its value.
QUELM_ATOMIC_DECL void wait(void* lock, void* state) noexcept;

// As wait, for at most `timeout`, rounded up to whole milliseconds; a negative
// timeout counts as zero. True when the wait timed out.
QUELM_ATOMIC_DECL bool wait_for(
    void* lock, void* state,
    std::chrono::duration<long long, std::ratio<1, 1000000000>> timeout) noexcept;

// Wakes one (all) waiters of exactly `addr`; nothing when nobody waits on it.
// Never allocates.
QUELM_ATOMIC_DECL void notify_one(void* lock, void const volatile* addr) noexcept;
QUELM_ATOMIC_DECL void notify_all(void* lock, void const volatile* addr) noexcept;

// A full memory fence.
QUELM_ATOMIC_DECL void thread_fence() noexcept;

// A compiler-only barrier.
QUELM_ATOMIC_DECL void signal_fence() noexcept;

}  // namespace quelm::atomics::detail::lock_pool
