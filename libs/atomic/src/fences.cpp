#include <atomic>

#include <quelm/atomic/detail/lock_pool.hpp>

namespace quelm::atomics::detail::lock_pool {

void thread_fence() noexcept {
#if defined(__x86_64__)
    // A locked read-modify-write of the top of the stack orders like mfence
    // and costs less.
    __asm__ __volatile__("lock orb $0, (%%rsp)" ::: "memory", "cc");
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void signal_fence() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace quelm::atomics::detail::lock_pool
