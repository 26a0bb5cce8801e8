#pragma once

// Cryptographic service providers: enumeration, contexts and random bytes.
// Contexts only serve random numbers; key containers are not kept, so every
// acquisition must ask for CRYPT_VERIFYCONTEXT.

#include <cstddef>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

using HCRYPTPROV = ULONG_PTR;

inline constexpr DWORD PROV_RSA_FULL = 1;

inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr DWORD CRYPT_SILENT = 0x40u;

// Failure codes of the provider calls (HRESULT values, kept as DWORD like
// every last-error value).
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
inline constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014u;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
inline constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_PROV_TYPE_NO_MATCH = 0x8009001Bu;

// The name of the built-in provider, of type PROV_RSA_FULL.
inline constexpr char const BASE_PROVIDER_NAME[] = "Microsoft Base Cryptographic Provider v1.0";

// The name and type of the installed provider at `index`. `name_bytes` holds
// the size of `name` and receives the bytes written or needed, the NUL
// included; a null `name` only asks for the size. Fails with ERROR_MORE_DATA
// when the buffer is too small (the needed size is stored), ERROR_NO_MORE_ITEMS
// past the last provider, ERROR_INVALID_PARAMETER for a non-null `reserved`
// and NTE_BAD_FLAGS for any flag.
QUELM_PLATFORM_DECL BOOL CryptEnumProvidersA(DWORD index, DWORD* reserved, DWORD flags, DWORD* type,
                                             LPSTR name, DWORD* name_bytes) noexcept;

// Opens a context of the provider named `provider` (null: the first provider
// of `type`) when it is installed with that type. Fails with NTE_BAD_PROV_TYPE
// for type 0, NTE_KEYSET_NOT_DEF for a name not installed (NTE_PROV_TYPE_NOT_DEF
// when no provider has the type), NTE_PROV_TYPE_NO_MATCH for a name installed
// with another type, NTE_BAD_KEYSET without CRYPT_VERIFYCONTEXT or with a
// container name, NTE_BAD_FLAGS for other flags.
QUELM_PLATFORM_DECL BOOL CryptAcquireContextA(HCRYPTPROV* context, LPCSTR container,
                                              LPCSTR provider, DWORD type, DWORD flags) noexcept;

// Fills `buffer` with `length` cryptographically random bytes from the
// kernel's generator. Safe across fork: a child never repeats its parent's
// bytes. Fails with ERROR_INVALID_HANDLE for a context that is not open.
QUELM_PLATFORM_DECL BOOL CryptGenRandom(HCRYPTPROV context, DWORD length, BYTE* buffer) noexcept;

// Closes a context. Fails with ERROR_INVALID_HANDLE for a context that is not
// open and NTE_BAD_FLAGS for any flag.
QUELM_PLATFORM_DECL BOOL CryptReleaseContext(HCRYPTPROV context, DWORD flags) noexcept;

namespace testing {

struct crypto_provider {
    char const* name;
    DWORD type;
};

// Replaces the installed provider list with a copy of `providers` until
// reset_crypto_providers() restores the built-in one. Open contexts stay open.
QUELM_PLATFORM_DECL void set_crypto_providers(crypto_provider const* providers, std::size_t count);
QUELM_PLATFORM_DECL void reset_crypto_providers();

}  // namespace testing

}  // namespace quelm::win32
