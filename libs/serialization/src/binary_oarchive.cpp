#include <quelm/serialization/binary_oarchive.hpp>

#include <cstring>
#include <cwchar>

namespace quelm::archive {

template <class Archive, class Elem, class Tr>
basic_binary_oprimitive<Archive, Elem, Tr>::basic_binary_oprimitive(
    std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt)
    : m_sb(sb), m_locale_saver(sb, no_codecvt) {}

template <class Archive, class Elem, class Tr>
basic_binary_oprimitive<Archive, Elem, Tr>::~basic_binary_oprimitive() = default;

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

template class basic_binary_oprimitive<binary_oarchive, char, std::char_traits<char>>;
template class basic_binary_oarchive<binary_oarchive>;

binary_oarchive::~binary_oarchive() = default;

}  // namespace quelm::archive
