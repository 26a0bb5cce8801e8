#pragma once

// The Windows data types the libraries are written against, with the exact
// widths of 64-bit Windows (LLP64): `long` is 64 bits here but `LONG` is not.

#include <cstddef>
#include <cstdint>

namespace quelm::win32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using UINT = unsigned int;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using WCHAR = wchar_t;

using HANDLE = void*;
using HLOCAL = void*;
using HMODULE = void*;
using LPVOID = void*;
using LPCVOID = void const*;
using LPSTR = char*;
using LPCSTR = char const*;
using LPWSTR = wchar_t*;
using LPCWSTR = wchar_t const*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Pseudo handles: valid only in the calling process or thread, never closed.
inline HANDLE GetCurrentProcess() noexcept { return reinterpret_cast<HANDLE>(std::intptr_t{-1}); }
inline HANDLE GetCurrentThread() noexcept { return reinterpret_cast<HANDLE>(std::intptr_t{-2}); }

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
static_assert(sizeof(ULARGE_INTEGER) == 8);

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

}  // namespace quelm::win32
