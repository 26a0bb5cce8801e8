/*
 * Writes narrow XML archives. Strings pass through escaped_writer, which replaces the five markup
 * characters and hands the bytes to the stream buffer in pieces of up to 512; wide strings are
 * turned into UTF-8 on the way. The save functions call end_preamble before their content goes
 * out. Raw writes that fall short set badbit and swallow the exception this may raise, which lets
 * destructors use them.
 */
#include <quelm/serialization/xml_oarchive.hpp>

#include <charconv>
#include <cstring>
#include <cwchar>
#include <exception>

#include <quelm/serialization/detail/basic_xml_oarchive.ipp>
#include <quelm/serialization/detail/xml_grammar.hpp>
#include <quelm/serialization/detail/xml_names.hpp>

namespace quelm::archive {

// This and the functions below return string literals, so the pointers stay valid for the whole
// run and must not be freed.
char const* QUELM_ARCHIVE_XML_OBJECT_ID() {
    return "object_id";
}
char const* QUELM_ARCHIVE_XML_OBJECT_REFERENCE() {
    return "object_id_reference";
}
char const* QUELM_ARCHIVE_XML_CLASS_ID() {
    return "class_id";
}
char const* QUELM_ARCHIVE_XML_CLASS_ID_REFERENCE() {
    return "class_id_reference";
}
char const* QUELM_ARCHIVE_XML_CLASS_NAME() {
    return "class_name";
}
char const* QUELM_ARCHIVE_XML_TRACKING() {
    return "tracking_level";
}
char const* QUELM_ARCHIVE_XML_VERSION() {
    return "version";
}
char const* QUELM_ARCHIVE_XML_SIGNATURE() {
    return "signature";
}

namespace {

// Escaped text is staged in a small buffer and handed to the stream in
// pieces; once the stream reports an error the rest is dropped.
class escaped_writer {
public:
    // A stream that has already failed gets nothing: m_ok starts false, and flush then only
    // empties the buffer.
    explicit escaped_writer(std::ostream& os) : m_os(os), m_ok(!os.fail()) {}
    // The last partial piece goes out here, so the writer must be gone before anything else is
    // written to the stream.
    ~escaped_writer() { flush(); }

    void put_char(char c) {
        switch (c) {
            case '"':
                put_text("&quot;", 6);
                break;
            case '&':
                put_text("&amp;", 5);
                break;
            case '\'':
                put_text("&apos;", 6);
                break;
            case '<':
                put_text("&lt;", 4);
                break;
            case '>':
                put_text("&gt;", 4);
                break;
            default:
                put_byte(c);
                break;
        }
    }
    // Adds a byte without escaping it. The buffer may fill in the middle of an entity such as
    // &quot;, which is harmless because the pieces follow each other in the stream.
    void put_byte(char c) {
        if (m_used == sizeof m_buffer) flush();
        m_buffer[m_used++] = c;
    }

private:
    void put_text(char const* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put_byte(s[i]);
    }
    void flush() {
        if (m_ok && m_used) {
            // sputn works on the stream buffer and leaves the stream's state alone, so a short
            // count has to be turned into badbit by hand.
            if (std::size_t(m_os.rdbuf()->sputn(m_buffer, std::streamsize(m_used))) != m_used) {
                m_ok = false;
                // setstate throws if the stream has exceptions enabled for badbit. As flush also
                // runs from the destructor, an escaping exception would end the program.
                try {
                    m_os.setstate(std::ios_base::badbit);
                } catch (...) {
                    // The state is set; the next checked write reports it.
                }
            }
        }
        // Reset after a failure too; otherwise m_used would stay at 512 and the next put_byte
        // would write past the buffer.
        m_used = 0;
    }

