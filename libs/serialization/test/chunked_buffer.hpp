#pragma once

// A stream buffer that hands out its text a few characters at a time: a
// get area of at most `window` characters per refill, or none at all for
// a window of 0 (each character through underflow and uflow).

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>

template <class Char>
class chunked_buffer : public std::basic_streambuf<Char> {
public:
    using traits = std::char_traits<Char>;
    using int_type = typename traits::int_type;

    chunked_buffer(std::basic_string<Char> text, std::size_t window)
        : m_text(std::move(text)), m_window(window) {}

    // What no read has taken yet.
    std::basic_string<Char> rest() const {
        std::size_t const taken =
            m_window == 0 ? m_next : m_next - std::size_t(this->egptr() - this->gptr());
        return m_text.substr(taken);
    }

protected:
    int_type underflow() override {
        if (this->gptr() != this->egptr()) return traits::to_int_type(*this->gptr());
        if (m_next == m_text.size()) return traits::eof();
        if (m_window == 0) return traits::to_int_type(m_text[m_next]);
        Char* const first = m_text.data() + m_next;
        std::size_t const n = std::min(m_window, m_text.size() - m_next);
        this->setg(first, first, first + n);
        m_next += n;
        return traits::to_int_type(*first);
    }
    int_type uflow() override {
        if (m_window != 0) return std::basic_streambuf<Char>::uflow();
        if (m_next == m_text.size()) return traits::eof();
        return traits::to_int_type(m_text[m_next++]);
    }

private:
    std::basic_string<Char> m_text;
    std::size_t m_window;
    std::size_t m_next = 0;  // the first character not yet in a get area
};
