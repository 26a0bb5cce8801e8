#pragma once

// Processor topology: which logical processors share a core and a package.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

enum LOGICAL_PROCESSOR_RELATIONSHIP : std::int32_t {
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
};

inline constexpr BYTE LTP_PC_SMT = 0x1;

struct CACHE_DESCRIPTOR {
    BYTE Level;
    BYTE Associativity;
    WORD LineSize;
    DWORD Size;
    std::int32_t Type;
};

struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    union {
        struct {
            BYTE Flags;
        } ProcessorCore;
        struct {
            DWORD NodeNumber;
        } NumaNode;
        CACHE_DESCRIPTOR Cache;
        ULONGLONG Reserved[2];
    } u;
};
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32);

// One RelationProcessorCore record per core of the online processors (flag
// LTP_PC_SMT when it runs more than one), then one RelationProcessorPackage
// record per package, read from the kernel's CPU topology in sysfs; masks
// cover the first 64 processors. With a null buffer or a `length` (in bytes)
// too small: FALSE, ERROR_INSUFFICIENT_BUFFER and the length needed. Without a
// readable topology: FALSE and ERROR_FILE_NOT_FOUND.
QUELM_PLATFORM_DECL BOOL GetLogicalProcessorInformation(
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length) noexcept;

namespace testing {

// Reads the topology below `directory` (laid out like /sys/devices/system/cpu)
// instead; null restores the system's.
QUELM_PLATFORM_DECL void set_cpu_topology_root(char const* directory) noexcept;

}  // namespace testing

}  // namespace quelm::win32
