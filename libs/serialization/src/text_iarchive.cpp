#include <quelm/serialization/text_iarchive.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#include "base64.hpp"
#include "char_arrays.hpp"
#include "utf16_units.hpp"

namespace quelm::archive {

namespace {
// Stored characters are read in pieces of this size, so that memory grows
// only with what the input really holds.
constexpr std::size_t read_piece = std::size_t(1) << 16;

locale_t classic_c_locale() {
    static locale_t const classic = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return classic;
}
}  // namespace

template <class IStream>
basic_text_iprimitive<IStream>::basic_text_iprimitive(IStream& stream, bool no_codecvt)
    : is(stream), m_state_saver(stream, no_codecvt) {}

template <class IStream>
basic_text_iprimitive<IStream>::~basic_text_iprimitive() = default;

template <class IStream>
void basic_text_iprimitive<IStream>::fail() {
    try {
        is.setstate(std::ios_base::failbit);
    } catch (...) {
        // The stream is failed either way; report it as the archive's error.
    }
    throw archive_exception(archive_exception::input_stream_error);
}

template <class IStream>
void basic_text_iprimitive<IStream>::get_chars(std::string& s, std::uint64_t n) {
    s.clear();
    while (n > 0) {
        std::size_t const take = n < read_piece ? std::size_t(n) : read_piece;
        std::size_t const old = s.size();
        s.resize(old + take);
        if (std::size_t(is.rdbuf()->sgetn(&s[old], std::streamsize(take))) != take) fail();
        n -= take;
    }
}

template <class IStream>
bool basic_text_iprimitive<IStream>::parse_long_double(char const* token, std::size_t n,
                                                       long double& value) {
    locale_t const classic = classic_c_locale();
    if (n == 0 || !classic) return false;
    char text[sizeof(long double) * 16];
    if (n >= sizeof text) return false;
    std::memcpy(text, token, n);
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long double const v = ::strtold_l(text, &end, classic);
    if (end != text + n) return false;
    // Out of range is refused unless the value is a subnormal (nonzero and
    // finite), which is stored exactly.
    if (errno == ERANGE && (v == 0 || std::isinf(v))) return false;
    value = v;
    return true;
}

template <class IStream>
void basic_text_iprimitive<IStream>::load_binary(void* address, std::size_t count) {
    if (count == 0) return;
    if (is.fail()) throw archive_exception(archive_exception::input_stream_error);
    std::streambuf& sb = *is.rdbuf();
    auto* out = static_cast<unsigned char*>(address);
    auto const eof = std::char_traits<char>::eof();
    std::uint32_t bits = 0;
    unsigned held = 0;
    for (std::size_t got = 0; got < count;) {
        int c = sb.sbumpc();
        while (is_space(c)) c = sb.sbumpc();
        int const v = c == eof ? -1 : detail::base64_value(c);
        if (v < 0)
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::invalid_base64_character);
        bits = (bits << 6) | std::uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[got++] = static_cast<unsigned char>(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    // The rest of the last group and the padding.
    for (int c = sb.sbumpc(); c != eof && !is_space(c); c = sb.sbumpc()) {
    }
}

template class basic_text_iprimitive<std::istream>;

template <class Archive>
void basic_text_iarchive<Archive>::load_override(class_name_type& t) {
    Archive& ar = *this->This();
    std::uint64_t const n = ar.get_unsigned(UINT64_MAX);
    if (n > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    ar.get_separator();
    ar.get_chars(t.t, std::size_t(n));
    t.t[n] = '\0';
}

template <class Archive>
void basic_text_iarchive<Archive>::init() {
    Archive& ar = *this->This();
    char const* const signature = QUELM_ARCHIVE_SIGNATURE();
    std::size_t const length = std::strlen(signature);
    if (ar.get_unsigned(UINT64_MAX) != length)
        throw archive_exception(archive_exception::invalid_signature);
    ar.get_separator();
    char stored[64];
    ar.get_chars(stored, length);
    if (std::memcmp(stored, signature, length) != 0)
        throw archive_exception(archive_exception::invalid_signature);
    library_version_type version;
    ar.load(version);
    this->set_library_version(version);
    if (QUELM_ARCHIVE_VERSION() < version)
        throw archive_exception(archive_exception::unsupported_version);
}

template <class Archive>
text_iarchive_impl<Archive>::text_iarchive_impl(std::istream& is, unsigned flags)
    : basic_text_iprimitive<std::istream>(is, (flags & no_codecvt) != 0),
      basic_text_iarchive<Archive>(flags) {}

template <class Archive>
text_iarchive_impl<Archive>::~text_iarchive_impl() = default;

template <class Archive>
void text_iarchive_impl<Archive>::load(serialization::collection_size_type& t) {
    std::uint64_t const n = this->get_unsigned(SIZE_MAX);
    if (!detail::input_may_hold(*this->is.rdbuf(), n)) this->fail();
    t = serialization::collection_size_type(std::size_t(n));
}

template <class Archive>
void text_iarchive_impl<Archive>::load(std::string& s) {
    std::uint64_t const n = this->get_unsigned(UINT64_MAX);
    this->get_separator();
    this->get_chars(s, n);
}

template <class Archive>
void text_iarchive_impl<Archive>::load(std::wstring& ws) {
    std::uint64_t units = this->get_unsigned(UINT64_MAX / 2);
    this->get_separator();
    ws.clear();
    detail::utf16_decoder decoder;
    auto append = [&ws](wchar_t c) { ws.push_back(c); };
    char piece[4096];
    while (units > 0) {
        std::size_t const take = units < sizeof piece / 2 ? std::size_t(units) : sizeof piece / 2;
        this->get_chars(piece, 2 * take);
        for (std::size_t i = 0; i < take; ++i)
            decoder.feed(std::uint16_t(std::uint8_t(piece[2 * i]) |
                                       std::uint16_t(std::uint8_t(piece[2 * i + 1])) << 8),
                         append);
        units -= take;
    }
    decoder.finish(append);
}

template <class Archive>
void text_iarchive_impl<Archive>::load(char* s, std::size_t capacity) {
    std::uint64_t const n = this->get_unsigned(UINT64_MAX);
    if (capacity == 0 || n > capacity - 1)
        throw archive_exception(archive_exception::array_size_too_short);
    this->get_separator();
    this->get_chars(s, std::size_t(n));
    s[n] = '\0';
}

template <class Archive>
void text_iarchive_impl<Archive>::load(wchar_t* ws, std::size_t capacity) {
    std::wstring text;
    load(text);
    detail::copy_terminated(text, ws, capacity);
}

template class basic_text_iarchive<text_iarchive>;
template class text_iarchive_impl<text_iarchive>;

text_iarchive::text_iarchive(std::istream& is, unsigned flags)
    : text_iarchive_impl<text_iarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

text_iarchive::~text_iarchive() = default;

}  // namespace quelm::archive
