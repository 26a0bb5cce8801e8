// Thread records: adoption of threads the library did not start, exit
// functions, thread-specific values, and what happens when a thread ends.

#include <new>

#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/detail/shared_state.hpp>
#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/win32/tls.hpp>

#include "tls_slot.hpp"
#include "tss_cache.hpp"

namespace quelm {
namespace detail {

struct thread_exit_callback_node {
    thread_exit_function_base* func;
    thread_exit_callback_node* next;
};

namespace {

// The record of a thread the library did not start. It ends like a started
// thread's: pairs registered for thread exit are unlocked and notified, and
// future states are made ready, when the thread ends.
class externally_launched_thread final : public thread_data_base {
public:
    explicit externally_launched_thread(win32::HANDLE interruption_event) noexcept
        : thread_data_base(adopted_tag{}, interruption_event) {}
    void run() override {}
};

void heap_free(void* block) noexcept {
    win32::HeapFree(win32::GetProcessHeap(), 0, block);
}

void destroy_record(thread_data_base* record) noexcept {
    record->~thread_data_base();
    heap_free(record);
}

// Gives the calling thread a record. Throws the wrapped std::bad_alloc, or
// thread_resource_error when the interruption event or the slot cannot be had.
thread_data_base* adopt_current_thread() {
    void* block = win32::HeapAlloc(win32::GetProcessHeap(), 0, sizeof(externally_launched_thread));
    if (!block) throw_out_of_memory();
    win32::HANDLE event = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    if (!event) {
        heap_free(block);
        throw_wrapped(thread_resource_error());
    }
    auto* record = new (block) externally_launched_thread(event);
    record->count.store(1, std::memory_order_relaxed);  // the slot's reference
    try {
        install_current_thread_data(record);
    } catch (...) {
        destroy_record(record);
        throw;
    }
    if (current_thread_record() != record) {
        // No slot in this process: the record could never be found again.
        destroy_record(record);
        throw_wrapped(thread_resource_error());
    }
    return record;
}

thread_data_base* current_or_adopted() {
    thread_data_base* current = current_thread_record();
    return current ? current : adopt_current_thread();
}

tss_data_node* find_tss_entry(void const* key) {
    thread_data_base* current = current_thread_record();
    if (!current) return nullptr;
    if (tss_data_node* cached = tss_cache_find(key)) return cached;
    auto found = current->tss_map.find(key);
    if (found == current->tss_map.end()) return nullptr;
    tss_cache_store(key, &found->second);
    return &found->second;
}

void erase_tss_entry(void const* key) {
    thread_data_base* current = current_or_adopted();
    tss_cache_forget(key);
    current->tss_map.erase(key);
}

void insert_tss_entry(void const* key, tss_data_node const& node) {
    thread_data_base* current = current_or_adopted();
    auto placed = current->tss_map.emplace(key, node).first;
    tss_cache_store(key, &placed->second);
}

}  // namespace

thread_data_base* get_current_thread_data() {
    return current_thread_record();
}

namespace {

// Unlocks and notifies the pairs registered for thread exit, in order, then
// makes the registered future states ready, in order.
void release_exit_waiters(thread_data_base& record) {
    auto pairs = std::move(record.notify_pairs);
    record.notify_pairs.clear();
    for (auto& [cv, m] : pairs) {
        m->unlock();
        cv->notify_all();
    }
    auto states = std::move(record.async_states);
    record.async_states.clear();
    for (auto& state : states) {
        unique_lock<mutex> lock(state->mtx);
        state->done = true;
        state->waiters.notify_all();
        for (condition_variable* waiter : state->external_waiters) waiter->notify_all();
        state->do_continuation(lock);
    }
}

}  // namespace

thread_data_base::~thread_data_base() {
    release_exit_waiters(*this);
    close_valid_handle(interruption_handle);
    close_valid_handle(thread_handle);
}

void thread_data_base::notify_all_at_thread_exit(condition_variable* cv, mutex* m) {
    notify_pairs.emplace_back(cv, m);
}

void process_thread_exit() {
    thread_data_base* current = current_thread_record();
    if (!current) return;
    while (current->exit_functions || !current->tss_map.empty()) {
        while (thread_exit_callback_node* node = current->exit_functions) {
            current->exit_functions = node->next;
            if (thread_exit_function_base* func = node->func) {
                (*func)();
                func->~thread_exit_function_base();
                heap_free(func);
            }
            heap_free(node);
        }
        while (!current->tss_map.empty()) {
            auto first = current->tss_map.begin();
            tss_data_node entry = first->second;
            // Erased before the cleanup runs, so that a value the cleanup
            // stores again under the same key gets its own entry.
            tss_cache_forget(first->first);
            current->tss_map.erase(first);
            if (entry.func && entry.value) entry.caller(entry.func, entry.value);
        }
    }
    // At the thread's end, not when the last reference goes: a thread that
    // waits for the notification or the future before it joins must not wait
    // for ever.
    release_exit_waiters(*current);
    install_current_thread_data(nullptr);
    intrusive_ptr_release(current);
}

void add_thread_exit_function(thread_exit_function_base* func) {
    thread_data_base* current = current_or_adopted();
    void* block = win32::HeapAlloc(win32::GetProcessHeap(), 0, sizeof(thread_exit_callback_node));
    if (!block) throw_out_of_memory();
    current->exit_functions = new (block) thread_exit_callback_node{func, current->exit_functions};
}

namespace {

// The entry of `key` when the cache knows it. A thread has lines only while
// it has a record, so the slot's existence is all that is left to check.
inline tss_data_node* cached_tss_entry(void const* key) noexcept {
    if (tls_index.load(std::memory_order_relaxed) == win32::TLS_OUT_OF_INDEXES) return nullptr;
    return tss_cache_find(key);
}

[[gnu::noinline]] void* find_tss_value(void const* key) {
    tss_data_node* entry = find_tss_entry(key);
    return entry ? entry->value : nullptr;
}

[[gnu::noinline]] void store_tss_entry(void const* key, tss_data_node::cleanup_caller_t caller,
                                       tss_data_node::cleanup_func_t func, void* value,
                                       bool cleanup_existing) {
    if (tss_data_node* entry = find_tss_entry(key)) {
        if (cleanup_existing && entry->func && entry->value) {
            tss_data_node old = *entry;
            old.caller(old.func, old.value);
            // The cleanup may have changed this thread's entries.
            entry = find_tss_entry(key);
        }
        if (!func && !value) {
            if (entry) erase_tss_entry(key);
        } else if (entry) {
            *entry = tss_data_node{caller, func, value};
        } else {
            insert_tss_entry(key, tss_data_node{caller, func, value});
        }
        return;
    }
    if (func || value) insert_tss_entry(key, tss_data_node{caller, func, value});
}

}  // namespace

// The common cases first: a known key read, or overwritten with no cleanup.
void* get_tss_data(void const* key) {
    if (tss_data_node* entry = cached_tss_entry(key)) return entry->value;
    return find_tss_value(key);
}

void set_tss_data(void const* key, tss_data_node::cleanup_caller_t caller,
                  tss_data_node::cleanup_func_t func, void* value, bool cleanup_existing) {
    tss_data_node* entry = cached_tss_entry(key);
    if (entry && (func || value) && !(cleanup_existing && entry->func && entry->value)) {
        *entry = tss_data_node{caller, func, value};
        return;
    }
    store_tss_entry(key, caller, func, value, cleanup_existing);
}

}  // namespace detail

void notify_all_at_thread_exit(condition_variable& cond, unique_lock<mutex> lock) {
    // Refused before anything is registered: the thread's end would unlock a
    // mutex nobody locked (or none at all).
    if (!lock.mutex()) throw_wrapped(lock_error(EPERM, "quelm unique_lock has no mutex"));
    if (!lock.owns_lock())
        throw_wrapped(lock_error(EPERM, "quelm unique_lock doesn't own the mutex"));
    detail::thread_data_base* current = detail::current_or_adopted();
    current->notify_all_at_thread_exit(&cond, lock.release());
}

void on_process_enter() {}
void on_thread_enter() {}
void on_thread_exit() {
    detail::process_thread_exit();
}
void on_process_exit() {
    detail::free_tls_slot();
}

}  // namespace quelm
