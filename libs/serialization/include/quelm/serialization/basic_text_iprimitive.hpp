#pragma once

// basic_text_iprimitive<IStream>: the stream end of a text input archive.
// It reads decimal tokens, counted characters and base64 blocks straight
// from the stream's buffer. IStream is std::istream or std::wistream: on a
// wide stream only the ASCII characters count as digits, signs, whitespace
// and base64, and a narrow character is read from the wide character of the
// same value (one above 255 reads as NUL), whatever the stream's locale.
//
// A token may follow any whitespace. Numbers are read in the classic "C"
// form whatever the stream's locale; a token that is missing, malformed or
// out of its type's range, the end of the input, or a stream that has
// already failed raises archive_exception input_stream_error and leaves the
// stream failed. Counted characters are read in pieces, so a stored length
// larger than the input ends in input_stream_error without first reserving
// memory for it.
//
// While the primitive lives, the stream's locale carries codecvt_null of
// the stream's character type (unless built with no_codecvt) and boolalpha
// is off; its destructor gives the stream back its locale, format flags and
// precision.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <istream>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/basic_archive.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/detail/archive_locale.hpp>
#include <quelm/serialization/detail/input_bounds.hpp>

namespace quelm::archive {

template <class IStream>
class QUELM_SERIALIZATION_DECL basic_text_iprimitive {
public:
    using char_type = typename IStream::char_type;
    using traits_type = typename IStream::traits_type;
    using int_type = typename traits_type::int_type;

    basic_text_iprimitive(basic_text_iprimitive const&) = delete;
    basic_text_iprimitive& operator=(basic_text_iprimitive const&) = delete;

    // Reads `count` bytes stored as base64 (whitespace between characters is
    // skipped, "=" counts as 0), then the rest of the block up to and
    // including the next whitespace. A character outside the base64
    // alphabet, or the end of the input, raises dataflow_exception
    // invalid_base64_character.
    void load_binary(void* address, std::size_t count);

    // Token readers for the archive classes above the primitive.
    std::uint64_t get_unsigned(std::uint64_t max) { return get_digits(token_start(), max); }
    // A collection count; one that the input cannot hold (see
    // detail/input_bounds.hpp) raises input_stream_error.
    std::uint64_t get_count() {
        std::uint64_t const n = get_unsigned(SIZE_MAX);
        if (!detail::input_may_hold(*is.rdbuf(), n)) fail();
        return n;
    }
    std::int64_t get_signed(std::int64_t min, std::int64_t max) {
        int_type const c = token_start();
        if (c != '-') return std::int64_t(get_digits(c, std::uint64_t(max)));
        std::uint64_t const v =
            get_digits(next(), std::uint64_t(0) - std::uint64_t(min));
        return std::int64_t(std::uint64_t(0) - v);
    }
    template <class F>
    F get_floating() {
        char token[128];
        std::size_t n = 0;
        for (int_type c = token_start(); is_number_char(c); c = next()) {
            if (n == sizeof token) fail();
            token[n++] = char(c);
        }
        F value{};
        if constexpr (std::is_same_v<F, long double>) {
            if (!parse_long_double(token, n, value)) fail();
        } else {
            auto const r = std::from_chars(token, token + n, value);
            if (r.ec != std::errc() || r.ptr != token + n) fail();
        }
        return value;
    }
    // Reads one value of arithmetic type T as the text archives store it
    // (characters as their numbers, booleans as 0 and 1).
    template <class T>
    void get_arithmetic(T& t) {
        if constexpr (std::is_same_v<T, bool>)
            t = get_unsigned(1) != 0;
        else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>)
            t = T(std::int16_t(get_signed(INT16_MIN, INT16_MAX)));
        else if constexpr (std::is_same_v<T, unsigned char>)
            t = T(get_unsigned(UINT16_MAX));
        else if constexpr (std::is_same_v<T, wchar_t>)
            t = wchar_t(get_signed(INT32_MIN, INT32_MAX));
        else if constexpr (std::is_floating_point_v<T>)
            t = get_floating<T>();
        else if constexpr (std::is_signed_v<T>)
            t = T(get_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        else
            t = T(get_unsigned(std::numeric_limits<T>::max()));
    }
    // The engine's ids as decimal tokens.
    void load(version_type& t) { t = version_type(std::uint32_t(get_unsigned(UINT32_MAX))); }
    void load(library_version_type& t) {
        t = library_version_type(std::uint16_t(get_unsigned(UINT16_MAX)));
    }
    void load(object_id_type& t) { t = object_id_type(std::uint32_t(get_unsigned(UINT32_MAX))); }
    void load(class_id_type& t) {
        t = class_id_type(std::int16_t(get_signed(INT16_MIN, INT16_MAX)));
    }
    void load(class_id_optional_type&) {}
    void load(tracking_type& t) { t = tracking_type(get_unsigned(1) != 0); }
    // Consumes the one character that separates a count from its data.
    void get_separator() {
        if (traits_type::eq_int_type(bump(), traits_type::eof())) fail();
    }
    // Reads exactly `n` characters into `s` (replacing its contents), each
    // narrowed by value.
    void get_chars(std::string& s, std::uint64_t n);
    // Reads exactly `n` characters into `out`, each narrowed by value.
    void get_chars(char* out, std::size_t n);
    // Reads exactly `n` characters of the stream's own type into `s`
    // (replacing its contents) or `out`, as they are (wide streams only).
    template <class C, class = std::enable_if_t<std::is_same_v<C, char_type> &&
                                                !std::is_same_v<C, char>>>
    void get_units(std::basic_string<C>& s, std::uint64_t n);
    template <class C, class = std::enable_if_t<std::is_same_v<C, char_type> &&
                                                !std::is_same_v<C, char>>>
    void get_units(C* out, std::size_t n) {
        if (getn(out, n) != n) fail();
    }
    // Raises input_stream_error, leaving the stream failed.
    [[noreturn]] void fail();

protected:
    basic_text_iprimitive(IStream& is, bool no_codecvt);
    ~basic_text_iprimitive();

