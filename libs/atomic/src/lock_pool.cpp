#include <quelm/atomic/detail/lock_pool.hpp>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include <quelm/win32/aligned_memory.hpp>
#include <quelm/win32/sleep.hpp>

#include "find_address.hpp"
#include "lock_pool_layout.hpp"

namespace quelm::atomics::detail::lock_pool {

namespace {

// Constant-initialised and never destroyed: threads may still wait and
// notify while the process runs its exit handlers.
lock_pool_entry entries[entry_count] = {};
std::atomic<bool> cleanup_registered{false};

lock_pool_entry& entry_of(void* lock) noexcept {
    return *static_cast<lock_pool_entry*>(lock);
}

void* lock_entry(unsigned long long hash) noexcept {
    lock_pool_entry& entry = entries[hash & (entry_count - 1)];
    entry.lock.lock();
    return &entry;
}

constexpr std::size_t list_bytes(std::uint64_t capacity) noexcept {
    return static_cast<std::size_t>(capacity + 1) * 16;
}

wait_state_list* allocate_list(std::uint64_t capacity) noexcept {
    void* block = win32::_aligned_malloc(list_bytes(capacity), 16);
    if (!block) return nullptr;
    std::memset(block, 0, list_bytes(capacity));
    auto* list = static_cast<wait_state_list*>(block);
    list->capacity = capacity;
    return list;
}

wait_state* create_state(std::uint64_t index) noexcept {
    void* memory = ::operator new(sizeof(wait_state), std::nothrow);
    if (!memory) return nullptr;
    return new (memory) wait_state{0, index, {}};
}

void destroy_state(wait_state* state) noexcept {
    state->~wait_state();
    ::operator delete(state);
}

void exit_cleanup() noexcept;

void register_cleanup_once() noexcept {
    if (!cleanup_registered.exchange(true, std::memory_order_acq_rel)) std::atexit(exit_cleanup);
}

// Gives the entry room for one more address: a first list, or one of twice
// the capacity holding the old addresses and every old state slot (cached
// states included). False, with the entry unchanged, when memory ran out.
bool make_room(lock_pool_entry& entry) noexcept {
    wait_state_list* old = entry.list;
    if (old && old->size < old->capacity) return true;
    wait_state_list* grown = allocate_list(old ? old->capacity * 2 : 2);
    if (!grown) return false;
    if (old) {
        grown->size = old->size;
        std::memcpy(grown->addrs(), old->addrs(), old->size * sizeof(address));
        std::memcpy(grown->states(), old->states(), old->capacity * sizeof(wait_state*));
        win32::_aligned_free(old);
    } else {
        register_cleanup_once();
    }
    entry.list = grown;
    return true;
}

// Frees the cached states and, when no address is registered any more, the
// list itself. Waiters that still hold states keep the list alive.
void release_list(lock_pool_entry& entry) noexcept {
    wait_state_list* list = entry.list;
    if (!list) return;
    wait_state** states = list->states();
    for (std::uint64_t i = list->size; i < list->capacity && states[i]; ++i) {
        destroy_state(states[i]);
        states[i] = nullptr;
    }
    if (list->size == 0) {
        win32::_aligned_free(list);
        entry.list = nullptr;
    }
}

void exit_cleanup() noexcept {
    for (lock_pool_entry& entry : entries) {
        entry.lock.lock();
        entry.destroyed = 1;
        release_list(entry);
        entry.lock.unlock();
    }
}

// The registered state of `addr`, or null.
wait_state* state_of(lock_pool_entry& entry, address addr) noexcept {
    wait_state_list* list = entry.list;
    if (!list) return nullptr;
    std::size_t i = find_address(addr, list->addrs(), list->size);
    return i < list->size ? list->states()[i] : nullptr;
}

// Lets other threads take the entry while this one has no condition to sleep on.
void yield_unlocked(lock_pool_entry& entry) noexcept {
    entry.lock.unlock();
    win32::SwitchToThread();
    entry.lock.lock();
}

timespec span_of(std::uint64_t milliseconds) noexcept {
    return timespec{static_cast<time_t>(milliseconds / 1000),
                    static_cast<long>(milliseconds % 1000) * 1000000};
}

}  // namespace

void* short_lock(unsigned long long hash) noexcept {
    return lock_entry(hash);
}

void* long_lock(unsigned long long hash) noexcept {
    return lock_entry(hash);
}

void unlock(void* lock) noexcept {
    entry_of(lock).lock.unlock();
}

void* allocate_wait_state(void* lock, void const volatile* addr) noexcept {
    lock_pool_entry& entry = entry_of(lock);
    if (wait_state* state = state_of(entry, addr)) {
        ++state->count;
        return state;
    }
    if (!make_room(entry)) return nullptr;
    wait_state_list* list = entry.list;
    wait_state*& slot = list->states()[list->size];
    if (!slot) {
        slot = create_state(list->size);
        if (!slot) return nullptr;
    }
    wait_state* state = slot;
    list->addrs()[list->size] = addr;
    ++list->size;
    ++state->count;
    return state;
}

void free_wait_state(void* lock, void* state_ptr) noexcept {
    if (!state_ptr) return;
    lock_pool_entry& entry = entry_of(lock);
    auto* state = static_cast<wait_state*>(state_ptr);
    if (--state->count > 0) return;
    wait_state_list* list = entry.list;
    address* addrs = list->addrs();
    wait_state** states = list->states();
    std::uint64_t i = state->index;
    std::uint64_t last = list->size - 1;
    // Swap-remove: the last address moves into the hole, and the freed state
    // goes to the end of the live run, first of the cached ones.
    if (i != last) {
        addrs[i] = addrs[last];
        states[i] = states[last];
        states[i]->index = i;
        states[last] = state;
        state->index = last;
    }
    addrs[last] = nullptr;
    list->size = last;
    if (entry.destroyed) release_list(entry);
}

void wait(void* lock, void* state) noexcept {
    lock_pool_entry& entry = entry_of(lock);
    if (!state) return yield_unlocked(entry);
    static_cast<wait_state*>(state)->cv.wait(entry.lock);
}

bool wait_for(void* lock, void* state,
              std::chrono::duration<long long, std::ratio<1, 1000000000>> timeout) noexcept {
    lock_pool_entry& entry = entry_of(lock);
    long long ns = timeout.count() < 0 ? 0 : timeout.count();
    if (!state) {
        auto start = std::chrono::steady_clock::now();
        yield_unlocked(entry);
        auto elapsed = std::chrono::steady_clock::now() - start;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() >= ns;
    }
    // Whole milliseconds, rounded up; never "for ever".
    std::uint64_t ms = static_cast<std::uint64_t>(ns / 1000000) + (ns % 1000000 != 0 ? 1 : 0);
    if (ms > 0xFFFFFFFEu) ms = 0xFFFFFFFEu;
    timespec span = span_of(ms);
    return static_cast<wait_state*>(state)->cv.wait(entry.lock, &span);
}

void notify_one(void* lock, void const volatile* addr) noexcept {
    if (wait_state* state = state_of(entry_of(lock), addr)) state->cv.notify_one();
}

void notify_all(void* lock, void const volatile* addr) noexcept {
    if (wait_state* state = state_of(entry_of(lock), addr)) state->cv.notify_all();
}

}  // namespace quelm::atomics::detail::lock_pool
