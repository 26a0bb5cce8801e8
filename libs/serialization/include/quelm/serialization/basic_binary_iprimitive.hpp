#pragma once

// basic_binary_iprimitive: the stream-buffer end of a binary input archive.
// Values are read as the bytes of their type (a bool from one byte: any
// non-zero byte is true); strings as a length and their characters, read in
// pieces, so a stored length larger than the input ends in
// input_stream_error without first reserving memory for it. A transfer that
// delivers fewer bytes than asked raises archive_exception
// input_stream_error.
//
// The buffer moves whole elements of type Elem (bytes for char, 4-byte
// units for wchar_t). Loading n bytes reads n / sizeof(Elem) elements and,
// when n is not a multiple of the element size, one more element whose
// first bytes complete the data; the rest of that element (the writer's
// zero padding) is dropped. An input that ends inside that element is a
// short read.
//
// While the primitive lives, the buffer's locale carries codecvt_null of
// Elem (unless built with no_codecvt); its destructor syncs the buffer and
// gives it back its locale.

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/detail/archive_locale.hpp>
#include <quelm/serialization/detail/stream_get_area.hpp>

namespace quelm::archive {

template <class Archive>
class basic_binary_iarchive;

template <class Archive, class Elem, class Tr>
class QUELM_SERIALIZATION_DECL basic_binary_iprimitive {
    friend class basic_binary_iarchive<Archive>;

public:
    basic_binary_iprimitive(basic_binary_iprimitive const&) = delete;
    basic_binary_iprimitive& operator=(basic_binary_iprimitive const&) = delete;

    void load_binary(void* address, std::size_t count) {
        if constexpr (sizeof(Elem) == 1) {
            using get_area = detail::stream_get_area<Elem, Tr>;
            if (count <= 8) {
                // Ids and numbers: straight from the buffer's get area while
                // it holds them, else byte by byte (without a virtual call
                // while the buffer has bytes).
                auto* const out = static_cast<Elem*>(address);
                if (get_area::copy(m_sb, out, count)) return;
                for (std::size_t i = 0; i < count; ++i) {
                    auto const c = m_sb.sbumpc();
                    if (Tr::eq_int_type(c, Tr::eof()))
                        throw archive_exception(archive_exception::input_stream_error);
                    out[i] = Tr::to_char_type(c);
                }
            } else if (std::size_t(m_sb.sgetn(static_cast<Elem*>(address),
                                              std::streamsize(count))) != count) {
                throw archive_exception(archive_exception::input_stream_error);
            }
        } else {
            load_units(static_cast<unsigned char*>(address), count);
        }
    }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void load(T& t) {
        if constexpr (std::is_same_v<T, bool>) {
            unsigned char byte;
            load_binary(&byte, 1);
            t = byte != 0;
        } else {
            load_binary(&t, sizeof t);
        }
    }
    void load(std::string& s);
    void load(std::wstring& ws);
    // Loads a string into the array `s` of `capacity` characters and
    // terminates it; one that does not fit raises array_size_too_short
    // before its characters are read.
    void load(char* s, std::size_t capacity);
    void load(wchar_t* ws, std::size_t capacity);

    // Reads and checks the native format's part of the header: a size that
    // differs from this machine's raises incompatible_native_format ("size
    // of int", "size of long", "size of float", "size of double"), a
    // different byte order "endian setting".
    void init();

protected:
    basic_binary_iprimitive(std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt);
    ~basic_binary_iprimitive();

    // Reads an 8-byte length.
    std::uint64_t load_length() {
        std::uint64_t n;
        load_binary(&n, sizeof n);
        return n;
    }
    // Reads `n` bytes into `s` in pieces (replacing its contents).
    void load_chars(std::string& s, std::uint64_t n);
    // load_binary for elements wider than a byte.
    void load_units(unsigned char* out, std::size_t count);
    // Reads up to `n` elements; returns how many came.
    std::size_t get_units(Elem* out, std::size_t n);

    std::basic_streambuf<Elem, Tr>& m_sb;

private:
    detail::stream_locale_saver<Elem, Tr> m_locale_saver;
};

}  // namespace quelm::archive
