#pragma once

// Definitions of basic_text_iprimitive: included by the one source file of
// each library that instantiates it for its stream type.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <locale.h>

#include <quelm/serialization/basic_text_iprimitive.hpp>
#include <quelm/serialization/detail/base64.hpp>

namespace quelm::archive {

namespace detail {
// Stored characters are read in pieces of this size, so that memory grows
// only with what the input really holds.
inline constexpr std::size_t text_read_piece = std::size_t(1) << 16;

// The character of the same value as stream character `c`; NUL for one
// that no char holds.
template <class C>
char narrow_by_value(C c) {
    if constexpr (std::is_same_v<C, char>) {
        return c;
    } else {
        auto const v = static_cast<std::make_unsigned_t<C>>(c);
        return v <= 0xFF ? static_cast<char>(static_cast<unsigned char>(v)) : '\0';
    }
}

// The "C" locale of the runtime, made once and kept for the process.
inline locale_t classic_c_locale() {
    static locale_t const classic = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return classic;
}
}  // namespace detail

template <class IStream>
basic_text_iprimitive<IStream>::basic_text_iprimitive(IStream& stream, bool no_codecvt)
    : is(stream), m_state_saver(stream, no_codecvt) {}

template <class IStream>
basic_text_iprimitive<IStream>::~basic_text_iprimitive() = default;

template <class IStream>
void basic_text_iprimitive<IStream>::fail() {
    try {
        is.setstate(std::ios_base::failbit);
    } catch (...) {
        // The stream is failed either way; report it as the archive's error.
    }
    throw archive_exception(archive_exception::input_stream_error);
}

template <class IStream>
void basic_text_iprimitive<IStream>::get_chars(char* out, std::size_t n) {
    if constexpr (std::is_same_v<char_type, char>) {
        if (getn(out, n) != n) fail();
    } else {
        char_type piece[256];
        while (n > 0) {
            std::size_t const take = n < std::size(piece) ? n : std::size(piece);
            if (getn(piece, take) != take) fail();
            for (std::size_t i = 0; i < take; ++i) out[i] = detail::narrow_by_value(piece[i]);
            out += take;
            n -= take;
        }
    }
}

template <class IStream>
void basic_text_iprimitive<IStream>::get_chars(std::string& s, std::uint64_t n) {
    s.clear();
    while (n > 0) {
        std::size_t const take =
            n < detail::text_read_piece ? std::size_t(n) : detail::text_read_piece;
        std::size_t const old = s.size();
        s.resize(old + take);
        get_chars(&s[old], take);
        n -= take;
    }
}

template <class IStream>
template <class C, class>
void basic_text_iprimitive<IStream>::get_units(std::basic_string<C>& s, std::uint64_t n) {
    constexpr std::size_t piece = detail::text_read_piece / sizeof(C);
    s.clear();
    while (n > 0) {
        std::size_t const take = n < piece ? std::size_t(n) : piece;
        std::size_t const old = s.size();
        s.resize(old + take);
        get_units(&s[old], take);
        n -= take;
    }
}

template <class IStream>
bool basic_text_iprimitive<IStream>::parse_long_double(char const* token, std::size_t n,
                                                       long double& value) {
    locale_t const classic = detail::classic_c_locale();
    if (n == 0 || !classic) return false;
    char text[sizeof(long double) * 16];
    if (n >= sizeof text) return false;
    std::memcpy(text, token, n);
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long double const v = ::strtold_l(text, &end, classic);
    if (end != text + n) return false;
    // Out of range is refused unless the value is a subnormal (nonzero and
    // finite), which is stored exactly.
    if (errno == ERANGE && (v == 0 || std::isinf(v))) return false;
    value = v;
    return true;
}

template <class IStream>
void basic_text_iprimitive<IStream>::load_binary(void* address, std::size_t count) {
    if (count == 0) return;
    if (is.fail()) throw archive_exception(archive_exception::input_stream_error);
    auto* out = static_cast<unsigned char*>(address);
    auto const eof = traits_type::eof();
    std::uint32_t bits = 0;
    unsigned held = 0;
    for (std::size_t got = 0; got < count;) {
        int_type c = bump();
        while (is_space(c)) c = bump();
        // Only ASCII characters are base64; a wide one beyond is never
        // folded onto one of them.
        int const v = traits_type::eq_int_type(c, eof) || c > 127 ? -1 : detail::base64_value(int(c));
        if (v < 0)
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::invalid_base64_character);
        bits = (bits << 6) | std::uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[got++] = static_cast<unsigned char>(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    // The rest of the last group and the padding.
    for (int_type c = bump(); !traits_type::eq_int_type(c, eof) && !is_space(c); c = bump()) {
    }
}

}  // namespace quelm::archive
