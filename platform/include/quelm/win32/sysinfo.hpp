#pragma once

// Processor and memory-layout facts, as 64-bit Windows reports them.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        } s;
    } u;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
static_assert(sizeof(SYSTEM_INFO) == 48);

// Page size 4096 and allocation granularity 65536, as on Windows, whatever the
// kernel's page size; the processor count is the number of processors online.
QUELM_PLATFORM_DECL void GetSystemInfo(SYSTEM_INFO* info) noexcept;

}  // namespace quelm::win32
