/*
 * Writes XML element content to a wide stream, from UTF-8 or wide text. Each string is validated
 * whole, then the open start tag is closed, and only then do the characters pass through
 * escaped_writer, which batches them for the stream buffer. Fixed markup skips both validation and
 * escaping. Stream failures met on these paths are recorded as badbit rather than thrown. The
 * closing root tag is written during destruction, while the text primitive and the stream's locale
 * are still in place.
 */
#include <quelm/wserialization/xml_woarchive.hpp>

#include <cstring>
#include <cwchar>
#include <exception>

#include <quelm/serialization/detail/basic_xml_oarchive.ipp>
#include <quelm/serialization/detail/xml_grammar.hpp>
#include <quelm/serialization/detail/xml_names.hpp>

namespace quelm::archive {

namespace {

using iterators::dataflow_exception;

// A full pass with no output, so that a bad sequence late in the text throws before any of it is
// written. next_utf8 moves s past each character it decodes.
void check_utf8(char const* s, std::size_t n) {
    char const* const end = s + n;
    std::uint32_t c;
    while (s != end)
        if (!xml::next_utf8(s, end, c))
            throw dataflow_exception(dataflow_exception::invalid_conversion);
}

// The cast to unsigned turns a negative wchar_t into a value far above U+10FFFF, so one test
// refuses it along with surrogates such as 0xD800.
void check_scalar_values(wchar_t const* ws, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!xml::is_scalar_value(std::uint32_t(ws[i])))
            throw dataflow_exception(dataflow_exception::invalid_conversion);
}

// Escaped text is staged in a small buffer and handed to the stream in
// pieces; once the stream reports an error the rest is dropped.
class escaped_writer {
public:
    // On a stream that has already failed, m_ok starts false and all the text is dropped.
    explicit escaped_writer(std::wostream& os) : m_os(os), m_ok(!os.fail()) {}
    // Sends what is still staged, so the writer must go out of scope before anything else is
    // written to the stream.
    ~escaped_writer() { flush(); }
    escaped_writer(escaped_writer const&) = delete;
    escaped_writer& operator=(escaped_writer const&) = delete;

    // Escapes one character: a<b is staged as the six characters a&lt;b. The same set is replaced
    // in all content, quotes included.
    void put_char(wchar_t c) {
        switch (c) {
            case L'"':
                put_text("&quot;");
                break;
            case L'&':
                put_text("&amp;");
                break;
            case L'\'':
                put_text("&apos;");
                break;
            case L'<':
                put_text("&lt;");
                break;
            case L'>':
                put_text("&gt;");
                break;
            default:
                put_unit(c);
                break;
        }
    }

private:
    // Flushing before the store keeps the index below buffer_size. An entity may be split between
    // two pieces, which does no harm as they reach the stream in order.
    void put_unit(wchar_t c) {
        if (m_used == buffer_size) flush();
        m_buffer[m_used++] = c;
    }
    void put_text(char const* s) {
        for (; *s; ++s) put_unit(wchar_t(*s));
    }
    // Runs from the destructor too, so an exception from setstate, thrown when the stream's mask
    // includes badbit, must not leave it.
    void flush() {
        if (m_ok && m_used) {
            if (std::size_t(m_os.rdbuf()->sputn(m_buffer, std::streamsize(m_used))) != m_used) {
                m_ok = false;
                try {
                    m_os.setstate(std::ios_base::badbit);
                } catch (...) {
                    // The state is set; the next checked write reports it.
                }
            }
        }
        // Reset even when the text is dropped; otherwise put_unit would store past the end of the
        // buffer after a failure.
        m_used = 0;
    }

