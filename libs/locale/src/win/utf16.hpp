#pragma once

// UTF-16 text at the boundary of the national-language calls (internal).
// Every conversion drops what it cannot carry: an invalid or cut UTF-8
// sequence, a wide unit that is no code point, an unpaired surrogate. The
// unit after an unpaired surrogate is kept.

#include <string>

#include <quelm/locale/detail/utf.hpp>

namespace quelm::locale::impl_win {

inline void append_utf16(char32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

inline std::u16string utf8_to_utf16(char const* begin, char const* end) {
    std::u16string out;
    out.reserve(static_cast<std::size_t>(end - begin));
    while (begin != end) {
        if (static_cast<unsigned char>(*begin) < 0x80) {
            out.push_back(static_cast<char16_t>(*begin++));
            continue;
        }
        char32_t const c = locale::detail::utf::decode_utf8(begin, end);
        if (c != locale::detail::utf::illegal && c != locale::detail::utf::incomplete)
            append_utf16(c, out);
    }
    return out;
}

inline std::u16string wide_to_utf16(wchar_t const* begin, wchar_t const* end) {
    std::u16string out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for (; begin != end; ++begin) {
        auto const c = static_cast<char32_t>(*begin);
        if (locale::detail::utf::is_valid_code_point(c)) append_utf16(c, out);
    }
    return out;
}

// Calls `emit` with each code point of the UTF-16 text.
template <class Emit>
void for_each_code_point(char16_t const* begin, char16_t const* end, Emit emit) {
    while (begin != end) {
        char32_t const u = *begin++;
        if (u < 0xD800 || u > 0xDFFF) {
            emit(u);
        } else if (u < 0xDC00 && begin != end && *begin >= 0xDC00 && *begin <= 0xDFFF) {
            emit(0x10000 + ((u - 0xD800) << 10) + (char32_t(*begin++) - 0xDC00));
        }
    }
}

inline std::string utf16_to_utf8(char16_t const* begin, char16_t const* end) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for_each_code_point(begin, end, [&](char32_t c) {
        char buffer[4];
        out.append(buffer, locale::detail::utf::encode_utf8(c, buffer));
    });
    return out;
}

inline std::wstring utf16_to_wide(char16_t const* begin, char16_t const* end) {
    std::wstring out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for_each_code_point(begin, end, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
    return out;
}

inline std::string utf16_to_utf8(std::u16string const& s) {
    return utf16_to_utf8(s.data(), s.data() + s.size());
}
inline std::wstring utf16_to_wide(std::u16string const& s) {
    return utf16_to_wide(s.data(), s.data() + s.size());
}

}  // namespace quelm::locale::impl_win
