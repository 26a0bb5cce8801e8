#pragma once

// The lock and condition of the pool's entries: one 32-bit word each, on
// futexes. Lighter than the pthread objects (no owner bookkeeping, no type
// dispatch), and the lock's fast path is one compare-and-swap. Both are
// zero-initialised, constant-initialisable and need no destruction.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace quelm::atomics::detail::lock_pool {

namespace futex {

// Sleeps while `*word == expected`, at most `timeout` when given. Returns 0
// when woken (or spuriously), ETIMEDOUT when the time ran out, EAGAIN when the
// word had already changed.
inline int wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                timespec const* timeout = nullptr) noexcept {
    long r = ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE,
                       expected, timeout, nullptr, 0);
    return r == 0 ? 0 : errno;
}

inline void wake(std::atomic<std::uint32_t>& word, int count) noexcept {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count,
              nullptr, nullptr, 0);
}

}  // namespace futex

// A mutex: 0 free, 1 locked, 2 locked with sleepers (so unlock must wake one).
class pool_lock {
public:
    void lock() noexcept {
        std::uint32_t seen = 0;
        if (state_.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            return;
        lock_contended(seen);
    }

    void unlock() noexcept {
        if (state_.exchange(0, std::memory_order_release) == 2) futex::wake(state_, 1);
    }

private:
    void lock_contended(std::uint32_t seen) noexcept {
        // A short spin: critical sections under the pool's locks are brief.
        for (int spin = 0; spin < 100 && seen != 2; ++spin) {
            __builtin_ia32_pause();
            seen = 0;
            if (state_.compare_exchange_weak(seen, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
        }
        // Announce a sleeper; whoever unlocks next wakes one.
        while (state_.exchange(2, std::memory_order_acquire) != 0) futex::wait(state_, 2);
    }

    std::atomic<std::uint32_t> state_{0};
};
static_assert(sizeof(pool_lock) == 4);

// A condition variable for waits under a pool_lock. A waiter samples the
// sequence under the lock; a notifier bumps it under the same lock before
// waking, so a wake-up between the waiter's unlock and its sleep is seen as a
// changed word and never lost.
class pool_condition {
public:
    // Releases `lock`, sleeps until notified, at most `timeout` when given,
    // then takes `lock` again. True when the time ran out.
    bool wait(pool_lock& lock, timespec const* timeout = nullptr) noexcept {
        std::uint32_t seen = sequence_.load(std::memory_order_relaxed);
        lock.unlock();
        int result = futex::wait(sequence_, seen, timeout);
        lock.lock();
        return result == ETIMEDOUT;
    }

    void notify_one() noexcept {
        sequence_.fetch_add(1, std::memory_order_relaxed);
        futex::wake(sequence_, 1);
    }

    void notify_all() noexcept {
        sequence_.fetch_add(1, std::memory_order_relaxed);
        futex::wake(sequence_, 0x7FFFFFFF);
    }

private:
    std::atomic<std::uint32_t> sequence_{0};
};
static_assert(sizeof(pool_condition) == 4);

}  // namespace quelm::atomics::detail::lock_pool