    IStream& is;

private:
    static bool is_digit(int_type c) { return c >= '0' && c <= '9'; }
    static bool is_space(int_type c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool is_number_char(int_type c) {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
               c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
    }
    // from_chars refuses the subnormal long doubles that to_chars writes.
    static bool parse_long_double(char const* token, std::size_t n, long double& value);
    // The value of the digits from `c` on; none, or a value above `limit`,
    // fails.
    std::uint64_t get_digits(int_type c, std::uint64_t limit) {
        if (!is_digit(c)) fail();
        std::uint64_t v = 0;
        do {
            auto const d = unsigned(c - '0');
            if (d > limit || v > (limit - d) / 10) fail();
            v = v * 10 + d;
            c = next();
        } while (is_digit(c));
        return v;
    }
    // The first character of the next token, not consumed (eof at the end).
    int_type token_start() {
        if (is.fail()) fail();
        int_type c = guarded([this] { return is.rdbuf()->sgetc(); });
        while (is_space(c)) c = next();
        return c;
    }

    // The buffer's reads. A wide file buffer raises ios_base::failure for a
    // file that ends inside a character: that is the end of the input as
    // well, and fails the archive like it.
    template <class Read>
    auto guarded(Read&& read) {
        if constexpr (std::is_same_v<char_type, char>) {
            return read();
        } else {
            try {
                return read();
            } catch (std::ios_base::failure const&) {
                fail();
            }
        }
    }
    int_type next() {
        return guarded([this] { return is.rdbuf()->snextc(); });
    }
    int_type bump() {
        return guarded([this] { return is.rdbuf()->sbumpc(); });
    }
    std::size_t getn(char_type* out, std::size_t n) {
        return guarded([&] { return std::size_t(is.rdbuf()->sgetn(out, std::streamsize(n))); });
    }

    detail::stream_state_saver<IStream> m_state_saver;
};

extern template class basic_text_iprimitive<std::istream>;

}  // namespace quelm::archive
