#pragma once

// A once protocol without locks: the first thread runs the initialisation,
// latecomers park on a named manual-reset event that exists only while some
// thread found the initialisation running.

#include <atomic>
#include <cstdint>

#include <quelm/win32/handles.hpp>
#include <quelm/win32/sleep.hpp>
#include <quelm/win32/threads.hpp>

namespace quelm::detail {

struct once_record {
    std::atomic<std::int32_t> status{0};  // a once_state
    std::atomic<std::int32_t> count{0};   // threads that took part before completion
};

inline constexpr std::int32_t once_not_run = 0;
inline constexpr std::int32_t once_running = 0x7F0725E3;
inline constexpr std::int32_t once_complete = static_cast<std::int32_t>(0xC15730E2u);

inline constexpr char once_event_prefix[] =
    "Local\\{C15730E2-145C-4c5e-B005-3BC753F42475}-once-flag";
static_assert(sizeof once_event_prefix - 1 == 54);

// The event name of one record in one process: the prefix, then 16 letters
// for the record's address and 8 for the process id, each letter 'A' + one
// nibble, lowest nibble first; 78 characters and the terminating zero.
using once_event_name = char[79];

inline void build_once_event_name(once_event_name& name, void const* record,
                                  std::uint32_t process_id) noexcept {
    char* out = name;
    for (char const* p = once_event_prefix; *p; ++p) *out++ = *p;
    auto address = reinterpret_cast<std::uintptr_t>(record);
    for (int i = 0; i < 16; ++i, address >>= 4) *out++ = static_cast<char>('A' + (address & 0xF));
    for (int i = 0; i < 8; ++i, process_id >>= 4)
        *out++ = static_cast<char>('A' + (process_id & 0xF));
    *out = '\0';
}

// Runs `init` exactly once for `record` among all threads that call this;
// returns once it completed. When `init` throws, the record goes back to not
// run, parked threads retry (one of them runs it), and the exception
// propagates.
template <class Init>
void run_once(once_record& record, Init init) {
    bool counted = false;
    win32::HANDLE event = nullptr;
    once_event_name name;
    bool name_built = false;
    auto ensure_name = [&] {
        if (!name_built) build_once_event_name(name, &record, win32::GetCurrentProcessId());
        name_built = true;
    };
    auto hold = [&](win32::HANDLE h) {
        if (event && event != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(event);
        event = h;
    };
    struct closer {
        win32::HANDLE& h;
        ~closer() {
            if (h && h != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(h);
        }
    } close_on_exit{event};

    for (;;) {
        if (record.status.load(std::memory_order_acquire) == once_complete) break;
        std::int32_t expected = once_not_run;
        if (record.status.compare_exchange_strong(expected, once_running,
                                                  std::memory_order_acq_rel)) {
            if (event) {
                win32::ResetEvent(event);
            } else {
                ensure_name();
                hold(win32::OpenEventA(win32::SYNCHRONIZE | win32::EVENT_MODIFY_STATE, win32::FALSE,
                                       name));
                if (event) win32::ResetEvent(event);
            }
            try {
                init();
            } catch (...) {
                record.status.exchange(once_not_run, std::memory_order_acq_rel);
                if (!event) {
                    ensure_name();
                    hold(win32::OpenEventA(win32::SYNCHRONIZE | win32::EVENT_MODIFY_STATE,
                                           win32::FALSE, name));
                }
                if (event) win32::SetEvent(event);
                throw;
            }
            if (!counted) {
                record.count.fetch_add(1, std::memory_order_acq_rel);
                counted = true;
            }
            record.status.exchange(once_complete, std::memory_order_acq_rel);
            if (!event) {
                if (record.count.load(std::memory_order_acquire) > 1) {
                    ensure_name();
                    hold(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, name));
                }
                if (!event) break;
            }
            win32::SetEvent(event);
            break;
        }
        if (!counted) {
            record.count.fetch_add(1, std::memory_order_acq_rel);
            counted = true;
            if (record.status.load(std::memory_order_acquire) == once_complete) break;
            if (!event) {
                ensure_name();
                hold(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, name));
                continue;
            }
        }
        if (!event) {  // the event could not be made: retry without parking
            win32::Sleep(0);
            continue;
        }
        win32::WaitForSingleObjectEx(event, win32::INFINITE, win32::FALSE);
    }
}

}  // namespace quelm::detail
