#pragma once

// Definitions of basic_text_oprimitive: included by the one source file of
// each library that instantiates it for its stream type.

#include <iterator>

#include <quelm/serialization/basic_text_oprimitive.hpp>
#include <quelm/serialization/detail/base64.hpp>

namespace quelm::archive {

template <class OStream>
basic_text_oprimitive<OStream>::basic_text_oprimitive(OStream& stream, bool no_codecvt)
    : os(stream),
      m_state_saver(stream, no_codecvt),
      m_exceptions_at_construction(std::uncaught_exceptions()) {}

template <class OStream>
basic_text_oprimitive<OStream>::~basic_text_oprimitive() {
    if (std::uncaught_exceptions() <= m_exceptions_at_construction && !os.fail())
        os.rdbuf()->sputc(widen('\n'));
}

template <class OStream>
void basic_text_oprimitive<OStream>::fail() {
    try {
        os.setstate(std::ios_base::badbit);
    } catch (...) {
        // The state is set; the next write reports it.
    }
}

template <class OStream>
bool basic_text_oprimitive<OStream>::write_chars(char const* s, std::size_t n) {
    if constexpr (std::is_same_v<char_type, char>) {
        return std::size_t(os.rdbuf()->sputn(s, std::streamsize(n))) == n;
    } else {
        char_type wide[256];
        while (n > 0) {
            std::size_t const take = n < std::size(wide) ? n : std::size(wide);
            for (std::size_t i = 0; i < take; ++i) wide[i] = widen(s[i]);
            if (std::size_t(os.rdbuf()->sputn(wide, std::streamsize(take))) != take) return false;
            s += take;
            n -= take;
        }
        return true;
    }
}

template <class OStream>
void basic_text_oprimitive<OStream>::save_binary(void const* address, std::size_t count) {
    if (count == 0) return;
    put('\n');
    auto const* bytes = static_cast<unsigned char const*>(address);
    char line[detail::base64_line_length + 1];
    std::size_t done = 0;
    bool first_line = true;
    while (done < count) {
        std::size_t const take =
            count - done < detail::base64_line_bytes ? count - done : detail::base64_line_bytes;
        std::size_t n = 0;
        if (!first_line) line[n++] = '\n';
        n += detail::base64_encode(bytes + done, take, line + n);
        first_line = false;
        done += take;
        if (os.fail()) break;
        if (!write_chars(line, n)) fail();
    }
    static char const padding[] = "==";
    std::size_t const pad = detail::base64_padding(count);
    if (pad && !write_chars(padding, pad)) fail();
}

}  // namespace quelm::archive
