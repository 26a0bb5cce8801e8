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
// A buffer whose sync fails at the end (a full device) still holds bytes
// converted by the archive's facet: it keeps the archive locale, so that
// those bytes stay in the form they were written in and the buffer stays
// usable (a file buffer given another conversion facet while it cannot
// write what it holds loses its facet, and its close then throws
// bad_cast). The failure is left to the stream: its badbit is set, and the
// buffer reports it again when it is flushed or closed. The stream's own
// locale is restored either way.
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

// Whether the stream's buffer took what it held. The buffer itself is
// synced, even when the stream has failed already (flush would not try), so
// that a failure is seen here and not by a later imbue; a failed sync sets
// badbit, as the stream's own sync and flush do.
template <class Stream>
bool sync_stream_buffer(Stream& s) {
    auto* const sb = s.rdbuf();
    if (!sb || sb->pubsync() != -1) return true;
    try {
        s.setstate(std::ios_base::badbit);
    } catch (...) {
        // The state is set; the stream's owner sees it.
    }
    return false;
}

// Syncs the stream's buffer and imbues `archive_locale`; false (nothing
// imbued) when the buffer cannot write what it holds.
template <class Stream>
bool install_stream_locale(Stream& s, std::locale const& archive_locale) {
    if (!sync_stream_buffer(s)) return false;
    s.imbue(archive_locale);
    return true;
}

// Syncs the stream's buffer and gives stream and buffer back `previous`;
// a buffer that cannot write what it holds keeps its locale, and only the
// stream's own locale goes back.
template <class Stream>
void restore_stream_locale(Stream& s, std::locale const& previous) {
    if (sync_stream_buffer(s))
        s.imbue(previous);
    else
        static_cast<std::ios_base&>(s).imbue(previous);
}

template <class Elem, class Tr>
class stream_locale_saver {
public:
    stream_locale_saver(std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt)
        : m_sb(sb), m_locale(sb.getloc()), m_imbued(!no_codecvt) {
        if (m_imbued) {
            std::locale archive_locale(m_locale, new codecvt_null<Elem>);
            if (m_sb.pubsync() != -1)
                m_sb.pubimbue(archive_locale);
            else
                m_imbued = false;
        }
    }
    ~stream_locale_saver() {
        try {
            if (m_sb.pubsync() != -1 && m_imbued) m_sb.pubimbue(m_locale);
        } catch (...) {
            // A buffer that throws must not end the program here.
        }
    }
    stream_locale_saver(stream_locale_saver const&) = delete;
    stream_locale_saver& operator=(stream_locale_saver const&) = delete;

private:
    std::basic_streambuf<Elem, Tr>& m_sb;
    std::locale m_locale;
    bool m_imbued;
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
            std::locale archive_locale(m_locale, new codecvt_null<typename Stream::char_type>);
            m_imbued = install_stream_locale(m_stream, archive_locale);
        }
        m_stream.unsetf(std::ios_base::boolalpha);
    }
    ~stream_state_saver() {
        try {
            if (m_imbued)
                restore_stream_locale(m_stream, m_locale);
            else
                sync_stream_buffer(m_stream);
        } catch (...) {
            // A stream that throws on failure must not end the program here.
        }
        m_stream.precision(m_precision);
        m_stream.flags(m_flags);
    }
    stream_state_saver(stream_state_saver const&) = delete;
    stream_state_saver& operator=(stream_state_saver const&) = delete;

private:
    Stream& m_stream;
    std::ios_base::fmtflags m_flags;
    std::streamsize m_precision;
    std::locale m_locale;
    bool m_imbued;
};

}  // namespace quelm::archive::detail
