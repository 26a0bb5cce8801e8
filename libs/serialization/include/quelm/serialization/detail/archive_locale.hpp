#pragma once

// What an archive changes on the stream or buffer it works on, and puts
// back when it ends.
//
// stream_locale_saver: a stream buffer's locale. Unless told to leave it
// alone, it syncs the buffer and imbues the buffer's locale with
// codecvt_null of the buffer's character type in place of its conversion
// facet; when destroyed it syncs the buffer and imbues the locale it found.
//
// stream_state_saver: a stream's format flags, precision and locale. Unless
// told to leave the locale alone, it synchronises the stream (sync for
// input, flush for output) and imbues codecvt_null of the stream's
// character type; boolalpha is off while it lives. When destroyed it
// synchronises again and restores all three.
//
// The archive locale owns its facet, so a copy of it taken while the
// archive is open stays valid after the archive ends.

#include <ios>
#include <istream>
#include <locale>
#include <ostream>
#include <streambuf>

#include <quelm/serialization/codecvt_null.hpp>

namespace quelm::archive::detail {

template <class Elem, class Tr>
class stream_locale_saver {
public:
    stream_locale_saver(std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt)
        : m_sb(sb), m_locale(sb.getloc()) {
        if (!no_codecvt) {
            std::locale archive_locale(m_locale, new codecvt_null<Elem>);
            m_sb.pubsync();
            m_sb.pubimbue(archive_locale);
        }
    }
    ~stream_locale_saver() {
        try {
            m_sb.pubsync();
            m_sb.pubimbue(m_locale);
        } catch (...) {
            // A buffer that throws must not end the program here.
        }
    }
    stream_locale_saver(stream_locale_saver const&) = delete;
    stream_locale_saver& operator=(stream_locale_saver const&) = delete;

private:
    std::basic_streambuf<Elem, Tr>& m_sb;
    std::locale m_locale;
};

template <class Stream>
class stream_state_saver {
public:
    stream_state_saver(Stream& s, bool no_codecvt)
        : m_stream(s),
          m_flags(s.flags()),
          m_precision(s.precision()),
          m_locale(s.getloc()),
          m_imbued(!no_codecvt) {
        if (m_imbued) {
            std::locale archive_locale(m_locale,
                                       new codecvt_null<typename Stream::char_type>);
            synchronise(m_stream);
            m_stream.imbue(archive_locale);
        }
        m_stream.unsetf(std::ios_base::boolalpha);
    }
    ~stream_state_saver() {
        try {
            synchronise(m_stream);
            if (m_imbued) m_stream.imbue(m_locale);
        } catch (...) {
            // A stream that throws on failure must not end the program here.
        }
        m_stream.precision(m_precision);
        m_stream.flags(m_flags);
    }
    stream_state_saver(stream_state_saver const&) = delete;
    stream_state_saver& operator=(stream_state_saver const&) = delete;

private:
    template <class C, class T>
    static void synchronise(std::basic_istream<C, T>& is) {
        is.sync();
    }
    template <class C, class T>
    static void synchronise(std::basic_ostream<C, T>& os) {
        os.flush();
    }

    Stream& m_stream;
    std::ios_base::fmtflags m_flags;
    std::streamsize m_precision;
    std::locale m_locale;
    bool m_imbued;
};

}  // namespace quelm::archive::detail
