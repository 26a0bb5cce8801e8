#pragma once

// basic_binary_oprimitive: the stream-buffer end of a binary output
// archive. Every value is written as its bytes in memory; strings as their
// length (8 bytes) and their characters, wide strings as their count and
// count x sizeof(wchar_t) bytes. A transfer that writes fewer bytes than
// asked raises archive_exception output_stream_error.
//
// The buffer moves whole elements of type Elem (bytes for char, 4-byte
// units for wchar_t): n bytes are written as n / sizeof(Elem) elements and,
// when n is not a multiple of the element size, one more element holding
// the last bytes followed by zero bytes.
//
// While the primitive lives, the buffer's locale carries codecvt_null of
// Elem (unless built with no_codecvt); its destructor syncs the buffer and
// gives it back its locale. The buffer is never closed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/detail/archive_locale.hpp>

namespace quelm::archive {

template <class Archive, class Elem, class Tr>
class QUELM_SERIALIZATION_DECL basic_binary_oprimitive {
public:
    basic_binary_oprimitive(basic_binary_oprimitive const&) = delete;
    basic_binary_oprimitive& operator=(basic_binary_oprimitive const&) = delete;

    void save_binary(void const* address, std::size_t count) {
        if constexpr (sizeof(Elem) == 1) {
            if (std::size_t(m_sb.sputn(static_cast<Elem const*>(address),
                                       std::streamsize(count))) != count)
                throw archive_exception(archive_exception::output_stream_error);
        } else {
            save_units(static_cast<unsigned char const*>(address), count);
        }
    }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void save(T t) {
        if constexpr (std::is_same_v<T, bool>) {
            unsigned char const byte = t ? 1 : 0;
            save_binary(&byte, 1);
        } else if constexpr (std::is_same_v<T, long double> && sizeof(T) > 10) {
            // Only the 10 value bytes of the x87 format are set; the padding
            // is written as zeros, so that equal values give equal archives.
            unsigned char bytes[sizeof(T)] = {};
            std::memcpy(bytes, &t, 10);
            save_binary(bytes, sizeof bytes);
        } else {
            save_binary(&t, sizeof t);
        }
    }
    void save(char const* s);
    void save(wchar_t const* ws);
    void save(std::string const& s);
    void save(std::wstring const& ws);

    // Writes the native format's part of the header: the sizes of int,
    // long, float and double, and the int 1.
    void init();

protected:
    basic_binary_oprimitive(std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt);
    ~basic_binary_oprimitive();

    std::basic_streambuf<Elem, Tr>& m_sb;

private:
    // save_binary for elements wider than a byte.
    void save_units(unsigned char const* bytes, std::size_t count);

    detail::stream_locale_saver<Elem, Tr> m_locale_saver;
};

}  // namespace quelm::archive
