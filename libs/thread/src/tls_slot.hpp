#pragma once

// The library's one thread-local slot: each thread's value is the address of
// its record, or null.

#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::detail {

// TLS_OUT_OF_INDEXES (-1) while the slot does not exist.
win32::DWORD tls_slot_index() noexcept;

// Creates the slot on first need (once per process), then stores `record` in
// it for the calling thread when it exists.
void install_current_thread_data(thread_data_base* record);

// Frees the slot; no record is found afterwards.
void free_tls_slot() noexcept;

// Exit processing of the calling thread (exit functions and thread-specific
// cleanups until none is left), then the slot is cleared and the thread's
// reference to its record dropped.
void process_thread_exit();

}  // namespace quelm::detail
