#pragma once

// Definitions of basic_binary_iprimitive and basic_binary_iarchive:
// included by the source file that instantiates them for an archive type.

#include <cstring>
#include <cwchar>
#include <ios>
#include <iterator>
#include <type_traits>

#include <quelm/serialization/basic_binary_iarchive.hpp>
#include <quelm/serialization/basic_binary_iprimitive.hpp>

namespace quelm::archive {

namespace detail {
// Stored characters are read in pieces of this many bytes (a multiple of
// every element size), so that memory grows only with what the input
// really holds.
inline constexpr std::size_t binary_read_piece = std::size_t(1) << 16;
}  // namespace detail

template <class Archive, class Elem, class Tr>
basic_binary_iprimitive<Archive, Elem, Tr>::basic_binary_iprimitive(
    std::basic_streambuf<Elem, Tr>& sb, bool no_codecvt)
    : m_sb(sb), m_locale_saver(sb, no_codecvt) {}

template <class Archive, class Elem, class Tr>
basic_binary_iprimitive<Archive, Elem, Tr>::~basic_binary_iprimitive() = default;

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::init() {
    struct size_check {
        unsigned char size;
        char const* what;
    };
    size_check const checks[] = {{sizeof(int), "size of int"},
                                 {sizeof(long), "size of long"},
                                 {sizeof(float), "size of float"},
                                 {sizeof(double), "size of double"}};
    for (size_check const& c : checks) {
        unsigned char stored;
        load(stored);
        if (stored != c.size)
            throw archive_exception(archive_exception::incompatible_native_format, c.what);
    }
    int probe;
    load(probe);
    if (probe != 1)
        throw archive_exception(archive_exception::incompatible_native_format, "endian setting");
}

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::load_chars(std::string& s, std::uint64_t n) {
    s.clear();
    while (n > 0) {
        std::size_t const take =
            n < detail::binary_read_piece ? std::size_t(n) : detail::binary_read_piece;
        std::size_t const old = s.size();
        s.resize(old + take);
        load_binary(&s[old], take);
        n -= take;
    }
}

template <class Archive, class Elem, class Tr>
std::size_t basic_binary_iprimitive<Archive, Elem, Tr>::get_units(Elem* out, std::size_t n) {
    try {
        return std::size_t(m_sb.sgetn(out, std::streamsize(n)));
    } catch (std::ios_base::failure const&) {
        // A wide file buffer refuses a file that ends inside an element.
        throw archive_exception(archive_exception::input_stream_error);
    }
}

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::load_units(unsigned char* out,
                                                            std::size_t count) {
    // Through an aligned buffer: the destination may be any byte.
    constexpr std::size_t unit = sizeof(Elem);
    Elem piece[256];
    std::size_t units = (count + unit - 1) / unit;
    while (units > 0) {
        std::size_t const take = units < std::size(piece) ? units : std::size(piece);
        if (get_units(piece, take) != take)
            throw archive_exception(archive_exception::input_stream_error);
        std::size_t const bytes = take * unit < count ? take * unit : count;
        std::memcpy(out, piece, bytes);
        out += bytes;
        count -= bytes;
        units -= take;
    }
}

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::load(std::string& s) {
    load_chars(s, load_length());
}

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::load(std::wstring& ws) {
    std::uint64_t n = load_length();
    ws.clear();
    constexpr std::size_t piece = detail::binary_read_piece / sizeof(wchar_t);
    while (n > 0) {
        std::size_t const take = n < piece ? std::size_t(n) : piece;
        std::size_t const old = ws.size();
        ws.resize(old + take);
        load_binary(&ws[old], take * sizeof(wchar_t));
        n -= take;
    }
}

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::load(char* s, std::size_t capacity) {
    std::uint64_t const n = load_length();
    if (capacity == 0 || n > capacity - 1)
        throw archive_exception(archive_exception::array_size_too_short);
    load_binary(s, std::size_t(n));
    s[n] = '\0';
}

template <class Archive, class Elem, class Tr>
void basic_binary_iprimitive<Archive, Elem, Tr>::load(wchar_t* ws, std::size_t capacity) {
    std::uint64_t const n = load_length();
    if (capacity == 0 || n > capacity - 1)
        throw archive_exception(archive_exception::array_size_too_short);
    load_binary(ws, std::size_t(n) * sizeof(wchar_t));
    ws[n] = L'\0';
}

template <class Archive>
void basic_binary_iarchive<Archive>::load_override(class_name_type& t) {
    Archive& ar = *this->This();
    std::uint64_t n;
    ar.load_binary(&n, sizeof n);
    if (n > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    ar.load_binary(t.t, std::size_t(n));
    t.t[n] = '\0';
}

template <class Archive>
void basic_binary_iarchive<Archive>::load(serialization::collection_size_type& t) {
    std::uint64_t n;
    if (this->get_library_version() <= 5)
        n = get<std::uint32_t>();
    else
        n = get<std::uint64_t>();
    if (n > SIZE_MAX || !detail::input_may_hold(this->This()->m_sb, n))
        throw archive_exception(archive_exception::input_stream_error);
    t = serialization::collection_size_type(std::size_t(n));
}

template <class Archive>
void basic_binary_iarchive<Archive>::init() {
    Archive& ar = *this->This();
    char const* const signature = QUELM_ARCHIVE_SIGNATURE();
    std::size_t const length = std::strlen(signature);
    if (get<std::uint64_t>() != length)
        throw archive_exception(archive_exception::invalid_signature);
    char stored[64];
    ar.load_binary(stored, length);
    if (std::memcmp(stored, signature, length) != 0)
        throw archive_exception(archive_exception::invalid_signature);

    auto& sb = ar.m_sb;
    using traits = typename std::remove_reference_t<decltype(sb)>::traits_type;
    std::uint16_t stored_version;
    if constexpr (sizeof(typename traits::char_type) == 1) {
        // The version was once one byte and later two; archives of versions
        // 6 and 7 may hold either, and a 7 followed by a byte other than 0
        // was one byte long.
        int const c = sb.sbumpc();
        if (c > 5) {
            if (c == 7) {
                if (sb.sgetc() == 0) sb.sbumpc();
            } else {
                sb.sbumpc();
            }
        }
        // The end of the input (-1) reads as 65535.
        stored_version = static_cast<std::uint16_t>(c);
    } else {
        // One whole element holds the version, in its first two bytes; the
        // end of the input reads as 65535.
        typename traits::char_type unit{};
        if (ar.get_units(&unit, 1) == 1)
            std::memcpy(&stored_version, &unit, sizeof stored_version);
        else
            stored_version = 0xFFFF;
    }
    library_version_type const version(stored_version);
    this->set_library_version(version);
    if (QUELM_ARCHIVE_VERSION() < version)
        throw archive_exception(archive_exception::unsupported_version);
}

}  // namespace quelm::archive
