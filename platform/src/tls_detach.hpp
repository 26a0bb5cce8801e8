#pragma once

// Internal to the layer: the thread-detach dispatch, run by a thread the layer
// started before its thread object is signalled.

namespace quelm::win32::detail {

// Runs the detach hooks on the calling thread now when it stored a slot value
// (again while the hooks store more, up to the system's limit of rounds), so
// that a joiner never sees the thread end before its libraries' thread-exit
// work; the later key-destructor dispatch then has nothing left to do.
void run_thread_detach() noexcept;

}  // namespace quelm::win32::detail
