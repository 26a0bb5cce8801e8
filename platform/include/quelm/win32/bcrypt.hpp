#pragma once

// The cryptography API's random-number provider, over the kernel's generator.
// Only the algorithm "RNG" is provided. testing::fail_next makes a call
// return the armed value as its status.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

using NTSTATUS = LONG;
using BCRYPT_ALG_HANDLE = void*;
using PUCHAR = unsigned char*;

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_NOT_FOUND = static_cast<NTSTATUS>(0xC0000225u);

inline bool NT_SUCCESS(NTSTATUS status) noexcept { return status >= 0; }

inline constexpr wchar_t const BCRYPT_RNG_ALGORITHM[] = L"RNG";
inline constexpr ULONG BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x2;

// Opens the provider of `algorithm`. STATUS_NOT_FOUND for an algorithm other
// than "RNG" or any implementation name; STATUS_INVALID_PARAMETER for null
// arguments or flags.
QUELM_PLATFORM_DECL NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm,
                                                         LPCWSTR algorithm_id,
                                                         LPCWSTR implementation,
                                                         ULONG flags) noexcept;

// Fills `buffer` with `length` random bytes, whole or not at all. The handle
// may be null with BCRYPT_USE_SYSTEM_PREFERRED_RNG. STATUS_INVALID_HANDLE for
// a handle that no open returned; STATUS_UNSUCCESSFUL when the kernel fails.
QUELM_PLATFORM_DECL NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer,
                                             ULONG length, ULONG flags) noexcept;

QUELM_PLATFORM_DECL NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm,
                                                          ULONG flags) noexcept;

namespace testing {

// The number of successful BCryptGenRandom calls in this process so far.
QUELM_PLATFORM_DECL unsigned long bcrypt_random_draws() noexcept;

}  // namespace testing

}  // namespace quelm::win32
