#pragma once

// quelm::thread: a handle to a thread the library started. The object holds
// one reference to the thread's record; join, detach and destruction drop it
// (destroying a joinable thread detaches it). Starting failures throw
// thread_resource_error; an exception other than thread_interrupted that
// escapes the thread's function ends the process (std::terminate).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/config.hpp>
#include <quelm/thread/detail/interruptible_wait.hpp>
#include <quelm/thread/detail/intrusive_ptr.hpp>
#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/thread/detail/timepoint.hpp>
#include <quelm/thread/exceptions.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

namespace quelm {

class thread_attributes {
public:
    // Rounded up by the system (at least 64 KiB); 0 takes the default.
    void set_stack_size(std::size_t size) noexcept { stack_size_ = size; }
    std::size_t get_stack_size() const noexcept { return stack_size_; }

private:
    std::size_t stack_size_ = 0;
};

namespace detail {

template <class F>
class thread_data final : public thread_data_base {
public:
    explicit thread_data(F&& f) : f_(std::move(f)) {}
    void run() override { f_(); }

private:
    F f_;
};

// A callable with its arguments, decay-copied as std::thread does.
template <class F, class... Args>
auto bind_thread_function(F&& f, Args&&... args) {
    return [fn = std::decay_t<F>(std::forward<F>(f)),
            bound = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
        std::apply([&fn](auto&... a) { std::invoke(std::move(fn), std::move(a)...); }, bound);
    };
}

}  // namespace detail

class thread {
public:
    using id = std::uint32_t;  // 0: no thread
    using native_handle_type = void*;

    QUELM_THREAD_DECL thread() noexcept;
    QUELM_THREAD_DECL explicit thread(intrusive_ptr<detail::thread_data_base> data);

    // Starts `f(args...)` on a new thread.
    template <class F, class... Args,
              class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, thread> &&
                                       !std::is_same_v<std::decay_t<F>, thread_attributes>>>
    explicit thread(F&& f, Args&&... args)
        : thread(make_record(
              detail::bind_thread_function(std::forward<F>(f), std::forward<Args>(args)...))) {
        if (!start_thread_noexcept()) fail_start();
    }

    // The same with a requested stack size.
    template <class F, class... Args>
    thread(thread_attributes const& attributes, F&& f, Args&&... args)
        : thread(make_record(
              detail::bind_thread_function(std::forward<F>(f), std::forward<Args>(args)...))) {
        if (!start_thread_noexcept(attributes)) fail_start();
    }

    thread(thread&& other) noexcept : thread_info(std::move(other.thread_info)) {}
    thread& operator=(thread&& other) noexcept {
        thread_info = std::move(other.thread_info);
        return *this;
    }
    thread(thread const&) = delete;
    thread& operator=(thread const&) = delete;
    ~thread() { detach(); }

    void swap(thread& other) noexcept { thread_info.swap(other.thread_info); }

    QUELM_THREAD_DECL bool joinable() const noexcept;
    QUELM_THREAD_DECL id get_id() const noexcept;
    // The platform HANDLE of the thread; INVALID_HANDLE_VALUE when none.
    QUELM_THREAD_DECL native_handle_type native_handle();

    // Waits for the thread to end (an interruption point: on
    // thread_interrupted the object stays joinable). thread_exception EINVAL
    // for an object without a thread, EDEADLK for a thread joining itself,
    // and EINVAL when the wait itself fails (the thread may still run: the
    // object stays joinable).
    void join() {
        check_joinable_from_elsewhere();
        if (!join_noexcept())
            throw_wrapped(thread_exception(EINVAL, "quelm thread: waiting for the thread failed"));
    }

    // True when the thread ended within `d` (then the object is empty);
    // false leaves it joinable.
    template <class Rep, class Period>
    bool try_join_for(std::chrono::duration<Rep, Period> const& d) {
        check_joinable_from_elsewhere();
        bool ended = false;
        do_try_join_until_noexcept(detail::deadline_after(d), ended);
        return ended;
    }

    QUELM_THREAD_DECL void detach();
    QUELM_THREAD_DECL void interrupt();
    QUELM_THREAD_DECL bool interruption_requested() const noexcept;

    QUELM_THREAD_DECL static unsigned hardware_concurrency() noexcept;
    // Cores (not hardware threads); 0 when the topology cannot be read.
    QUELM_THREAD_DECL static unsigned physical_concurrency() noexcept;

    // The building blocks of the above; false when the object holds no thread.
    QUELM_THREAD_DECL bool start_thread_noexcept();
    QUELM_THREAD_DECL bool start_thread_noexcept(thread_attributes const& attributes);
    QUELM_THREAD_DECL bool join_noexcept();
    QUELM_THREAD_DECL bool do_try_join_until_noexcept(
        detail::mono_platform_timepoint const& deadline, bool& res);
    QUELM_THREAD_DECL intrusive_ptr<detail::thread_data_base> get_thread_info() const;
    QUELM_THREAD_DECL void release_handle();

private:
    template <class F>
    static intrusive_ptr<detail::thread_data_base> make_record(F&& f) {
        return intrusive_ptr<detail::thread_data_base>(
            detail::heap_new<detail::thread_data<std::decay_t<F>>>(std::forward<F>(f)));
    }

    [[noreturn]] void fail_start() {
        thread_info.reset();
        throw_wrapped(thread_resource_error());
    }

    void check_joinable_from_elsewhere() const;

    intrusive_ptr<detail::thread_data_base> thread_info;
};

namespace this_thread {
QUELM_THREAD_DECL thread::id get_id() noexcept;
}  // namespace this_thread

inline void thread::check_joinable_from_elsewhere() const {
    if (!joinable()) throw_wrapped(thread_exception(EINVAL, "quelm thread: thread not joinable"));
    if (get_id() == this_thread::get_id())
        throw_wrapped(thread_exception(EDEADLK, "quelm thread: trying joining itself"));
}

// When the calling thread ends (after its exit functions and thread-specific
// cleanups): unlocks `lock`'s mutex, then notifies all waiters of `cond`. The
// mutex stays locked until then; `lock` gives it up at once. Works the same on
// threads the library did not start. lock_error EPERM, with nothing
// registered, when `lock` has no mutex or does not own it.
QUELM_THREAD_DECL void notify_all_at_thread_exit(condition_variable& cond, unique_lock<mutex> lock);

}  // namespace quelm
