#pragma once

// What a thread does to itself: its id, yielding, sleeping, exit functions,
// and interruption (points, and the scoped switches that turn it off and on).

#include <chrono>
#include <type_traits>
#include <utility>

#include <quelm/thread/config.hpp>
#include <quelm/thread/detail/interruptible_wait.hpp>
#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/thread/detail/timepoint.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::this_thread {

QUELM_THREAD_DECL void yield() noexcept;

// Throws thread_interrupted (consuming the request) when interruption is
// enabled and requested.
QUELM_THREAD_DECL void interruption_point();
QUELM_THREAD_DECL bool interruption_enabled() noexcept;
// A pending request, whether or not interruption is enabled.
QUELM_THREAD_DECL bool interruption_requested() noexcept;

// Sleeps for `d`; an interruption point.
template <class Rep, class Period>
void sleep_for(std::chrono::duration<Rep, Period> const& d) {
    interruptible_wait(win32::INVALID_HANDLE_VALUE, detail::deadline_after(d));
}

namespace no_interruption_point {
template <class Rep, class Period>
void sleep_for(std::chrono::duration<Rep, Period> const& d) {
    non_interruptible_wait(win32::INVALID_HANDLE_VALUE, detail::deadline_after(d));
}
}  // namespace no_interruption_point

// Turns interruption off for its scope and puts back what it found.
class disable_interruption {
public:
    QUELM_THREAD_DECL disable_interruption() noexcept;
    QUELM_THREAD_DECL ~disable_interruption() noexcept;
    disable_interruption(disable_interruption const&) = delete;
    disable_interruption& operator=(disable_interruption const&) = delete;

private:
    friend class restore_interruption;
    bool interruption_was_enabled;
};

// Inside a disable_interruption: turns interruption back on for its scope
// when it was on before the disabler.
class restore_interruption {
public:
    QUELM_THREAD_DECL explicit restore_interruption(disable_interruption& disabler) noexcept;
    QUELM_THREAD_DECL ~restore_interruption() noexcept;
    restore_interruption(restore_interruption const&) = delete;
    restore_interruption& operator=(restore_interruption const&) = delete;
};

// Runs `f()` when the calling thread ends, after the functions registered
// later (exit functions run newest first).
template <class F>
void at_thread_exit(F f) {
    struct exit_function final : detail::thread_exit_function_base {
        explicit exit_function(F&& g) : g_(std::move(g)) {}
        void operator()() override { g_(); }
        F g_;
    };
    auto* func = detail::heap_new<exit_function>(std::move(f));
    try {
        detail::add_thread_exit_function(func);
    } catch (...) {
        func->~exit_function();
        win32::HeapFree(win32::GetProcessHeap(), 0, func);
        throw;
    }
}

}  // namespace quelm::this_thread
