#include <quelm/wserialization/xml_wiarchive.hpp>

#include <cerrno>
#include <cstring>
#include <exception>

#include <quelm/serialization/detail/basic_xml_iarchive.ipp>
#include <quelm/serialization/detail/char_arrays.hpp>
#include <quelm/serialization/detail/xml_grammar.hpp>

namespace quelm::archive {

namespace {

using grammar = xml::basic_xml_grammar<wchar_t>;

// The runtime's text for the current errno (a stream gives no better
// reason for ending).
[[noreturn]] void throw_input_error() {
    char buffer[128];
    char const* text = ::strerror_r(errno, buffer, sizeof buffer);
    throw archive_exception(archive_exception::input_stream_error, text);
}

// The UTF-8 form of text the grammar accepted (every character at most
// U+10FFFF). A surrogate, which content may hold when the stream supplies
// one, takes its 3-byte form.
void to_utf8(std::wstring const& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (wchar_t c : in) xml::append_utf8(out, std::uint32_t(c));
}

}  // namespace

namespace detail {

template <>
struct xml_iarchive_units<wchar_t> {
    // Whether the end tag's name is the expected UTF-8 name.
    static bool same_name(std::wstring const& found, char const* expected) {
        char const* p = expected;
        char const* const end = p + std::strlen(p);
        std::size_t i = 0;
        std::uint32_t c;
        while (p != end) {
            if (!xml::next_utf8(p, end, c)) return false;
            if (i == found.size() || std::uint32_t(found[i]) != c) return false;
            ++i;
        }
        return i == found.size();
    }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// xml_wiarchive_impl

template <class Archive>
xml_wiarchive_impl<Archive>::xml_wiarchive_impl(std::wistream& is, unsigned flags)
    : detail::utf8_stream_locale<std::wistream>(is, (flags & no_codecvt) != 0),
      basic_text_iprimitive<std::wistream>(is, true),
      basic_xml_iarchive<Archive>(flags),
      gimpl(std::make_unique<grammar>()) {}

template <class Archive>
xml_wiarchive_impl<Archive>::~xml_wiarchive_impl() {
    if (std::uncaught_exceptions() == 0 && !(this->get_flags() & no_header)) {
        try {
            parse_step(rule::etag, L'>');
        } catch (...) {
            // A missing or unreadable closing tag is no reason to fail now.
        }
    }
}

template <class Archive>
void xml_wiarchive_impl<Archive>::mark_failed(std::ios_base::iostate state) {
    try {
        this->is.setstate(state);
    } catch (...) {
        // The state is set; the archive reports the failure itself.
    }
}

template <class Archive>
void xml_wiarchive_impl<Archive>::read_piece(wchar_t delimiter, bool keep_delimiter) {
    std::wstreambuf& sb = *this->is.rdbuf();
    auto const eof = std::wistream::traits_type::eof();
    m_piece.clear();
    bool too_long = false;
    try {
        for (auto c = sb.sgetc();; c = sb.snextc()) {
            if (c == eof) break;
            if (m_piece.size() == max_piece_size) {
                too_long = true;
                break;
            }
            m_piece.push_back(wchar_t(c));
            if (wchar_t(c) == delimiter) {
                // Text ends before its "<", which the end tag that follows
                // reads.
                if (keep_delimiter) sb.sbumpc();
                return;
            }
        }
    } catch (std::exception const& e) {
        // A buffer that throws (a file buffer meeting bytes its conversion
        // refuses) ends the input.
        mark_failed(std::ios_base::badbit);
        throw archive_exception(archive_exception::input_stream_error, e.what());
    }
    if (too_long) {
        mark_failed(std::ios_base::failbit);
        throw archive_exception(archive_exception::input_stream_error, "XML piece too long");
    }
    mark_failed(std::ios_base::eofbit | std::ios_base::failbit);
    throw_input_error();
}

template <class Archive>
bool xml_wiarchive_impl<Archive>::parse_step(rule r, wchar_t delimiter) {
    if (this->is.fail()) return false;
    this->is.unsetf(std::ios_base::skipws);
    read_piece(delimiter, r != rule::content);
    wchar_t const* const b = m_piece.data();
    wchar_t const* const e = b + m_piece.size();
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
void xml_wiarchive_impl<Archive>::init() {
    if (!parse_step(rule::xml_decl, L'>') || !parse_step(rule::doctype, L'>') ||
        !parse_step(rule::serialization_tag, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    // The signature read may be a leading part of ours.
    std::wstring const& signature = gimpl->rv.class_name;
    char const* const ours = QUELM_ARCHIVE_SIGNATURE();
    std::size_t const n = std::strlen(ours);
    if (signature.size() > n)
        throw archive_exception(archive_exception::invalid_signature);
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (signature[i] != wchar_t(ours[i]))
            throw archive_exception(archive_exception::invalid_signature);
    this->set_library_version(library_version_type(std::uint16_t(gimpl->rv.version)));
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load_override(class_name_type& t) {
    std::string name;
    to_utf8(gimpl->rv.class_name, name);
    if (name.size() > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    std::memcpy(t.t, name.data(), name.size());
    t.t[name.size()] = '\0';
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(serialization::collection_size_type& t) {
    std::uint64_t const n = this->get_unsigned(SIZE_MAX);
    if (!detail::input_may_hold(*this->is.rdbuf(), n)) this->fail();
    t = serialization::collection_size_type(std::size_t(n));
}

template <class Archive>
void xml_wiarchive_impl<Archive>::parse_string() {
    gimpl->rv.element_text.clear();
    if (!parse_step(rule::content, L'<'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(std::wstring& ws) {
    parse_string();
    ws = gimpl->rv.element_text;
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(std::string& s) {
    parse_string();
    to_utf8(gimpl->rv.element_text, s);
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(char* s, std::size_t capacity) {
    std::string text;
    load(text);
    detail::copy_terminated(text, s, capacity);
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(wchar_t* ws, std::size_t capacity) {
    parse_string();
    detail::copy_terminated(gimpl->rv.element_text, ws, capacity);
}

template class basic_xml_iarchive<xml_wiarchive>;
template class xml_wiarchive_impl<xml_wiarchive>;

xml_wiarchive::xml_wiarchive(std::wistream& is, unsigned flags)
    : xml_wiarchive_impl<xml_wiarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

xml_wiarchive::~xml_wiarchive() = default;

}  // namespace quelm::archive
