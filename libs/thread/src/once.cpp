#include <atomic>

#include <quelm/win32/tls.hpp>

#include "once.hpp"
#include "tls_slot.hpp"

namespace quelm::detail {

namespace {

once_record tls_once;
std::atomic<win32::DWORD> tls_index{win32::TLS_OUT_OF_INDEXES};

}  // namespace

win32::DWORD tls_slot_index() noexcept {
    return tls_index.load(std::memory_order_acquire);
}

void install_current_thread_data(thread_data_base* record) {
    run_once(tls_once, [] { tls_index.store(win32::TlsAlloc(), std::memory_order_release); });
    win32::DWORD index = tls_slot_index();
    if (index != win32::TLS_OUT_OF_INDEXES) win32::TlsSetValue(index, record);
}

void free_tls_slot() noexcept {
    win32::DWORD index = tls_index.exchange(win32::TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (index != win32::TLS_OUT_OF_INDEXES) win32::TlsFree(index);
}

}  // namespace quelm::detail
