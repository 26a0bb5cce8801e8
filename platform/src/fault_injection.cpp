/*
 * Holds a fixed table of failures armed by call name, which the layer's functions consult before
 * doing their work. Arming, clearing and using up an entry happen under one spin lock. The atomic
 * count follows the number of slots with uses left, so a call made while nothing is armed costs
 * one atomic load and no lock.
 */
#include <atomic>
#include <cstring>

#include <quelm/win32/testing.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

struct armed_failure {
    char call[64];
    DWORD error;
    // Zero marks a free slot, so the zero-initialised table starts empty.
    unsigned remaining;
};

// Immortal, constant-initialised state: safe to use from any thread at any
// time, also while the process runs its exit handlers.
constexpr int max_armed = 32;
armed_failure armed[max_armed];
std::atomic<int> armed_count{0};
std::atomic_flag table_lock = ATOMIC_FLAG_INIT;

struct table_guard {
    table_guard() noexcept {
        while (table_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~table_guard() { table_lock.clear(std::memory_order_release); }
};

// The caller must hold table_lock, as the slot returned is read and changed afterwards.
armed_failure* find(char const* call) noexcept {
    for (auto& slot : armed)
        if (slot.remaining != 0 && std::strcmp(slot.call, call) == 0) return &slot;
    return nullptr;
}

}  // namespace

namespace testing {

void fail_next(char const* call, DWORD error, unsigned count) noexcept {
    table_guard guard;
    armed_failure* slot = find(call);
    if (!slot) {
        for (auto& candidate : armed)
            if (candidate.remaining == 0) {
                slot = &candidate;
                break;
            }
        if (!slot) return;
        std::strncpy(slot->call, call, sizeof slot->call - 1);
        slot->call[sizeof slot->call - 1] = '\0';
        if (count != 0) armed_count.fetch_add(1, std::memory_order_relaxed);
    } else if (count == 0) {
        armed_count.fetch_sub(1, std::memory_order_relaxed);
    }
    // Arming a name again replaces its error and count instead of adding to them; a count of 0
    // disarms it.
    slot->error = error;
    slot->remaining = count;
}

void clear_failures() noexcept {
    table_guard guard;
    for (auto& slot : armed) slot.remaining = 0;
    armed_count.store(0, std::memory_order_relaxed);
}

}  // namespace testing

DWORD detail::injected_failure(char const* call) noexcept {
    if (armed_count.load(std::memory_order_relaxed) == 0) return 0;
    table_guard guard;
    armed_failure* slot = find(call);
    if (!slot) return 0;
    DWORD error = slot->error;
    // Armed with a count of 2, two calls get the error; the second frees the slot and the third
    // gets 0.
    if (--slot->remaining == 0) armed_count.fetch_sub(1, std::memory_order_relaxed);
    return error;
}

}  // namespace quelm::win32
