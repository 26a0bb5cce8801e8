/*
 * Fills a SYSTEM_INFO from the number of online processors and otherwise from constants.
 */
#include <unistd.h>

#include <cstring>

#include <quelm/win32/sysinfo.hpp>

namespace quelm::win32 {

void GetSystemInfo(SYSTEM_INFO* info) noexcept {
    std::memset(info, 0, sizeof *info);
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    DWORD processors = online > 0 ? static_cast<DWORD>(online) : 1;
    if (processors > 64) processors = 64;  // one processor group, as Windows reports
    info->u.s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x7FFFFFFEFFFF});
    // One bit per processor, so 4 give 0xF. For 64 the shift would be as wide as the type, which
    // is undefined in C++, hence the separate case.
    info->dwActiveProcessorMask =
        processors == 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << processors) - 1;
    info->dwNumberOfProcessors = processors;
    info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}

}  // namespace quelm::win32
