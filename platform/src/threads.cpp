#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/threads.hpp>

#include "failure.hpp"
#include "kernel_object.hpp"
#include "tls_detach.hpp"

namespace quelm::win32 {

using detail::kernel_object;
using detail::object_guard;

namespace {

struct start_block {
    thread_start_routine start;
    void* argument;
    kernel_object* object;  // the thread's own reference
};

// Signals the thread object however the thread leaves: a return, or the forced
// unwinding of pthread_exit and cancellation. As on Windows, the thread-detach
// work of the libraries comes first, so that a joiner finds it done.
struct end_signal {
    kernel_object* object;
    ~end_signal() {
        detail::run_thread_detach();
        object_guard guard;
        object->signalled = true;
        detail::wake_waiters(object);
        detail::release_object(object);
    }
};

// A new thread and its creator hand over twice within microseconds (the id,
// then the resume): spin briefly before sleeping on the gate.
template <class Ready>
bool spin_until(Ready ready) noexcept {
    for (int i = 0; i < 256; ++i) {
        if (ready()) return true;
        __builtin_ia32_pause();
    }
    return ready();
}

// The kernel id of a thread that may not have run yet: its CPU-time clock id
// encodes it ((~tid << 3) | per-thread | scheduler clock, the kernel's ABI),
// and glibc knows the id once pthread_create returns. 0 when not available.
DWORD kernel_id_of(pthread_t thread) noexcept {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0 || (clock & 7) != 6) return 0;
    return static_cast<DWORD>(~(clock >> 3));
}

void* thread_main(void* raw) {
    start_block block = *static_cast<start_block*>(raw);
    delete static_cast<start_block*>(raw);
    kernel_object* object = block.object;
    if (object->thread_id.load(std::memory_order_acquire) == 0) {
        object_guard guard;
        object->thread_id.store(GetCurrentThreadId(), std::memory_order_release);
        pthread_cond_broadcast(&object->gate);
    }
    if (!spin_until([object] { return object->suspended.load(std::memory_order_acquire) == 0; }))
        while (object->suspended.load(std::memory_order_acquire) != 0)
            ::syscall(SYS_futex, &object->suspended, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
    end_signal signal{object};
    block.start(block.argument);
    return nullptr;
}

std::size_t reserved_stack(unsigned requested) noexcept {
    constexpr std::size_t granularity = 65536;
    if (requested == 0) return 0;
    return (std::size_t{requested} + granularity - 1) / granularity * granularity;
}

std::uintptr_t start_failed(int error) noexcept {
    errno = error;
    detail::fail_errno(error);
    return 0;
}

}  // namespace

std::uintptr_t _beginthreadex(void*, unsigned stack_size, thread_start_routine start,
                              void* argument, unsigned flags, unsigned* thread_id) noexcept {
    if (detail::injected_failure("_beginthreadex")) return start_failed(EAGAIN);
    if (!start) return start_failed(EINVAL);
    kernel_object* object;
    HANDLE handle;
    {
        object_guard guard;
        try {
            object = detail::new_object(testing::object_type::thread);
        } catch (std::bad_alloc const&) {
            return start_failed(ENOMEM);
        }
        handle = detail::insert_handle(object);
        if (!handle) {
            detail::release_object(object);
            return start_failed(EAGAIN);
        }
        object->references = 2;  // the handle and the running thread
        object->suspended.store((flags & CREATE_SUSPENDED) != 0 ? 1 : 0, std::memory_order_relaxed);
    }
    auto* block = new (std::nothrow) start_block{start, argument, object};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int error = block ? 0 : ENOMEM;
    if (std::size_t stack = reserved_stack(stack_size); stack != 0 && error == 0)
        error = pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, thread_main, block);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete block;
        {
            object_guard guard;
            --object->references;  // no thread will hold it
        }
        CloseHandle(handle);
        return start_failed(error);
    }
    if (DWORD id = kernel_id_of(thread)) {
        object_guard guard;
        object->thread_id.store(id, std::memory_order_release);
    } else if (!spin_until(
                   [object] { return object->thread_id.load(std::memory_order_acquire) != 0; })) {
        object_guard guard;
        while (object->thread_id.load(std::memory_order_relaxed) == 0)
            pthread_cond_wait(&object->gate, &detail::object_lock());
    }
    if (thread_id) *thread_id = object->thread_id.load(std::memory_order_relaxed);
    return reinterpret_cast<std::uintptr_t>(handle);
}

DWORD ResumeThread(HANDLE thread) noexcept {
    object_guard guard;
    kernel_object* object = detail::object_of(thread);
    if (!object || object->type != testing::object_type::thread) {
        detail::fail(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous = object->suspended.exchange(0, std::memory_order_release) != 0 ? 1 : 0;
    if (previous) ::syscall(SYS_futex, &object->suspended, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    return previous;
}

namespace {

// The kernel id, asked once per thread; a forked child's thread asks again.
thread_local DWORD cached_thread_id = 0;

[[maybe_unused]] int const forget_id_in_forked_child =
    pthread_atfork(nullptr, nullptr, [] { cached_thread_id = 0; });

}  // namespace

DWORD GetCurrentThreadId() noexcept {
    if (cached_thread_id == 0) cached_thread_id = static_cast<DWORD>(::syscall(SYS_gettid));
    return cached_thread_id;
}

DWORD GetCurrentProcessId() noexcept {
    return static_cast<DWORD>(::getpid());
}

}  // namespace quelm::win32
