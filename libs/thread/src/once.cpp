/*
 * Keeps the calling thread's record in two places, a process-wide TLS slot and a thread-local
 * pointer; installing writes the slot first and changes the pointer only if that succeeded.
 */
#include <atomic>

#include <quelm/win32/tls.hpp>

#include "once.hpp"
#include "tls_slot.hpp"
#include "tss_cache.hpp"

namespace quelm::detail {

std::atomic<win32::DWORD> tls_index{win32::TLS_OUT_OF_INDEXES};
__thread thread_data_base* current_record __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

once_record tls_once;

// Points the calling thread's copy at `record`; the cached entries belong to
// the record they were found in.
void set_current_record(thread_data_base* record) noexcept {
    if (current_record != record) tss_cache_clear();
    current_record = record;
}

}  // namespace

void install_current_thread_data(thread_data_base* record) {
    // A failed TlsAlloc also counts as completed: the index stays TLS_OUT_OF_INDEXES and later
    // calls don't retry.
    run_once(tls_once, [] { tls_index.store(win32::TlsAlloc(), std::memory_order_release); });
    win32::DWORD index = tls_slot_index();
    if (index != win32::TLS_OUT_OF_INDEXES && win32::TlsSetValue(index, record))
        set_current_record(record);
}

void free_tls_slot() noexcept {
    // The exchange hands the index to one caller, so the slot is freed once.
    win32::DWORD index = tls_index.exchange(win32::TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    set_current_record(nullptr);
    if (index != win32::TLS_OUT_OF_INDEXES) win32::TlsFree(index);
}

}  // namespace quelm::detail
