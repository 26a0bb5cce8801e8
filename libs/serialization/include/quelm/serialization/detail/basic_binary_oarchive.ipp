#pragma once

// Definitions of basic_binary_oprimitive and basic_binary_oarchive:
// included by the source file that instantiates them for an archive type.

#include <cstring>
#include <cwchar>

#include <quelm/serialization/basic_binary_oarchive.hpp>
#include <quelm/serialization/basic_binary_oprimitive.hpp>

namespace quelm::archive {

template <class Archive, class Elem, class Tr>
basic_binary_oprimitive<Archive, Elem, Tr>::basic_binary_oprimitive(
    std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt)
    : m_sb(sb), m_locale_saver(sb, no_codecvt) {}

template <class Archive, class Elem, class Tr>
basic_binary_oprimitive<Archive, Elem, Tr>::~basic_binary_oprimitive() = default;

template <class Archive, class Elem, class Tr>
void basic_binary_oprimitive<Archive, Elem, Tr>::save_units(unsigned char const* bytes,
                                                            std::size_t count) {
    // Through an aligned buffer: the source may be any byte. The last
    // element of a count that is no multiple of its size is zero-padded.
    constexpr std::size_t unit = sizeof(Elem);
    Elem piece[256];
    while (count > 0) {
        std::size_t const bytes_now = count < sizeof piece ? count : sizeof piece;
        std::size_t const take = (bytes_now + unit - 1) / unit;
        piece[take - 1] = Elem();
        std::memcpy(piece, bytes, bytes_now);
        if (std::size_t(m_sb.sputn(piece, std::streamsize(take))) != take)
            throw archive_exception(archive_exception::output_stream_error);
        bytes += bytes_now;
        count -= bytes_now;
    }
}

template <class Archive, class Elem, class Tr>
void basic_binary_oprimitive<Archive, Elem, Tr>::init() {
    save(static_cast<unsigned char>(sizeof(int)));
    save(static_cast<unsigned char>(sizeof(long)));
    save(static_cast<unsigned char>(sizeof(float)));
    save(static_cast<unsigned char>(sizeof(double)));
    save(int(1));
}

template <class Archive, class Elem, class Tr>
void basic_binary_oprimitive<Archive, Elem, Tr>::save(char const* s) {
    std::size_t const n = std::strlen(s);
    save(std::uint64_t(n));
    save_binary(s, n);
}

template <class Archive, class Elem, class Tr>
void basic_binary_oprimitive<Archive, Elem, Tr>::save(wchar_t const* ws) {
    std::size_t const n = std::wcslen(ws);
    save(std::uint64_t(n));
    save_binary(ws, n * sizeof(wchar_t));
}

template <class Archive, class Elem, class Tr>
void basic_binary_oprimitive<Archive, Elem, Tr>::save(std::string const& s) {
    save(std::uint64_t(s.size()));
    save_binary(s.data(), s.size());
}

template <class Archive, class Elem, class Tr>
void basic_binary_oprimitive<Archive, Elem, Tr>::save(std::wstring const& ws) {
    save(std::uint64_t(ws.size()));
    save_binary(ws.data(), ws.size() * sizeof(wchar_t));
}

template <class Archive>
void basic_binary_oarchive<Archive>::init() {
    this->This()->save(QUELM_ARCHIVE_SIGNATURE());
    save(QUELM_ARCHIVE_VERSION());
}

}  // namespace quelm::archive