    std::ostream& m_os;
    bool m_ok;
    std::size_t m_used = 0;
    char m_buffer[512];
};

}  // namespace

namespace detail {

template <>
struct xml_oarchive_units<char> {
    // Names are checked before their length is given out, while text values are only measured.
    static std::size_t checked_name_length(char const* name) {
        check_narrow_xml_name(name);
        return std::strlen(name);
    }
    static std::size_t checked_text_length(char const* value) { return std::strlen(value); }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// xml_oarchive_impl

template <class Archive>
xml_oarchive_impl<Archive>::xml_oarchive_impl(std::ostream& os, unsigned flags)
    : basic_text_oprimitive<std::ostream>(os, (flags & no_codecvt) != 0),
      basic_xml_oarchive<Archive>(flags) {}

// While an exception is in flight the closing tag is left out, so an archive cut short does not
// end like a complete one. This also covers init() throwing in the derived constructor. The 23
// counts the tag's 22 characters and the newline.
template <class Archive>
xml_oarchive_impl<Archive>::~xml_oarchive_impl() {
    // The most-derived part is gone: write here, not through windup().
    if (std::uncaught_exceptions() == 0 && !(this->get_flags() & no_header))
        put_unchecked("</quelm_serialization>\n", 23);
}

template <class Archive>
void xml_oarchive_impl<Archive>::put_unchecked(char const* s, std::size_t n) {
    if (std::size_t(this->os.rdbuf()->sputn(s, std::streamsize(n))) != n) {
        try {
            this->os.setstate(std::ios_base::badbit);
        } catch (...) {
            // The state is set; the next checked write reports it.
        }
    }
}

template <class Archive>
void xml_oarchive_impl<Archive>::put_escaped(char const* s, std::size_t n) {
    escaped_writer w(this->os);
    for (std::size_t i = 0; i < n; ++i) w.put_char(s[i]);
}

template <class Archive>
void xml_oarchive_impl<Archive>::put_wide_escaped(wchar_t const* ws, std::size_t n) {
    // Refuse what UTF-8 cannot carry before anything is written.
    for (std::size_t i = 0; i < n; ++i)
        if (!xml::is_scalar_value(std::uint32_t(ws[i])))
            throw iterators::dataflow_exception(iterators::dataflow_exception::invalid_conversion);
    escaped_writer w(this->os);
    for (std::size_t i = 0; i < n; ++i) {
        auto const c = std::uint32_t(ws[i]);
        if (c < 0x80) {
            w.put_char(char(c));
        } else {
            // Each byte of a multi-byte UTF-8 sequence is 0x80 or above, so none can be a markup
            // character and put_byte suffices: 0x20AC goes out as E2 82 AC.
            std::string utf8;
            xml::append_utf8(utf8, c);
            for (char b : utf8) w.put_byte(b);
        }
    }
}

// Writes up to the first zero character, so s must be terminated; the std::string overload goes by
// size and passes embedded zeros on.
template <class Archive>
void xml_oarchive_impl<Archive>::save(char const* s) {
    this->end_preamble();
    put_escaped(s, std::strlen(s));
}

template <class Archive>
void xml_oarchive_impl<Archive>::save(std::string const& s) {
    this->end_preamble();
    put_escaped(s.data(), s.size());
}

template <class Archive>
void xml_oarchive_impl<Archive>::save(wchar_t const* ws) {
    this->end_preamble();
    put_wide_escaped(ws, std::wcslen(ws));
}

template <class Archive>
void xml_oarchive_impl<Archive>::save(std::wstring const& ws) {
    this->end_preamble();
    put_wide_escaped(ws.data(), ws.size());
}

// The data goes to the primitive's own writer and not through put_escaped; the flag is set only
// once that call has returned.
template <class Archive>
void xml_oarchive_impl<Archive>::save_binary(void const* address, std::size_t count) {
    this->end_preamble();
    basic_text_oprimitive<std::ostream>::save_binary(address, count);
    this->break_before_end_tag = true;
}

template class basic_xml_oarchive<xml_oarchive>;
template class xml_oarchive_impl<xml_oarchive>;

xml_oarchive::xml_oarchive(std::ostream& os, unsigned flags)
    : xml_oarchive_impl<xml_oarchive>(os, flags) {
    // no_header governs both ends: when init() is skipped here, the impl destructor omits the
    // closing tag as well.
    if (!(flags & no_header)) init();
}

xml_oarchive::~xml_oarchive() = default;

}  // namespace quelm::archive
