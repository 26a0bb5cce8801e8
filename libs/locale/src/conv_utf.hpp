#pragma once

// The strict UTF conversions the converters of this library share
// (internal).

#include <cstdint>
#include <string>

#include <quelm/locale/conv.hpp>

namespace quelm::locale::conv {

std::wstring convert_utf(char const* begin, char const* end, method_type how);
std::string convert_utf(wchar_t const* begin, wchar_t const* end, method_type how);

// Appends the UTF-8 form of one valid code point (1 to 4 bytes).
inline void append_utf8_code_point(std::uint32_t code_point, std::string& out) {
    char buffer[4];
    char* const end = locale::detail::utf::encode_utf8(code_point, buffer);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace quelm::locale::conv
