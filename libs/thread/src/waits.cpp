// Waits with deadlines, interruption points and the scoped switches, yield,
// and the joins of quelm::thread.

#include <atomic>

#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/sleep.hpp>

#include "timer_setting.hpp"

namespace quelm {

namespace {

using set_timer_function = win32::BOOL (*)(win32::HANDLE, win32::LARGE_INTEGER const*, win32::LONG,
                                           win32::PTIMERAPCROUTINE, win32::LPVOID,
                                           win32::PREASON_CONTEXT, win32::ULONG) noexcept;

// For systems without SetWaitableTimerEx: the wake context and the tolerable
// delay are dropped.
win32::BOOL timer_fallback(win32::HANDLE timer, win32::LARGE_INTEGER const* due, win32::LONG period,
                           win32::PTIMERAPCROUTINE routine, win32::LPVOID argument,
                           win32::PREASON_CONTEXT, win32::ULONG) noexcept {
    return win32::SetWaitableTimer(timer, due, period, routine, argument, win32::FALSE);
}

// Looked up on first use; every thread stores the same value.
std::atomic<set_timer_function> set_waitable_timer{nullptr};

set_timer_function timer_setter() noexcept {
    // Relaxed order is enough: the pointer publishes no other data, and threads racing here merely
    // repeat the lookup.
    set_timer_function f = set_waitable_timer.load(std::memory_order_relaxed);
    if (!f) {
        win32::FARPROC found =
            win32::GetProcAddress(win32::GetModuleHandleA("KERNEL32.DLL"), "SetWaitableTimerEx");
        // The cast goes through void (*)() because GCC warns about a direct cast between unlike
        // function types.
        f = found ? reinterpret_cast<set_timer_function>(reinterpret_cast<void (*)()>(found))
                  : &timer_fallback;
        set_waitable_timer.store(f, std::memory_order_relaxed);
    }
    return f;
}

// Closes the timer on every way out of wait_until, including the throw of thread_interrupted.
struct timer_closer {
    win32::HANDLE timer = nullptr;
    ~timer_closer() { detail::close_valid_handle(timer); }
};

// Returns true only when the target is signalled, false when the deadline passes or the wait
// fails, and throws thread_interrupted on a request. The order of the handles matters: when
// several are signalled, the wait reports the lowest index, so a finished target wins over a
// pending interruption, and both win over the timer.
bool wait_until(win32::HANDLE target, detail::mono_platform_timepoint const& deadline,
                detail::thread_data_base* interruptible) {
    win32::HANDLE handles[4];
    win32::DWORD count = 0;
    int target_index = -1, interruption_index = -1, timer_index = -1;
    // INVALID_HANDLE_VALUE means there is no target: the call is then a plain sleep that can end
    // only by deadline, interruption or failure.
    if (target != win32::INVALID_HANDLE_VALUE) {
        target_index = static_cast<int>(count);
        handles[count++] = target;
    }
    // With interruption disabled the event is left out of the wait, so a request neither wakes the
    // thread nor gets reset.
    if (interruptible && interruptible->interruption_enabled) {
        interruption_index = static_cast<int>(count);
        handles[count++] = interruptible->interruption_handle;
    }

    win32::DWORD timeout = win32::INFINITE;
    timer_closer timer;
    if (!deadline.is_forever()) {
        std::int64_t diff =
            detail::remaining_until(deadline.nanoseconds, detail::mono_platform_now());
        timer.timer = win32::CreateWaitableTimerA(nullptr, win32::FALSE, nullptr);
        bool timer_set = false;
        if (timer.timer) {
            // With 1,500,000 ns left the setting is due = -20000 (2 ms, negative because it is
            // relative) and a tolerable delay of 32 ms. A deadline already past gives 0, so the
            // timer fires at once.
            detail::timer_setting setting = detail::timer_setting_for(diff);
            win32::LARGE_INTEGER due;
            due.QuadPart = setting.due;
            timer_set = timer_setter()(timer.timer, &due, 0, nullptr, nullptr, nullptr,
                                       setting.tolerable_delay_ms) != win32::FALSE;
        }
        if (timer_set) {
            timer_index = static_cast<int>(count);
            handles[count++] = timer.timer;
        } else {
            // Without a timer the deadline is kept by the wait's own timeout. The time left is
            // computed again because the attempt to make a timer has used some of it.
            std::int64_t remaining =
                detail::remaining_until(deadline.nanoseconds, detail::mono_platform_now());
            timeout = remaining < 0 ? 0 : detail::timeout_ms_for(remaining);
        }
    }

    for (;;) {
        if (count > 0) {
            win32::DWORD result = win32::WaitForMultipleObjectsEx(count, handles, win32::FALSE,
                                                                  timeout, win32::FALSE);
            // A failed wait (a closed or invalid handle) would fail again at
            // once: report it instead of retrying for ever.
            if (result == win32::WAIT_FAILED) return false;
            // Results that are not a handle's index, such as a timeout, become -1 and match none
            // of the cases below.
            int index = result < count ? static_cast<int>(result) : -1;
            if (index >= 0 && index == target_index) return true;
            if (index >= 0 && index == interruption_index) {
                // The request is consumed before the throw; left set, it would interrupt the next
                // wait as well.
                win32::ResetEvent(interruptible->interruption_handle);
                throw thread_interrupted();
            }
            if (index >= 0 && index == timer_index) return false;
            // Here timeout is still INFINITE, since the timer or nothing at all bounds the wait,
            // so the thread just waits again.
            if (timer_index >= 0 || deadline.is_forever()) {
                if (timeout == 0) return false;
                continue;
            }
        } else {
            // Reached without target, interruption event or timer, where there is nothing to pass
            // to the multiple wait.
            win32::Sleep(timeout);
            if (deadline.is_forever()) continue;
        }
        // Only waits bounded by timeout get here. One round covers at most 0xFFFFFFFE ms, about
        // 49.7 days, so a longer wait needs several, each with a freshly computed remainder: 1 ns
        // left gives another 1 ms round, exactly 0 ends the wait.
        std::int64_t remaining =
            detail::remaining_until(deadline.nanoseconds, detail::mono_platform_now());
        if (remaining < 0) return false;
        timeout = detail::timeout_ms_for(remaining);
        if (timeout == 0) return false;
    }
}

}  // namespace

bool this_thread::interruptible_wait(void* handle,
                                     detail::mono_platform_timepoint const& deadline) {
    // A thread without a record passes null here and so waits without being interruptible.
    return wait_until(handle, deadline, detail::get_current_thread_data());
}

bool this_thread::no_interruption_point::non_interruptible_wait(
    void* handle, detail::mono_platform_timepoint const& deadline) {
    return wait_until(handle, deadline, nullptr);
}

void this_thread::interruption_point() {
    detail::thread_data_base* current = detail::get_current_thread_data();
    // The zero timeout makes this a poll that never blocks; result 0 means the event is signalled.
    if (current && current->interruption_enabled &&
        win32::WaitForSingleObjectEx(current->interruption_handle, 0, win32::FALSE) == 0) {
        win32::ResetEvent(current->interruption_handle);
        throw thread_interrupted();
    }
}

bool this_thread::interruption_enabled() noexcept {
    detail::thread_data_base* current = detail::get_current_thread_data();
    return current && current->interruption_enabled;
}

bool this_thread::interruption_requested() noexcept {
    detail::thread_data_base* current = detail::get_current_thread_data();
    // Unlike interruption_point, this ignores interruption_enabled and does not reset the event,
    // so a disabled thread can still see a request.
    return current &&
           win32::WaitForSingleObjectEx(current->interruption_handle, 0, win32::FALSE) == 0;
}

void this_thread::yield() noexcept {
    win32::Sleep(0);
}

this_thread::disable_interruption::disable_interruption() noexcept
    : interruption_was_enabled(interruption_enabled()) {
    // A true flag implies that interruption_enabled() found a record, so the pointer is not null
    // here.
    if (interruption_was_enabled) detail::get_current_thread_data()->interruption_enabled = false;
}

this_thread::disable_interruption::~disable_interruption() noexcept {
    // Puts back the saved state rather than true, so an inner disabler leaves interruption off for
    // the outer one.
    if (detail::thread_data_base* current = detail::get_current_thread_data())
        current->interruption_enabled = interruption_was_enabled;
}

this_thread::restore_interruption::restore_interruption(disable_interruption& disabler) noexcept {
    // Switches interruption on only if the disabler itself had found it on; restoring an inner,
    // nested disabler changes nothing.
    if (disabler.interruption_was_enabled)
        detail::get_current_thread_data()->interruption_enabled = true;
}

this_thread::restore_interruption::~restore_interruption() noexcept {
    // Returns to the disabled state, so this object must end before the disabler it was made from.
    if (detail::thread_data_base* current = detail::get_current_thread_data())
        current->interruption_enabled = false;
}

bool thread::join_noexcept() {
    // The local reference keeps the record, and with it the handle being waited on, in use for the
    // whole wait. An interruption leaves by exception before release_handle, so the thread stays
    // joinable.
    intrusive_ptr<detail::thread_data_base> local = get_thread_info();
    if (!local) return false;
    if (!this_thread::interruptible_wait(local->thread_handle,
                                         detail::mono_platform_timepoint::forever()))
        return false;  // the wait failed: the thread may still run
    release_handle();
    return true;
}

// The return value tells whether there was a thread to join, and res whether it ended in time.
// When false is returned, res is left untouched.
bool thread::do_try_join_until_noexcept(detail::mono_platform_timepoint const& deadline,
                                        bool& res) {
    intrusive_ptr<detail::thread_data_base> local = get_thread_info();
    if (!local) return false;
    bool ended = this_thread::interruptible_wait(local->thread_handle, deadline);
    if (ended) release_handle();
    res = ended;
    return true;
}

}  // namespace quelm
