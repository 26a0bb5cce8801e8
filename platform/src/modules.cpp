/*
 * Answers module and procedure lookups from a fixed table, loading nothing. A module handle is the
 * address of one of two static characters and serves purely as an identity; GetProcAddress scans
 * the table for an entry with that handle and name. Each entry also carries an atomic flag that
 * the testing functions set and clear, and while it is set the lookup treats the procedure as
 * missing.
 */
#include <strings.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/file_io.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/links.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/time.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// Any distinct non-null values serve as module handles.
char kernel32_image;
char ntdll_image;

// Through void (*)(): the form g++ accepts as "any function" without warning.
template <class F>
FARPROC entry(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct procedure {
    void const* module;
    char const* name;
    FARPROC address;
    std::atomic<bool> blanked;
};

procedure procedures[] = {
    {&kernel32_image, "SetWaitableTimerEx", entry(&SetWaitableTimerEx), {false}},
    {&kernel32_image, "SetWaitableTimer", entry(&SetWaitableTimer), {false}},
    {&kernel32_image, "GetTickCount64", entry(&GetTickCount64), {false}},
    {&kernel32_image, "GetFileInformationByHandleEx", entry(&GetFileInformationByHandleEx), {false}},
    {&kernel32_image, "GetFileInformationByName", entry(&GetFileInformationByName), {false}},
    {&kernel32_image, "GetFileSizeEx", entry(&GetFileSizeEx), {false}},
    {&kernel32_image, "SetFileInformationByHandle", entry(&SetFileInformationByHandle), {false}},
    {&kernel32_image, "CreateHardLinkW", entry(&CreateHardLinkW), {false}},
    {&kernel32_image, "CreateSymbolicLinkW", entry(&CreateSymbolicLinkW), {false}},
    {&ntdll_image, "NtCreateFile", entry(&NtCreateFile), {false}},
    {&ntdll_image, "NtQueryDirectoryFile", entry(&NtQueryDirectoryFile), {false}},
};

// The module `name` names (any letter case, with or without ".DLL"), or null.
HMODULE module_named(std::string_view name) noexcept {
    // The suffix goes only when something precedes it: `ntdll.dll` becomes `ntdll`, while a bare
    // `.dll` stays whole and matches nothing.
    if (name.size() > 4 && ::strncasecmp(name.data() + name.size() - 4, ".DLL", 4) == 0)
        name.remove_suffix(4);
    // Bounded by the view's size, because the buffer of GetModuleHandleW has no terminating NUL.
    // Comparing the lengths first keeps a prefix such as `NT` from matching.
    auto is = [&](char const* known) {
        return name.size() == std::strlen(known) && ::strncasecmp(name.data(), known, name.size()) == 0;
    };
    if (is("KERNEL32")) return &kernel32_image;
    if (is("NTDLL")) return &ntdll_image;
    return nullptr;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR module_name) noexcept {
    if (HMODULE m = module_name ? module_named(module_name) : nullptr) return m;
    detail::fail(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR module_name) noexcept {
    // Module names are ASCII; anything else names no module.
    char narrow[32];
    std::size_t n = 0;
    for (; module_name && module_name[n] && n < sizeof narrow; ++n) {
        // Stopping here leaves module_name[n] non-zero, which the test after the loop takes as a
        // failure. A name of 32 or more characters fails there too, as n then reaches the buffer
        // size.
        if (module_name[n] <= 0 || module_name[n] > 0x7F) break;
        narrow[n] = static_cast<char>(module_name[n]);
    }
    if (module_name && n < sizeof narrow && module_name[n] == 0)
        if (HMODULE m = module_named(std::string_view(narrow, n))) return m;
    detail::fail(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept {
    if (module != &kernel32_image && module != &ntdll_image) {
        detail::fail(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Unlike module names, procedure names must match in letter case. A null name falls through to
    // ERROR_PROC_NOT_FOUND.
    if (name)
        for (auto& p : procedures)
            if (p.module == module && std::strcmp(p.name, name) == 0 &&
                !p.blanked.load(std::memory_order_acquire))
                return p.address;
    detail::fail(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

namespace testing {

// Hides the entries of that name in either module; an unknown name changes nothing. Addresses
// fetched earlier keep working, since the flag is read only during a lookup.
void blank_procedure(char const* name) noexcept {
    for (auto& p : procedures)
        if (std::strcmp(p.name, name) == 0) p.blanked.store(true, std::memory_order_release);
}

void restore_procedures() noexcept {
    for (auto& p : procedures) p.blanked.store(false, std::memory_order_release);
}

}  // namespace testing

}  // namespace quelm::win32
