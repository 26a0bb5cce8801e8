#pragma once

// The matcher's backtracking stack comes in 4096-byte blocks; freed blocks
// wait in a process-wide cache of 16 slots, each taken and filled only by an
// atomic compare-and-exchange (no lock). Blocks still cached at exit are freed.

#include <atomic>
#include <cstddef>
#include <new>

namespace quelm::re_detail {

inline constexpr std::size_t stack_block_size = 4096;
inline constexpr std::size_t stack_block_limit = 1024;  // blocks in use by one search

class stack_block_cache {
public:
    static stack_block_cache& instance() {
        static stack_block_cache cache;
        return cache;
    }

    void* take() {
        for (auto& slot : slots_) {
            void* seen = slot.load(std::memory_order_acquire);
            if (seen && slot.compare_exchange_strong(seen, nullptr, std::memory_order_acq_rel))
                return seen;
        }
        void* block = ::operator new(stack_block_size);
        live_.fetch_add(1, std::memory_order_relaxed);
        return block;
    }

    void put(void* block) noexcept {
        for (auto& slot : slots_) {
            void* expected = nullptr;
            if (!slot.load(std::memory_order_relaxed) &&
                slot.compare_exchange_strong(expected, block, std::memory_order_acq_rel))
                return;
        }
        ::operator delete(block);
        live_.fetch_sub(1, std::memory_order_relaxed);
    }

    // Test hooks: blocks allocated and not freed; blocks waiting in the cache.
    std::ptrdiff_t live_blocks() const noexcept { return live_.load(std::memory_order_relaxed); }
    std::size_t cached_blocks() const noexcept {
        std::size_t n = 0;
        for (auto const& slot : slots_) n += slot.load(std::memory_order_relaxed) != nullptr;
        return n;
    }

    ~stack_block_cache() {
        for (auto& slot : slots_) ::operator delete(slot.exchange(nullptr));
    }

private:
    stack_block_cache() = default;
    std::atomic<void*> slots_[16] = {};
    std::atomic<std::ptrdiff_t> live_{0};
};

}  // namespace quelm::re_detail
