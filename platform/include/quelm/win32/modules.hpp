#pragma once

// Looking up system entry points by module and name, as code does for
// functions that older systems lack.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

using FARPROC = INT_PTR (*)();

// "KERNEL32.DLL" and "NTDLL.DLL" (any letter case, with or without ".DLL")
// are the modules known; other names fail with ERROR_MOD_NOT_FOUND.
QUELM_PLATFORM_DECL HMODULE GetModuleHandleA(LPCSTR module_name) noexcept;
QUELM_PLATFORM_DECL HMODULE GetModuleHandleW(LPCWSTR module_name) noexcept;

// The address of an entry point of the module, or null with
// ERROR_PROC_NOT_FOUND. Known in kernel32: "SetWaitableTimerEx",
// "SetWaitableTimer", "GetTickCount64", "GetFileInformationByHandleEx",
// "GetFileSizeEx", "SetFileInformationByHandle", "CreateHardLinkW",
// "CreateSymbolicLinkW"; in ntdll: "NtCreateFile",
// "NtQueryDirectoryFile".
QUELM_PLATFORM_DECL FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept;

namespace testing {

// Makes GetProcAddress report `name` as missing, as an older system would,
// until restore_procedures().
QUELM_PLATFORM_DECL void blank_procedure(char const* name) noexcept;
QUELM_PLATFORM_DECL void restore_procedures() noexcept;

}  // namespace testing

}  // namespace quelm::win32
