#pragma once

// basic_text_oprimitive<OStream>: the stream end of a text output archive.
// It writes decimal numbers, raw characters and base64 blocks straight to
// the stream's buffer. OStream is std::ostream or std::wostream: on a wide
// stream every narrow character the primitive writes (digits, separators,
// base64, the bytes of a narrow string) becomes the wide character of the
// same value, 0 to 255, whatever the stream's locale.
//
// Numbers are formatted in the classic "C" form whatever the stream's
// locale (no digit grouping, '.' as the decimal point); floating-point
// values in the shortest form that reads back to the same value ("nan",
// "-nan", "inf" and "-inf" for the special values).
//
// While the primitive lives, the stream's locale carries codecvt_null of
// the stream's character type (unless built with no_codecvt, which leaves
// the locale untouched) and its boolalpha flag is off. Its destructor
// writes a final newline (not while an exception propagates), flushes, and
// gives the stream back its locale, format flags and precision.
//
// Each write first checks the stream: a stream already failed raises
// archive_exception output_stream_error, so a write that fails is reported
// by the next one.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <ios>
#include <ostream>
#include <type_traits>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/detail/archive_locale.hpp>

namespace quelm::archive {

template <class OStream>
class QUELM_SERIALIZATION_DECL basic_text_oprimitive {
public:
    basic_text_oprimitive(basic_text_oprimitive const&) = delete;
    basic_text_oprimitive& operator=(basic_text_oprimitive const&) = delete;

    // Writes `count` bytes as base64: nothing when count is 0, else a
    // newline and the characters, a newline after every 76 of them when more
    // follow, then the "=" padding.
    void save_binary(void const* address, std::size_t count);

    // Raw writers for the archive classes above the primitive.
    using char_type = typename OStream::char_type;
    using traits_type = typename OStream::traits_type;

    void put(char c) {
        check();
        if (traits_type::eq_int_type(os.rdbuf()->sputc(widen(c)), traits_type::eof())) fail();
    }
    void put(char const* s, std::size_t n) {
        check();
        if (!write_chars(s, n)) fail();
    }
    // Characters of the stream's own type, as they are (wide streams only).
    template <class C, class = std::enable_if_t<std::is_same_v<C, char_type> &&
                                                !std::is_same_v<C, char>>>
    void put(C const* s, std::size_t n) {
        check();
        if (std::size_t(os.rdbuf()->sputn(s, std::streamsize(n))) != n) fail();
    }
    template <class T>
    void put_number(T t) {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        char buffer[64];
        auto const r = std::to_chars(buffer, buffer + sizeof buffer, t);
        put(buffer, std::size_t(r.ptr - buffer));
    }

    // Writes one value of arithmetic type T as the text archives store it
    // (characters as their numbers, booleans as 0 and 1).
    template <class T>
    void put_arithmetic(T t) {
        if constexpr (std::is_same_v<T, bool>)
            put(t ? '1' : '0');
        else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>)
            put_number(std::int16_t(t));
        else if constexpr (std::is_same_v<T, unsigned char>)
            put_number(std::uint16_t(t));
        else if constexpr (std::is_same_v<T, wchar_t>)
            put_number(std::int32_t(t));
        else
            put_number(t);
    }

protected:
    basic_text_oprimitive(OStream& os, bool no_codecvt);
    ~basic_text_oprimitive();

    OStream& os;

private:
    // The stream character of the same value as `c` (0 to 255).
    static char_type widen(char c) {
        if constexpr (std::is_same_v<char_type, char>)
            return c;
        else
            return char_type(static_cast<unsigned char>(c));
    }
    // Writes `n` narrow characters, each widened by value; false when the
    // buffer took fewer.
    bool write_chars(char const* s, std::size_t n);
    void check() const {
        if (os.fail()) throw archive_exception(archive_exception::output_stream_error);
    }
    void fail();

    detail::stream_state_saver<OStream> m_state_saver;
    int m_exceptions_at_construction;
};

extern template class basic_text_oprimitive<std::ostream>;

}  // namespace quelm::archive
