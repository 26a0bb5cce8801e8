#include <quelm/serialization/xml_iarchive.hpp>

#include <cerrno>
#include <cstring>
#include <exception>

#include <quelm/serialization/detail/basic_xml_iarchive.ipp>
#include <quelm/serialization/detail/xml_grammar.hpp>

#include <quelm/serialization/detail/char_arrays.hpp>

namespace quelm::archive {

namespace {

using grammar = xml::basic_xml_grammar<char>;

// The runtime's text for the current errno (a stream gives no better
// reason for ending).
[[noreturn]] void throw_input_error() {
    char buffer[128];
    char const* text = ::strerror_r(errno, buffer, sizeof buffer);
    throw archive_exception(archive_exception::input_stream_error, text);
}

// Decodes UTF-8 into code points. An invalid sequence raises
// invalid_conversion; an incomplete one at the end of the text ends the
// conversion.
void decode_utf8(std::string const& in, std::wstring& out) {
    out.clear();
    std::size_t i = 0, n = in.size();
    auto bad = [] {
        throw iterators::dataflow_exception(iterators::dataflow_exception::invalid_conversion);
    };
    while (i < n) {
        auto const b = std::uint8_t(in[i]);
        if (b < 0x80) {
            out.push_back(wchar_t(b));
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t c, min;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        } else {
            bad();
        }
        for (std::size_t k = 1; k < len; ++k) {
            if (i + k == n) return;  // incomplete at the end
            auto const cont = std::uint8_t(in[i + k]);
            if ((cont & 0xC0) != 0x80) bad();
            c = (c << 6) | (cont & 0x3F);
        }
        if (c < min || !xml::is_scalar_value(c)) bad();
        out.push_back(wchar_t(c));
        i += len;
    }
}

}  // namespace

namespace detail {

template <>
struct xml_iarchive_units<char> {
    static bool same_name(std::string const& found, char const* expected) {
        return found == expected;
    }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// xml_iarchive_impl

template <class Archive>
xml_iarchive_impl<Archive>::xml_iarchive_impl(std::istream& is, unsigned flags)
    : basic_text_iprimitive<std::istream>(is, (flags & no_codecvt) != 0),
      basic_xml_iarchive<Archive>(flags),
      gimpl(std::make_unique<grammar>()) {}

template <class Archive>
xml_iarchive_impl<Archive>::~xml_iarchive_impl() {
    if (std::uncaught_exceptions() == 0 && !(this->get_flags() & no_header)) {
        try {
            parse_step(rule::etag, '>');
        } catch (...) {
            // A missing or unreadable closing tag is no reason to fail now.
        }
    }
}

template <class Archive>
void xml_iarchive_impl<Archive>::mark_failed(std::ios_base::iostate state) {
    try {
        this->is.setstate(state);
    } catch (...) {
        // The state is set; the archive reports the failure itself.
    }
}

template <class Archive>
void xml_iarchive_impl<Archive>::read_piece(char delimiter, bool keep_delimiter) {
    std::streambuf& sb = *this->is.rdbuf();
    auto const eof = std::char_traits<char>::eof();
    m_piece.clear();
    for (int c = sb.sgetc();; c = sb.snextc()) {
        if (c == eof) {
            mark_failed(std::ios_base::eofbit | std::ios_base::failbit);
            throw_input_error();
        }
        if (m_piece.size() == max_piece_size) {
            mark_failed(std::ios_base::failbit);
            throw archive_exception(archive_exception::input_stream_error, "XML piece too long");
        }
        m_piece.push_back(char(c));
        if (char(c) == delimiter) break;
    }
    // Text ends before its "<", which the end tag that follows reads.
    if (keep_delimiter) sb.sbumpc();
}

template <class Archive>
bool xml_iarchive_impl<Archive>::parse_step(rule r, char delimiter) {
    if (this->is.fail()) return false;
    this->is.unsetf(std::ios_base::skipws);
    read_piece(delimiter, r != rule::content);
    char const* const b = m_piece.data();
    char const* const e = b + m_piece.size();
    grammar& g = *gimpl;
    switch (r) {
        case rule::xml_decl:
            return g.parse_xml_decl(b, e);
        case rule::doctype:
            return g.parse_doctype(b, e);
        case rule::serialization_tag:
            return g.parse_serialization_tag(b, e);
        case rule::stag:
            return g.parse_stag(b, e);
        case rule::etag:
            return g.parse_etag(b, e);
        case rule::content:
            return g.parse_content(b, e);
    }
    return false;
}

template <class Archive>
void xml_iarchive_impl<Archive>::init() {
    if (!parse_step(rule::xml_decl, '>') || !parse_step(rule::doctype, '>') ||
        !parse_step(rule::serialization_tag, '>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    // The signature read may be a leading part of ours.
    std::string const& signature = gimpl->rv.class_name;
    char const* const ours = QUELM_ARCHIVE_SIGNATURE();
    std::size_t const n = std::strlen(ours);
    if (signature.size() > n || std::memcmp(signature.data(), ours, signature.size()) != 0)
        throw archive_exception(archive_exception::invalid_signature);
    this->set_library_version(library_version_type(std::uint16_t(gimpl->rv.version)));
}

template <class Archive>
void xml_iarchive_impl<Archive>::load_override(class_name_type& t) {
    std::string const& name = gimpl->rv.class_name;
    if (name.size() > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    std::memcpy(t.t, name.data(), name.size());
    t.t[name.size()] = '\0';
}

template <class Archive>
void xml_iarchive_impl<Archive>::load(serialization::collection_size_type& t) {
    std::uint64_t const n = this->get_unsigned(SIZE_MAX);
    if (!detail::input_may_hold(*this->is.rdbuf(), n)) this->fail();
    t = serialization::collection_size_type(std::size_t(n));
}

template <class Archive>
void xml_iarchive_impl<Archive>::load(std::string& s) {
    gimpl->rv.element_text.clear();
    if (!parse_step(rule::content, '<'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    s = gimpl->rv.element_text;
}

template <class Archive>
void xml_iarchive_impl<Archive>::load(std::wstring& ws) {
    gimpl->rv.element_text.clear();
    if (!parse_step(rule::content, '<'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    decode_utf8(gimpl->rv.element_text, ws);
}

template <class Archive>
void xml_iarchive_impl<Archive>::load(char* s, std::size_t capacity) {
    std::string text;
    load(text);
    detail::copy_terminated(text, s, capacity);
}

template <class Archive>
void xml_iarchive_impl<Archive>::load(wchar_t* ws, std::size_t capacity) {
    std::wstring text;
    load(text);
    detail::copy_terminated(text, ws, capacity);
}

template class basic_xml_iarchive<xml_iarchive>;
template class xml_iarchive_impl<xml_iarchive>;

xml_iarchive::xml_iarchive(std::istream& is, unsigned flags)
    : xml_iarchive_impl<xml_iarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

xml_iarchive::~xml_iarchive() = default;

}  // namespace quelm::archive
