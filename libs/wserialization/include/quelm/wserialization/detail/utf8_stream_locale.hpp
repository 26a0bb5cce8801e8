#pragma once

// utf8_stream_locale<Stream>: what a wide XML archive changes on its stream.
// Unless told to leave the stream alone, it synchronises the stream (sync
// for input, flush for output) and imbues a copy of the stream's locale
// whose wchar_t conversion is utf8_codecvt_facet, so that a file stream
// reads and writes UTF-8 bytes; that locale is `archive_locale` (a default
// locale when nothing was installed). When destroyed it synchronises again
// and imbues the locale it found; a buffer that cannot write what it holds
// keeps the archive locale (see detail/archive_locale.hpp).
//
// An archive holds it as its first base, so that the locale goes back only
// after the archive's last character (the text primitive's final newline)
// has reached the stream.

#include <istream>
#include <locale>
#include <ostream>

#include <quelm/serialization/detail/archive_locale.hpp>
#include <quelm/serialization/utf8_codecvt_facet.hpp>

namespace quelm::archive::detail {

template <class Stream>
class utf8_stream_locale {
protected:
    utf8_stream_locale(Stream& s, bool leave_alone)
        : m_stream(s), m_previous(s.getloc()), m_installed(!leave_alone) {
        if (m_installed) {
            archive_locale = std::locale(m_previous, new utf8_codecvt_facet(0));
            m_installed = install_stream_locale(m_stream, archive_locale);
        }
    }
    ~utf8_stream_locale() {
        if (!m_installed) return;
        try {
            restore_stream_locale(m_stream, m_previous);
        } catch (...) {
            // A stream that throws on failure must not end the program here.
        }
    }
    utf8_stream_locale(utf8_stream_locale const&) = delete;
    utf8_stream_locale& operator=(utf8_stream_locale const&) = delete;

    std::locale archive_locale;

private:
    Stream& m_stream;
    std::locale m_previous;
    bool m_installed;
};

}  // namespace quelm::archive::detail
