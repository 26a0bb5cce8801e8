#pragma once

// The strict Unicode readers and writers every converter of this library
// built on its own code uses (iconv and ICU apply their own rules).
//
// UTF-8: shortest form only, no surrogate values, at most U+10FFFF. Wide
// text (`wchar_t`, 32 bits here) holds one code point per unit: a unit is
// valid when it is at most U+10FFFF and not a surrogate.

#include <cstdint>
#include <cstring>
#include <string>

namespace quelm::locale::detail::utf {

inline constexpr char32_t illegal = 0xFFFFFFFFu;
inline constexpr char32_t incomplete = 0xFFFFFFFEu;

inline constexpr bool is_valid_code_point(char32_t c) noexcept {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes one code point at `p` (which must be before `e`) and moves `p`
// past what was read. An invalid sequence gives `illegal`: only the lead
// byte is read when it cannot start a sequence; a byte that should have
// continued it is read with it; an overlong, surrogate or too large value is
// read whole. A sequence cut by `e` gives `incomplete` with `p` at `e`.
inline char32_t decode_utf8(char const*& p, char const* e) noexcept {
    auto const lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80) return lead;
    int trail;
    char32_t c;
    if (lead < 0xC2 || lead > 0xF4) return illegal;
    if (lead < 0xE0) {
        trail = 1;
        c = lead & 0x1F;
    } else if (lead < 0xF0) {
        trail = 2;
        c = lead & 0x0F;
    } else {
        trail = 3;
        c = lead & 0x07;
    }
    for (int i = 0; i < trail; ++i) {
        if (p == e) return incomplete;
        auto const b = static_cast<unsigned char>(*p++);
        if ((b & 0xC0) != 0x80) return illegal;
        c = (c << 6) | (b & 0x3F);
    }
    // Shortest form: a 2-byte lead of C2 or more is never overlong.
    if ((trail == 2 && c < 0x800) || (trail == 3 && c < 0x10000) || !is_valid_code_point(c))
        return illegal;
    return c;
}

// Number of UTF-8 bytes of a valid code point.
inline constexpr int utf8_width(char32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a valid code point at `to` (utf8_width(c) bytes)
// and returns the position after it.
inline char* encode_utf8(char32_t c, char* to) noexcept {
    if (c < 0x80) {
        *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *to++ = static_cast<char>(0xC0 | (c >> 6));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *to++ = static_cast<char>(0xE0 | (c >> 12));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *to++ = static_cast<char>(0xF0 | (c >> 18));
        *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return to;
}

// Strict conversion between UTF-8 and wide text, whole texts at once. An
// invalid sequence throws `Error` when `stop`, else it is dropped with every
// unit read for it; so is a sequence cut by the end of the text.
template <typename Error>
std::wstring utf8_to_wide(char const* begin, char const* end, bool stop) {
    // Decoded into a small buffer that stays in cache and appended from
    // there: the result is written once, never cleared first.
    constexpr std::ptrdiff_t piece = 1024;
    wchar_t buffer[piece];
    std::wstring out;
    out.reserve(static_cast<std::size_t>(end - begin));
    while (begin != end) {
        wchar_t* to = buffer;
        // Room for 16 units after each step.
        wchar_t* const full = buffer + piece - 16;
        while (begin != end && to < full) {
            auto const lead = static_cast<unsigned char>(*begin);
            if (lead < 0x80) {
                // Runs of ASCII go through sixteen bytes at a time.
                while (end - begin >= 16 && to < full) {
                    std::uint64_t low, high;
                    std::memcpy(&low, begin, 8);
                    std::memcpy(&high, begin + 8, 8);
                    if (((low | high) & 0x8080808080808080u) != 0) break;
                    for (int i = 0; i < 16; ++i) to[i] = static_cast<unsigned char>(begin[i]);
                    to += 16;
                    begin += 16;
                }
                while (begin != end && to < full && static_cast<unsigned char>(*begin) < 0x80)
                    *to++ = static_cast<unsigned char>(*begin++);
                continue;
            }
            // Two- and three-byte forms inline; the rest, and every error, by
            // the general reader.
            if (lead >= 0xC2 && lead < 0xE0 && end - begin >= 2) {
                auto const b1 = static_cast<unsigned char>(begin[1]);
                if ((b1 & 0xC0) == 0x80) {
                    *to++ = static_cast<wchar_t>(((lead & 0x1Fu) << 6) | (b1 & 0x3Fu));
                    begin += 2;
                    continue;
                }
            } else if (lead >= 0xE0 && lead < 0xF0 && end - begin >= 3) {
                auto const b1 = static_cast<unsigned char>(begin[1]);
                auto const b2 = static_cast<unsigned char>(begin[2]);
                if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
                    char32_t const c = ((lead & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                        *to++ = static_cast<wchar_t>(c);
                        begin += 3;
                        continue;
                    }
                }
            }
            char32_t const c = decode_utf8(begin, end);
            if (c == illegal || c == incomplete) {
                if (stop) throw Error();
                continue;
            }
            *to++ = static_cast<wchar_t>(c);
        }
        out.append(buffer, static_cast<std::size_t>(to - buffer));
    }
    return out;
}

template <typename Error>
std::string wide_to_utf8(wchar_t const* begin, wchar_t const* end, bool stop) {
    // Written in place; room for one more character is kept before each.
    std::string out;
    out.resize(static_cast<std::size_t>(end - begin) + 4);
    std::size_t used = 0;
    for (; begin != end; ++begin) {
        auto const c = static_cast<char32_t>(*begin);
        if (out.size() - used < 4) out.resize(out.size() + out.size() / 2 + 4);
        if (c < 0x80) {
            out[used++] = static_cast<char>(c);
            continue;
        }
        if (!is_valid_code_point(c)) {
            if (stop) throw Error();
            continue;
        }
        used = static_cast<std::size_t>(encode_utf8(c, &out[used]) - out.data());
    }
    out.resize(used);
    return out;
}

template <typename Error>
std::string utf8_to_utf8(char const* begin, char const* end, bool stop) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - begin));
    while (begin != end) {
        char const* const start = begin;
        if (static_cast<unsigned char>(*begin) < 0x80) {
            ++begin;
            while (begin != end && static_cast<unsigned char>(*begin) < 0x80) ++begin;
            out.append(start, static_cast<std::size_t>(begin - start));
            continue;
        }
        char32_t const c = decode_utf8(begin, end);
        if (c == illegal || c == incomplete) {
            if (stop) throw Error();
            continue;
        }
        out.append(start, static_cast<std::size_t>(begin - start));
    }
    return out;
}

template <typename Error>
std::wstring wide_to_wide(wchar_t const* begin, wchar_t const* end, bool stop) {
    std::wstring out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for (; begin != end; ++begin) {
        if (is_valid_code_point(static_cast<char32_t>(*begin)))
            out.push_back(*begin);
        else if (stop)
            throw Error();
    }
    return out;
}

}  // namespace quelm::locale::detail::utf
