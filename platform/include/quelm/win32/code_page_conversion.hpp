#pragma once

// Code-page conversions between narrow and wide text.
//
// CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 are UTF-8 with byte escapes, whatever the C locale says: each byte that is
// not part of a well-formed sequence (shortest form, no surrogates, at most
// U+10FFFF) becomes the wide character U+DC00 + byte (U+DC80-U+DCFF), and the
// wide-to-narrow direction turns those back into their bytes. So any byte
// string survives narrow -> wide -> narrow unchanged. Wide characters with no
// byte form (other surrogates, values above U+10FFFF) become the default
// character.
//
// Every other installed code page (IsValidCodePage) goes through its iconv
// encoding: a byte sequence without a character becomes U+FFFD (an error
// under MB_ERR_INVALID_CHARS), a character without bytes the default
// character. There are no best-fit mappings: a character converts only to
// the bytes that convert back to it. The pages 42, 50220-50229, 57002-57011
// and 65000 take no flags (ERROR_INVALID_FLAGS); WC_ERR_INVALID_CHARS is
// accepted only by the UTF-8 pages and 54936.
//
// Counts are size_t, not int as on Windows, so that no length is cut; a
// source length of `use_nul_terminator` means "up to and including the NUL".

#include <cstddef>

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x1;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

inline constexpr std::size_t use_nul_terminator = static_cast<std::size_t>(-1);

// TRUE: the file functions use the ANSI code page (always, here).
QUELM_PLATFORM_DECL BOOL AreFileApisANSI() noexcept;

// Converts `source_length` bytes to wide characters. With `wide_length` 0
// only counts; otherwise writes at most `wide_length` characters. Returns the
// characters written or needed; 0 on failure: ERROR_INVALID_PARAMETER for a
// null or empty source or an unknown code page, ERROR_INVALID_FLAGS for flags
// other than MB_PRECOMPOSED and MB_ERR_INVALID_CHARS, ERROR_INSUFFICIENT_BUFFER
// when the output is too small (nothing is promised about what was written),
// ERROR_NO_UNICODE_TRANSLATION for an ill-formed byte under
// MB_ERR_INVALID_CHARS.
QUELM_PLATFORM_DECL std::size_t MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source,
                                                    std::size_t source_length, LPWSTR wide,
                                                    std::size_t wide_length) noexcept;

// Converts `source_length` wide characters to bytes, the same way round.
// `default_char` (null: "?") replaces a character without a byte form and
// `*used_default` says whether that happened; CP_UTF8 takes neither
// (ERROR_INVALID_PARAMETER). Flags other than WC_NO_BEST_FIT_CHARS and
// WC_ERR_INVALID_CHARS give ERROR_INVALID_FLAGS; under WC_ERR_INVALID_CHARS a
// character without a byte form fails with ERROR_NO_UNICODE_TRANSLATION.
QUELM_PLATFORM_DECL std::size_t WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source,
                                                    std::size_t source_length, LPSTR bytes,
                                                    std::size_t bytes_length, LPCSTR default_char,
                                                    BOOL* used_default) noexcept;

// TRUE when `test_char` is the first byte of a two-byte character in
// `code_page`; FALSE for the UTF-8 pages and single-byte pages, and with
// ERROR_INVALID_PARAMETER for a page that is not installed.
QUELM_PLATFORM_DECL BOOL IsDBCSLeadByteEx(UINT code_page, BYTE test_char) noexcept;

}  // namespace quelm::win32