    static constexpr std::size_t buffer_size = 256;
    std::wostream& m_os;
    bool m_ok;
    std::size_t m_used = 0;
    wchar_t m_buffer[buffer_size];
};

// Text already checked by check_utf8.
void put_utf8_escaped(std::wostream& os, char const* s, std::size_t n) {
    escaped_writer w(os);
    char const* const end = s + n;
    // In checked text next_utf8 fails only at the end, so its result alone can stop the loop.
    std::uint32_t c;
    while (xml::next_utf8(s, end, c)) w.put_char(wchar_t(c));
}

void put_wide_escaped(std::wostream& os, wchar_t const* ws, std::size_t n) {
    escaped_writer w(os);
    for (std::size_t i = 0; i < n; ++i) w.put_char(ws[i]);
}

// Puts the bytes of a fixed ASCII text as wchar_t, unchecked: a stream
// that takes fewer is marked bad, and the next checked write reports it.
void put_widened(std::wostream& os, char const* s, std::size_t n) {
    wchar_t buffer[64];
    while (n) {
        // Longer text goes out in pieces: 150 characters take 64, 64 and 22.
        std::size_t const k = n < 64 ? n : 64;
        for (std::size_t i = 0; i < k; ++i) buffer[i] = wchar_t(std::uint8_t(s[i]));
        if (std::size_t(os.rdbuf()->sputn(buffer, std::streamsize(k))) != k) {
            try {
                os.setstate(std::ios_base::badbit);
            } catch (...) {
                // The state is set.
            }
            return;
        }
        s += k;
        n -= k;
    }
}

}  // namespace

namespace detail {

// Checks UTF-8 names and text and returns their length in bytes, without the NUL. The
// specialization has to be declared before any use that would instantiate the template, so keep it
// above the instantiations below.
template <>
struct xml_oarchive_units<wchar_t> {
    static std::size_t checked_name_length(char const* name) {
        std::size_t const n = std::strlen(name);
        check_wide_xml_name(name, name + n);
        return n;
    }
    static std::size_t checked_text_length(char const* value) {
        std::size_t const n = std::strlen(value);
        check_utf8(value, n);
        return n;
    }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// xml_woarchive_impl

template <class Archive>
xml_woarchive_impl<Archive>::xml_woarchive_impl(std::wostream& os, unsigned flags)
    : detail::utf8_stream_locale<std::wostream>(os, (flags & no_codecvt) != 0),
      basic_text_oprimitive<std::wostream>(os, true),
      basic_xml_oarchive<Archive>(flags) {}

// The count 22 is the length of the closing tag without its NUL and must change with the text. The
// bases are destroyed afterwards in reverse order, the stream's locale last.
template <class Archive>
xml_woarchive_impl<Archive>::~xml_woarchive_impl() {
    // The most-derived part is gone: write here, not through windup(). The
    // text primitive adds the last line feed.
    if (std::uncaught_exceptions() == 0 && !(this->get_flags() & no_header))
        put_unchecked("</quelm_serialization>", 22);
}

template <class Archive>
void xml_woarchive_impl<Archive>::put_unchecked(char const* s, std::size_t n) {
    put_widened(this->os, s, n);
}

template <class Archive>
void xml_woarchive_impl<Archive>::put_escaped(char const* s, std::size_t n) {
    put_utf8_escaped(this->os, s, n);
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(char const* s) {
    save_utf8(s, std::strlen(s));
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(std::string const& s) {
    save_utf8(s.data(), s.size());
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(wchar_t const* ws) {
    save_wide(ws, std::wcslen(ws));
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(std::wstring const& ws) {
    save_wide(ws.data(), ws.size());
}

template <class Archive>
void xml_woarchive_impl<Archive>::save_utf8(char const* s, std::size_t n) {
    // Checking before end_preamble means that refused text leaves the start tag open and the
    // stream untouched.
    check_utf8(s, n);
    this->end_preamble();
    put_utf8_escaped(this->os, s, n);
}

template <class Archive>
void xml_woarchive_impl<Archive>::save_wide(wchar_t const* ws, std::size_t n) {
    // As in save_utf8, the check must come before any output.
    check_scalar_values(ws, n);
    this->end_preamble();
    put_wide_escaped(this->os, ws, n);
}

template <class Archive>
void xml_woarchive_impl<Archive>::save_binary(void const* address, std::size_t count) {
    this->end_preamble();
    basic_text_oprimitive<std::wostream>::save_binary(address, count);
    // Asks for a line break ahead of the end tag, so that it does not follow the base64 text
    // directly.
    this->break_before_end_tag = true;
}

template class basic_xml_oarchive<xml_woarchive>;
template class xml_woarchive_impl<xml_woarchive>;

xml_woarchive::xml_woarchive(std::wostream& os, unsigned flags)
    : xml_woarchive_impl<xml_woarchive>(os, flags) {
    // Called here rather than in a base, when xml_woarchive_impl and its stream locale are
    // complete, so the preamble already goes through the archive's conversion.
    if (!(flags & no_header)) init();
}

xml_woarchive::~xml_woarchive() = default;

}  // namespace quelm::archive
