#pragma once

// Trimming of system message texts: the system's texts end in ".\r\n"; the
// error model shows them without the line break and one final period.

#include <cstddef>

namespace quelm::system::detail {

// The length of text[0, length) without its trailing carriage returns and
// line feeds and then one trailing '.'. Never reads before text.
constexpr std::size_t trimmed_message_length(char const* text, std::size_t length) noexcept {
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    if (length > 0 && text[length - 1] == '.') --length;
    return length;
}

}  // namespace quelm::system::detail
