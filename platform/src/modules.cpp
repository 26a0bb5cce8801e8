#include <strings.h>

#include <atomic>
#include <cstring>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/time.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// Any distinct non-null value serves as the module handle.
char kernel32_image;

// Through void (*)(): the form g++ accepts as "any function" without warning.
template <class F>
FARPROC entry(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct procedure {
    char const* name;
    FARPROC address;
    std::atomic<bool> blanked;
};

procedure kernel32_procedures[] = {
    {"SetWaitableTimerEx", entry(&SetWaitableTimerEx), {false}},
    {"SetWaitableTimer", entry(&SetWaitableTimer), {false}},
    {"GetTickCount64", entry(&GetTickCount64), {false}},
};

}  // namespace

HMODULE GetModuleHandleA(LPCSTR module_name) noexcept {
    if (module_name && (::strcasecmp(module_name, "KERNEL32.DLL") == 0 ||
                        ::strcasecmp(module_name, "KERNEL32") == 0))
        return &kernel32_image;
    detail::fail(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept {
    if (module != &kernel32_image) {
        detail::fail(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (name)
        for (auto& p : kernel32_procedures)
            if (std::strcmp(p.name, name) == 0 && !p.blanked.load(std::memory_order_acquire))
                return p.address;
    detail::fail(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

namespace testing {

void blank_procedure(char const* name) noexcept {
    for (auto& p : kernel32_procedures)
        if (std::strcmp(p.name, name) == 0) p.blanked.store(true, std::memory_order_release);
}

void restore_procedures() noexcept {
    for (auto& p : kernel32_procedures) p.blanked.store(false, std::memory_order_release);
}

}  // namespace testing

}  // namespace quelm::win32
