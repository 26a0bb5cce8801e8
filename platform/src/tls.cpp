#include <pthread.h>

#include <atomic>
#include <climits>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/tls.hpp>

#include "failure.hpp"
#include "tls_detach.hpp"

namespace quelm::win32 {

namespace {

// Process-wide and immortal: which slots are allocated, and a generation per
// slot that TlsAlloc and TlsFree advance, so that a value stored under an
// earlier allocation of an index reads as null.
std::atomic<std::uint64_t> allocated{0};
std::atomic<std::uint32_t> generations[TLS_MINIMUM_AVAILABLE];

// Per thread, trivially destructible, so it stays readable while the thread's
// pthread key destructors run. The default (dynamic) model, not initial-exec:
// the 776 bytes would not fit glibc's static reserve for libraries opened
// with dlopen.
struct thread_slots {
    void* values[TLS_MINIMUM_AVAILABLE];
    std::uint32_t generations[TLS_MINIMUM_AVAILABLE];
    bool detach_armed;
};
thread_local thread_slots slots;

constexpr int max_hooks = 16;
std::atomic<thread_detach_hook> hooks[max_hooks];

pthread_key_t detach_key;
pthread_once_t detach_key_once = PTHREAD_ONCE_INIT;

// Runs in the thread's key-destructor phase. A hook that stores a value again
// re-arms the key, and glibc then calls this once more.
void dispatch_detach(void*) noexcept {
    slots.detach_armed = false;
    for (auto& hook : hooks)
        if (thread_detach_hook h = hook.load(std::memory_order_acquire)) h();
}

void create_detach_key() noexcept {
    pthread_key_create(&detach_key, dispatch_detach);
}

bool is_allocated(DWORD index) noexcept {
    return index < TLS_MINIMUM_AVAILABLE &&
           (allocated.load(std::memory_order_acquire) >> index & 1) != 0;
}

}  // namespace

namespace detail {

void run_thread_detach() noexcept {
    // Armed only after a store, which needs an allocated slot: the key exists.
    if (!slots.detach_armed) return;
    for (int round = 0; round < PTHREAD_DESTRUCTOR_ITERATIONS && slots.detach_armed; ++round)
        dispatch_detach(nullptr);
    if (!slots.detach_armed) pthread_setspecific(detach_key, nullptr);
}

}  // namespace detail

DWORD TlsAlloc() noexcept {
    if (DWORD e = detail::injected_failure("TlsAlloc")) {
        detail::fail(e);
        return TLS_OUT_OF_INDEXES;
    }
    pthread_once(&detach_key_once, create_detach_key);
    std::uint64_t bits = allocated.load(std::memory_order_relaxed);
    for (;;) {
        if (~bits == 0) {
            detail::fail(ERROR_NO_MORE_ITEMS);
            return TLS_OUT_OF_INDEXES;
        }
        DWORD index = static_cast<DWORD>(__builtin_ctzll(~bits));
        if (allocated.compare_exchange_weak(bits, bits | std::uint64_t{1} << index,
                                            std::memory_order_acq_rel)) {
            generations[index].fetch_add(1, std::memory_order_release);
            return index;
        }
    }
}

LPVOID TlsGetValue(DWORD index) noexcept {
    if (!is_allocated(index)) {
        detail::fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (slots.generations[index] != generations[index].load(std::memory_order_acquire))
        return nullptr;
    return slots.values[index];
}

BOOL TlsSetValue(DWORD index, LPVOID value) noexcept {
    if (!is_allocated(index)) return detail::fail(ERROR_INVALID_PARAMETER);
    slots.values[index] = value;
    slots.generations[index] = generations[index].load(std::memory_order_acquire);
    if (value && !slots.detach_armed) {
        slots.detach_armed = true;
        pthread_setspecific(detach_key, &slots);
    }
    return TRUE;
}

BOOL TlsFree(DWORD index) noexcept {
    if (!is_allocated(index)) return detail::fail(ERROR_INVALID_PARAMETER);
    generations[index].fetch_add(1, std::memory_order_release);
    allocated.fetch_and(~(std::uint64_t{1} << index), std::memory_order_acq_rel);
    return TRUE;
}

bool add_thread_detach_hook(thread_detach_hook hook) noexcept {
    pthread_once(&detach_key_once, create_detach_key);
    for (auto& slot : hooks) {
        thread_detach_hook empty = nullptr;
        if (slot.compare_exchange_strong(empty, hook, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void remove_thread_detach_hook(thread_detach_hook hook) noexcept {
    for (auto& slot : hooks) {
        thread_detach_hook expected = hook;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

}  // namespace quelm::win32
