#pragma once

// quelm::mutex: a non-recursive lock that costs one atomic instruction when
// uncontended and parks waiters on an auto-reset event created on first
// contention.
//
// The lock word: bit 31 locked; bit 30 an unlock has signalled the event and
// no woken waiter has consumed it yet; bits 0-29 the number of sleeping
// waiters. A zero-filled mutex is a valid unlocked one, so a static instance
// needs no constructor call. The layout (word, then event handle) is shared
// by every module that locks the same mutex: keep it.
//
// lock() and unlock() throw thread_resource_error (wrapped) when the event
// cannot be created; a failed lock leaves the mutex as it was.

#include <atomic>
#include <cstdint>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/thread/exceptions.hpp>
#include <quelm/win32/handles.hpp>

namespace quelm {

class mutex {
public:
    constexpr mutex() noexcept = default;
    mutex(mutex const&) = delete;
    mutex& operator=(mutex const&) = delete;
    ~mutex() { close_event(); }

    void lock() {
        std::int32_t word = active_count_.load(std::memory_order_relaxed);
        while (!(word & locked_bit))
            if (active_count_.compare_exchange_weak(word, word | locked_bit,
                                                    std::memory_order_acquire))
                return;
        // Register as a waiter, or take the lock if it came free meanwhile.
        for (;;) {
            std::int32_t desired = (word & locked_bit) ? word + 1 : (word | locked_bit);
            if (active_count_.compare_exchange_weak(word, desired, std::memory_order_acquire)) {
                if (!(word & locked_bit)) return;
                word = desired;
                break;
            }
        }
        win32::HANDLE event;
        try {
            event = get_event();
        } catch (...) {
            // Take back the waiter this call announced: no unlock may signal
            // for a waiter that never sleeps.
            active_count_.fetch_sub(1, std::memory_order_relaxed);
            throw;
        }
        for (;;) {
            while (win32::WaitForSingleObjectEx(event, win32::INFINITE, win32::FALSE) != 0) {
            }
            // Claim: one waiter less, the event's signal consumed, locked.
            std::int32_t expected = (word & ~locked_bit) | event_set_bit;
            bool sleep_again = false;
            while (!sleep_again) {
                std::int32_t desired = ((expected - 1) & waiter_mask) | locked_bit;
                if (active_count_.compare_exchange_weak(expected, desired,
                                                        std::memory_order_acquire))
                    return;
                // Another thread retook the lock: drop the signal, sleep again.
                // Once the lock is free again, retry the claim.
                while (expected & locked_bit)
                    if (active_count_.compare_exchange_weak(expected, expected & ~event_set_bit,
                                                            std::memory_order_relaxed)) {
                        word = expected & ~event_set_bit;
                        sleep_again = true;
                        break;
                    }
            }
        }
    }

    void unlock() {
        std::int32_t old = active_count_.fetch_add(locked_bit, std::memory_order_release);
        if ((old & event_set_bit) || old == locked_bit) return;
        std::int32_t word = active_count_.load(std::memory_order_relaxed);
        do {
            if (word & event_set_bit) return;
        } while (!active_count_.compare_exchange_weak(word, word | event_set_bit,
                                                      std::memory_order_relaxed));
        win32::SetEvent(get_event());
    }

    // Closes the event, if any; for a static mutex at exit and the destructor.
    void close_event() noexcept {
        if (win32::HANDLE old = event_.exchange(nullptr, std::memory_order_acq_rel))
            win32::CloseHandle(old);
    }

private:
    static constexpr std::int32_t locked_bit = INT32_MIN;  // bit 31
    static constexpr std::int32_t event_set_bit = 0x40000000;
    static constexpr std::int32_t waiter_mask = 0x3FFFFFFF;

    win32::HANDLE get_event() {
        win32::HANDLE current = event_.load(std::memory_order_acquire);
        if (current) return current;
        win32::HANDLE fresh = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
        if (!fresh) throw_wrapped(thread_resource_error());
        if (event_.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return fresh;
        win32::CloseHandle(fresh);
        return current;
    }

    std::atomic<std::int32_t> active_count_{0};
    std::atomic<win32::HANDLE> event_{nullptr};
};

static_assert(sizeof(mutex) == 16, "the lock word and the event handle, shared across modules");

}  // namespace quelm
