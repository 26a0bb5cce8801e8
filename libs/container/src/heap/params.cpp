/*
 * Defines the heap's global state and sets up its parameters once, on first use. ensure_params
 * calls init_allocator_params while check_value is zero; the setup runs under params_lock and
 * stores check_value last, with release order, so a thread that sees it non-zero also sees the
 * other fields. Failed heap checks elsewhere end in heap_corrupted, which aborts the process.
 */
#include <cstdlib>

#include <quelm/win32/sysinfo.hpp>
#include <quelm/win32/time.hpp>

#include "heap/heap_state.hpp"

namespace quelm::container::detail {

heap_state global_heap;
allocator_params params;
std::atomic<std::uint32_t> params_lock;

namespace {

constexpr std::size_t default_direct_map_threshold = 256 * 1024;
constexpr std::size_t default_trim_threshold = 2 * 1024 * 1024;
constexpr std::uint32_t default_heap_flags =
    heap_flag_direct_map | heap_flag_lock | heap_flag_noncontiguous;
constexpr std::uint32_t check_pattern = 0x55555555u;

constexpr bool is_power_of_two(std::size_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

void init_allocator_params() noexcept {
    spin_acquire(params_lock);
    // Checked again under the lock, as another thread may have finished the setup while this one
    // waited.
    if (params.check_value.load(std::memory_order_relaxed) == 0) {
        win32::SYSTEM_INFO info;
        win32::GetSystemInfo(&info);
        params.page_size = info.dwPageSize;
        params.granularity = info.dwAllocationGranularity;
        if (!is_power_of_two(params.page_size) || !is_power_of_two(params.granularity))
            std::abort();
        params.direct_map_threshold = default_direct_map_threshold;
        params.trim_threshold = default_trim_threshold;
        params.default_flags = default_heap_flags;
        global_heap.flags.store(default_heap_flags, std::memory_order_relaxed);
        auto ticks = static_cast<std::uint32_t>(win32::GetTickCount64());
        // Bit 3 is forced on so that clearing the low three bits cannot give zero, which would
        // mean not yet set up: ticks of 0x55555555 yield 8.
        std::uint64_t check = ((ticks ^ check_pattern) | 8u) & ~std::uint64_t{7};
        params.check_value.store(check, std::memory_order_release);
    }
    spin_release(params_lock);
}

void heap_corrupted() noexcept {
    std::abort();
}

}  // namespace quelm::container::detail
