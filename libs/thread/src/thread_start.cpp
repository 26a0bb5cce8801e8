// quelm::thread: starting a thread, its entry, and reading its record.

#include <memory>

#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/sysinfo.hpp>
#include <quelm/win32/threads.hpp>
#include <quelm/win32/topology.hpp>

#include "tls_slot.hpp"

namespace quelm {

namespace {

// Runs on the new thread and owns the reference added by start_suspended_and_resume; one of the
// two branches at the end drops it. The record is installed before run() so that code in the
// thread's function finds it instead of adopting a second one.
unsigned thread_entry(void* parameter) {
    auto* record = static_cast<detail::thread_data_base*>(parameter);
    detail::install_current_thread_data(record);
    // The install returns nothing, so reading the record back shows whether process_thread_exit
    // will find it.
    bool found_by_slot = detail::get_current_thread_data() == record;
    try {
        record->run();
    } catch (thread_interrupted const&) {
    }
    if (found_by_slot)
        detail::process_thread_exit();  // drops this thread's reference
    else
        detail::intrusive_ptr_release(record);  // no slot: nothing can find the record
    return 0;
}

}  // namespace

thread::thread() noexcept = default;

thread::thread(intrusive_ptr<detail::thread_data_base> data) : thread_info(std::move(data)) {}

namespace {

// The new thread's reference is taken while it is still suspended.
bool start_suspended_and_resume(detail::thread_data_base* record, unsigned stack_size,
                                unsigned flags) {
    if (!record) return false;
    std::uintptr_t handle = win32::_beginthreadex(nullptr, stack_size, &thread_entry, record,
                                                  flags | win32::CREATE_SUSPENDED, &record->id);
    // No reference was added yet, so a failed start leaves nothing to undo.
    if (handle == 0) return false;
    // Once resumed, the thread may end and drop its reference at any moment; adding it later could
    // let the count reach zero too early.
    detail::intrusive_ptr_add_ref(record);
    detail::close_valid_handle(record->thread_handle);
    record->thread_handle = reinterpret_cast<win32::HANDLE>(handle);
    win32::ResumeThread(record->thread_handle);
    return true;
}

}  // namespace

bool thread::start_thread_noexcept() {
    return start_suspended_and_resume(thread_info.get(), 0, 0);
}

bool thread::start_thread_noexcept(thread_attributes const& attributes) {
    // With this flag the size is the address space reserved for the stack, not the part committed
    // at the start.
    return start_suspended_and_resume(thread_info.get(),
                                      static_cast<unsigned>(attributes.get_stack_size()),
                                      win32::STACK_SIZE_PARAM_IS_A_RESERVATION);
}

intrusive_ptr<detail::thread_data_base> thread::get_thread_info() const {
    return thread_info;
}

bool thread::joinable() const noexcept {
    return static_cast<bool>(get_thread_info());
}

thread::id thread::get_id() const noexcept {
    // The local copy holds a reference, so the record outlives the read.
    intrusive_ptr<detail::thread_data_base> local = get_thread_info();
    return local ? local->id : 0;
}

thread::native_handle_type thread::native_handle() {
    intrusive_ptr<detail::thread_data_base> local = get_thread_info();
    // The record keeps ownership of the handle and closes it in its destructor, so callers must
    // not close it.
    return local ? local->thread_handle : win32::INVALID_HANDLE_VALUE;
}

void thread::detach() {
    // A running thread goes on, since it holds its own reference to the record.
    thread_info.reset();
}

void thread::release_handle() {
    thread_info.reset();
}

void thread::interrupt() {
    intrusive_ptr<detail::thread_data_base> local = get_thread_info();
    if (local) win32::SetEvent(local->interruption_handle);
}

bool thread::interruption_requested() const noexcept {
    intrusive_ptr<detail::thread_data_base> local = get_thread_info();
    // Timeout 0 polls without blocking; the result 0 means the event is set.
    return local && win32::WaitForSingleObjectEx(local->interruption_handle, 0, win32::FALSE) == 0;
}

unsigned thread::hardware_concurrency() noexcept {
    win32::SYSTEM_INFO info;
    win32::GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

unsigned thread::physical_concurrency() noexcept {
    using record = win32::SYSTEM_LOGICAL_PROCESSOR_INFORMATION;
    win32::DWORD length = 0;
    // This call is expected to fail: without a buffer it only reports the needed size in bytes.
    if (win32::GetLogicalProcessorInformation(nullptr, &length) ||
        win32::GetLastError() != win32::ERROR_INSUFFICIENT_BUFFER)
        return 0;
    // With 32-byte entries, a length of 640 gives 20 records.
    std::size_t records = length / sizeof(record);
    if (records == 0) return 0;
    std::unique_ptr<record[]> buffer(new (std::nothrow) record[records]());
    if (!buffer) return 0;
    // Rewrites length to the bytes filled in, which bounds the loop below.
    if (!win32::GetLogicalProcessorInformation(buffer.get(), &length)) return 0;
    unsigned cores = 0;
    // Each core has one entry however many hardware threads it runs: 8 cores with two threads each
    // count as 8.
    for (std::size_t i = 0; i < length / sizeof(record); ++i)
        if (buffer[i].Relationship == win32::RelationProcessorCore) ++cores;
    return cores;
}

thread::id this_thread::get_id() noexcept {
    // The same kind of id that _beginthreadex stores in the record, so join can compare the two to
    // detect a self-join.
    return win32::GetCurrentThreadId();
}

}  // namespace quelm
