#pragma once

// Reserving, committing and releasing address space the way Windows does.
//
// Every successful reservation is recorded as one region; a release gives back
// exactly one whole region, named by its base address, and a query reports
// the region an address lies in. Linux would merge neighbouring mappings and
// let any page range go; this layer keeps Windows' allocation-base rules.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_DECOMMIT = 0x00004000;
inline constexpr DWORD MEM_RELEASE = 0x00008000;
inline constexpr DWORD MEM_FREE = 0x00010000;
inline constexpr DWORD MEM_PRIVATE = 0x00020000;
inline constexpr DWORD MEM_TOP_DOWN = 0x00100000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READWRITE = 0x04;

struct MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    WORD PartitionId;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 48);

// Reserves and commits `size` bytes (rounded up to whole pages), zero-filled,
// readable and writable. `type` must hold MEM_RESERVE | MEM_COMMIT (MEM_TOP_DOWN
// may be added; it only influences where the region goes) and `protect` must be
// PAGE_READWRITE. A null `address` lets the system choose: as on Windows, a
// region without MEM_TOP_DOWN goes right above the newest such region when
// that range is free (and where the newest one was, once it is released), else
// low in a free range; MEM_TOP_DOWN takes the system's choice. Otherwise the
// region must start exactly at `address` and fails with ERROR_INVALID_ADDRESS
// when anything is mapped in the way. MEM_COMMIT alone on pages of an existing region
// succeeds and returns the page-rounded address (regions are committed whole).
// Returns null on failure (ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER).
QUELM_PLATFORM_DECL LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type,
                                        DWORD protect) noexcept;

// MEM_RELEASE with size 0 and the base of a region gives the whole region back.
// Any other address, a non-zero size or another free type fails with
// ERROR_INVALID_PARAMETER (ERROR_INVALID_ADDRESS for an address inside a
// region that is not its base), leaving everything mapped.
QUELM_PLATFORM_DECL BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD free_type) noexcept;

// Describes the pages from `address` (rounded down to a page) to the end of
// its region: State MEM_COMMIT, AllocationBase the region's base, RegionSize
// the bytes left in the region. Outside every region: State MEM_FREE, a null
// AllocationBase and RegionSize up to the next region. Returns the number of
// bytes written, 0 on failure (ERROR_INVALID_PARAMETER for a short `length` or
// an address above the highest application address).
QUELM_PLATFORM_DECL SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info,
                                        SIZE_T length) noexcept;

namespace testing {

// Test-only: the next VirtualAlloc that lets the system choose places its
// region exactly at `address` instead (failing with ERROR_INVALID_ADDRESS when
// the range is taken), so that tests can make a region start right behind,
// right before or far from an earlier one. Null disarms.
QUELM_PLATFORM_DECL void place_next_region(void* address) noexcept;

// Test-only: the number of regions currently recorded and their total size.
QUELM_PLATFORM_DECL SIZE_T region_count() noexcept;
QUELM_PLATFORM_DECL SIZE_T region_bytes() noexcept;

}  // namespace testing

}  // namespace quelm::win32
