#pragma once

// The library's one thread-local slot: each thread's value is the address of
// its record, or null.
//
// Lookups do not read the slot: every store into it also stores the same
// pointer into an initial-exec thread-local copy, which is what the library
// reads. The copy is trusted only while the slot exists, so that after the
// process-exit step frees the slot no thread finds a record, as with the slot
// itself.

#include <atomic>

#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/win32/tls.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::detail {

// TLS_OUT_OF_INDEXES (-1) while the slot does not exist.
extern std::atomic<win32::DWORD> tls_index;

// The calling thread's copy of its slot value.
extern __thread thread_data_base* current_record __attribute__((tls_model("initial-exec")));

inline win32::DWORD tls_slot_index() noexcept {
    return tls_index.load(std::memory_order_acquire);
}

// The calling thread's record, or null; what get_current_thread_data answers.
inline thread_data_base* current_thread_record() noexcept {
    if (tls_index.load(std::memory_order_relaxed) == win32::TLS_OUT_OF_INDEXES) return nullptr;
    return current_record;
}

// Creates the slot on first need (once per process), then stores `record` in
// it (and in the copy) for the calling thread when it exists.
void install_current_thread_data(thread_data_base* record);

// Frees the slot; no record is found afterwards.
void free_tls_slot() noexcept;

// Exit processing of the calling thread (exit functions and thread-specific
// cleanups until none is left), then the slot is cleared and the thread's
// reference to its record dropped.
void process_thread_exit();

}  // namespace quelm::detail
