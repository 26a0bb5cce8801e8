// The library's attach and detach steps. Loading and unloading the library
// stand in for process attach and detach; the platform layer's thread-detach
// dispatch calls the hook on every ending thread that stored a slot value.

#include <quelm/exception/detail/exception_ptr.hpp>
#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/win32/tls.hpp>

namespace quelm::detail {

namespace {

enum dll_reason : win32::DWORD {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
    DLL_THREAD_ATTACH = 2,
    DLL_THREAD_DETACH = 3,
};

int dll_entry_hook(void*, win32::DWORD reason) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            on_process_enter();
            on_thread_enter();
            break;
        case DLL_THREAD_ATTACH:
            on_thread_enter();
            break;
        case DLL_THREAD_DETACH:
            on_thread_exit();
            break;
        case DLL_PROCESS_DETACH:
            on_thread_exit();
            on_process_exit();
            break;
    }
    return 1;
}

void thread_detach() noexcept {
    dll_entry_hook(nullptr, DLL_THREAD_DETACH);
}

// The static exception objects first: an initialiser of this library may need them.
__attribute__((constructor)) void library_attach() {
    exception_detail::prepare_static_exception_objects();
    win32::add_thread_detach_hook(&thread_detach);
    dll_entry_hook(nullptr, DLL_PROCESS_ATTACH);
}

// Unhooked first: no thread may call into the library once it is unmapped.
__attribute__((destructor)) void library_detach() {
    win32::remove_thread_detach_hook(&thread_detach);
    dll_entry_hook(nullptr, DLL_PROCESS_DETACH);
}

}  // namespace

}  // namespace quelm::detail
