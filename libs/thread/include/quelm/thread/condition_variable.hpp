#pragma once

// quelm::condition_variable: waits on a unique_lock<mutex>, woken by
// notify_one and notify_all. A wait is an interruption point.
//
// Waiters join a generation; each generation has its own semaphore and every
// waiter also competes for one unit of the variable's wake semaphore, so a
// notify reaches only the threads that waited before it. Like every condition
// variable it may wake spuriously: wait in a loop over the predicate.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/thread/detail/interruptible_wait.hpp>
#include <quelm/thread/detail/intrusive_ptr.hpp>
#include <quelm/thread/detail/timepoint.hpp>
#include <quelm/thread/exceptions.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>
#include <quelm/win32/handles.hpp>

namespace quelm {

namespace detail {

inline void close_valid_handle(win32::HANDLE h) noexcept {
    if (h && h != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(h);
}

inline win32::HANDLE new_wake_semaphore() {
    win32::HANDLE h =
        win32::CreateSemaphoreA(nullptr, 0, INT32_MAX, nullptr);  // the system LONG_MAX
    if (!h) throw_wrapped(thread_resource_error());
    return h;
}

// One generation of waiters.
struct cv_wait_entry {
    win32::HANDLE semaphore;
    win32::HANDLE wake_sem;  // this entry's own handle to the variable's wake semaphore
    std::int32_t waiters;    // changed under the variable's internal mutex
    bool notified;
    std::atomic<std::int32_t> references;
};
static_assert(sizeof(cv_wait_entry) == 32);

inline void intrusive_ptr_add_ref(cv_wait_entry* e) noexcept {
    e->references.fetch_add(1, std::memory_order_relaxed);
}

inline void intrusive_ptr_release(cv_wait_entry* e) noexcept {
    if (e->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        close_valid_handle(e->wake_sem);
        close_valid_handle(e->semaphore);
        delete e;
    }
}

}  // namespace detail

class condition_variable {
public:
    condition_variable() = default;
    condition_variable(condition_variable const&) = delete;
    condition_variable& operator=(condition_variable const&) = delete;
    ~condition_variable() { detail::close_valid_handle(wake_sem_); }

    // Unlocks `lock`, sleeps until notified, locks again (also when it throws).
    void wait(unique_lock<mutex>& lock) {
        do_wait_until(lock, detail::mono_platform_timepoint::forever());
    }

    template <class Predicate>
    void wait(unique_lock<mutex>& lock, Predicate pred) {
        while (!pred()) wait(lock);
    }

    // no_timeout when notified (or woken spuriously) before `d` passed.
    template <class Rep, class Period>
    std::cv_status wait_for(unique_lock<mutex>& lock, std::chrono::duration<Rep, Period> const& d) {
        return do_wait_until(lock, detail::deadline_after(d)) ? std::cv_status::no_timeout
                                                              : std::cv_status::timeout;
    }

    template <class Rep, class Period, class Predicate>
    bool wait_for(unique_lock<mutex>& lock, std::chrono::duration<Rep, Period> const& d,
                  Predicate pred) {
        detail::mono_platform_timepoint deadline = detail::deadline_after(d);
        while (!pred())
            if (!do_wait_until(lock, deadline)) return pred();
        return true;
    }

    void notify_one() {
        if (total_count_.load(std::memory_order_acquire) == 0) return;
        unique_lock<mutex> guard(internal_mutex_);
        if (total_count_.load(std::memory_order_relaxed) == 0) return;
        total_count_.fetch_sub(1, std::memory_order_relaxed);
        win32::ReleaseSemaphore(wake_sem_, 1, nullptr);
        for (auto& entry : generations_) {
            entry->notified = true;
            win32::ReleaseSemaphore(entry->semaphore, 1, nullptr);
        }
        std::vector<intrusive_ptr<detail::cv_wait_entry>> kept;
        for (auto& entry : generations_)
            if (entry->waiters != 0) kept.push_back(entry);
        generations_.swap(kept);
    }

    void notify_all() {
        if (total_count_.load(std::memory_order_acquire) == 0) return;
        unique_lock<mutex> guard(internal_mutex_);
        std::int32_t n = total_count_.load(std::memory_order_relaxed);
        if (n == 0) return;
        total_count_.store(0, std::memory_order_relaxed);
        win32::ReleaseSemaphore(wake_sem_, n, nullptr);
        for (auto& entry : generations_) {
            entry->notified = true;
            if (entry->waiters > 0)
                win32::ReleaseSemaphore(entry->semaphore, entry->waiters, nullptr);
        }
        generations_.clear();
        detail::close_valid_handle(wake_sem_);
        wake_sem_ = nullptr;
    }

private:
    // Joins the newest generation, or opens a new one when that was notified.
    intrusive_ptr<detail::cv_wait_entry> join_generation() {
        unique_lock<mutex> guard(internal_mutex_);
        if (!wake_sem_) wake_sem_ = detail::new_wake_semaphore();
        if (generations_.empty() || generations_.back()->notified) {
            win32::HANDLE semaphore = detail::new_wake_semaphore();
            win32::HANDLE own_wake = nullptr;
            if (!win32::DuplicateHandle(win32::GetCurrentProcess(), wake_sem_,
                                        win32::GetCurrentProcess(), &own_wake, 0, win32::FALSE,
                                        win32::DUPLICATE_SAME_ACCESS)) {
                win32::CloseHandle(semaphore);
                throw_wrapped(thread_resource_error());
            }
            auto* entry = new detail::cv_wait_entry{semaphore, own_wake, 0, false, {0}};
            generations_.push_back(intrusive_ptr<detail::cv_wait_entry>(entry));
        }
        intrusive_ptr<detail::cv_wait_entry> entry = generations_.back();
        ++entry->waiters;
        total_count_.fetch_add(1, std::memory_order_release);
        return entry;
    }

    void leave_generation(detail::cv_wait_entry& entry) {
        unique_lock<mutex> guard(internal_mutex_);
        --entry.waiters;
    }

    // True when woken by a notify (or spuriously), false at the deadline.
    bool do_wait_until(unique_lock<mutex>& lock, detail::mono_platform_timepoint const& deadline) {
        intrusive_ptr<detail::cv_wait_entry> entry = join_generation();
        lock.unlock();
        struct relock {
            condition_variable& cv;
            detail::cv_wait_entry& entry;
            unique_lock<mutex>& lock;
            ~relock() noexcept(false) {
                cv.leave_generation(entry);
                lock.lock();
            }
        } relocker{*this, *entry, lock};
        for (;;) {
            if (!this_thread::interruptible_wait(entry->semaphore, deadline)) return false;
            if (win32::WaitForSingleObjectEx(entry->wake_sem, 0, win32::FALSE) == 0) return true;
        }
    }

    mutex internal_mutex_;
    std::atomic<std::int32_t> total_count_{0};
    std::vector<intrusive_ptr<detail::cv_wait_entry>> generations_;
    win32::HANDLE wake_sem_ = nullptr;
};

}  // namespace quelm
