#pragma once

// The code-page conversions of the pages served by iconv (every installed
// page except the UTF-8 ones the layer handles itself). Internal to the
// layer; the callers have checked the arguments the generic way.

#include <cstddef>

#include <quelm/win32/types.hpp>

namespace quelm::win32::detail {

std::size_t iconv_multi_byte_to_wide(UINT code_page, DWORD flags, char const* source,
                                     std::size_t source_length, wchar_t* wide,
                                     std::size_t wide_length) noexcept;

std::size_t iconv_wide_to_multi_byte(UINT code_page, DWORD flags, wchar_t const* source,
                                     std::size_t source_length, char* bytes,
                                     std::size_t bytes_length, char const* default_char,
                                     BOOL* used_default) noexcept;

// Whether `byte` alone is cut short in `code_page` and some second byte
// completes it into one character; probed once per page and process.
bool iconv_is_lead_byte(UINT code_page, unsigned char byte) noexcept;

}  // namespace quelm::win32::detail
