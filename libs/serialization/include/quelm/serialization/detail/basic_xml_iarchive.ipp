#pragma once

// Definitions of basic_xml_iarchive: included by the source file that
// instantiates it for an archive type. That file also specialises
// xml_iarchive_units for the archive's stream character type.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <ios>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>

#include <quelm/serialization/detail/char_arrays.hpp>
#include <quelm/serialization/detail/stream_get_area.hpp>
#include <quelm/serialization/detail/xml_grammar.hpp>
#include <quelm/serialization/xml_iarchive.hpp>

namespace quelm::archive {

namespace detail {

// What an XML input archive does differently for its stream's character
// type:
//   static bool same_name(std::basic_string<Char> const& found,
//                         char const* expected);
//       whether an end tag's name is the expected (UTF-8) name;
//   static void to_utf8(std::basic_string<Char> const& in, std::string& out);
//   static void to_wide(std::basic_string<Char> const& in, std::wstring& out);
//       the text the grammar read, as UTF-8 and as code points;
//   static constexpr bool buffer_errors_end_input;
//       whether an exception from the stream buffer while a piece is read
//       raises input_stream_error (else it propagates as it is).
template <class Char>
struct xml_iarchive_units;

// The runtime's text for the current errno (a stream gives no better
// reason for ending).
[[noreturn]] inline void throw_xml_input_error() {
    char buffer[128];
    char const* text = ::strerror_r(errno, buffer, sizeof buffer);
    throw archive_exception(archive_exception::input_stream_error, text);
}

template <class IStream>
void mark_xml_input_failed(IStream& is, std::ios_base::iostate state) {
    try {
        is.setstate(state);
    } catch (...) {
        // The state is set; the archive reports the failure itself.
    }
}

enum class xml_piece_end { delimiter, end_of_input, too_long };

// Reads a piece up to and including `delimiter`, consuming the delimiter
// when `keep_delimiter` is set; [text, text_end) is set to the piece.
// Characters are consumed as they are taken; at the end of input or at
// `max_size` the next one stays. A piece that lies whole in the buffer's
// get area is read where it lies (it stays there until the buffer is used
// again); any other is gathered into `piece`.
template <class Char>
xml_piece_end scan_xml_piece(std::basic_streambuf<Char>& sb, std::basic_string<Char>& piece,
                             std::size_t max_size, Char delimiter, bool keep_delimiter,
                             Char const*& text, Char const*& text_end) {
    using traits = std::char_traits<Char>;
    using area = stream_get_area<Char>;
    std::size_t const most = std::min(max_size, std::size_t(std::numeric_limits<int>::max()));
    piece.clear();
    if (!traits::eq_int_type(sb.sgetc(), traits::eof())) {  // refills an empty get area
        Char const* const first = area::next(sb);
        std::size_t const n = std::min(std::size_t(area::end(sb) - first), most);
        if (Char const* const d = traits::find(first, n, delimiter)) {
            text = first;
            text_end = d + 1;
            area::advance(sb, int(d - first) + (keep_delimiter ? 1 : 0));
            return xml_piece_end::delimiter;
        }
        // Not whole here: what was searched starts the gathered piece.
        piece.append(first, n);
        area::advance(sb, int(n));
    }
    for (;;) {
        auto const c = sb.sgetc();
        if (traits::eq_int_type(c, traits::eof())) return xml_piece_end::end_of_input;
        if (piece.size() == max_size) return xml_piece_end::too_long;
        Char const* const first = area::next(sb);
        std::size_t const available = std::size_t(area::end(sb) - first);
        if (available == 0) {
            // A buffer without a get area: one character at a time.
            piece.push_back(traits::to_char_type(c));
            if (traits::to_char_type(c) == delimiter) break;
            sb.sbumpc();
            continue;
        }
        std::size_t const n = std::min({available, max_size - piece.size(), most});
        if (Char const* const d = traits::find(first, n, delimiter)) {
            piece.append(first, std::size_t(d - first) + 1);
            area::advance(sb, int(d - first));
            break;
        }
        piece.append(first, n);
        area::advance(sb, int(n));
    }
    // Text ends before its "<", which the end tag that follows reads.
    if (keep_delimiter) sb.sbumpc();
    text = piece.data();
    text_end = text + piece.size();
    return xml_piece_end::delimiter;
}

template <class Char>
void read_xml_piece(std::basic_istream<Char>& is, std::basic_string<Char>& piece,
                    std::size_t max_size, char delimiter, bool keep_delimiter, Char const*& text,
                    Char const*& text_end) {
    std::basic_streambuf<Char>& sb = *is.rdbuf();
    xml_piece_end end;
    if constexpr (xml_iarchive_units<Char>::buffer_errors_end_input) {
        try {
            end = scan_xml_piece(sb, piece, max_size, Char(delimiter), keep_delimiter, text,
                                 text_end);
        } catch (std::exception const& e) {
            // A buffer that throws (a file buffer meeting bytes its
            // conversion refuses) ends the input.
            mark_xml_input_failed(is, std::ios_base::badbit);
            throw archive_exception(archive_exception::input_stream_error, e.what());
        }
    } else {
        end = scan_xml_piece(sb, piece, max_size, Char(delimiter), keep_delimiter, text, text_end);
    }
    switch (end) {
        case xml_piece_end::delimiter:
            return;
        case xml_piece_end::too_long:
            mark_xml_input_failed(is, std::ios_base::failbit);
            throw archive_exception(archive_exception::input_stream_error, "XML piece too long");
        case xml_piece_end::end_of_input:
            break;
    }
    mark_xml_input_failed(is, std::ios_base::eofbit | std::ios_base::failbit);
    throw_xml_input_error();
}

// Reads one piece up to and including `delimiter` and parses it with `r`.
// Content ends before its "<", which stays in the stream.
template <class Char, class Grammar>
bool parse_xml_step(std::basic_istream<Char>& is, std::basic_string<Char>& piece, Grammar& g,
                    std::size_t max_size, xml_rule r, char delimiter) {
    if (is.fail()) return false;
    is.unsetf(std::ios_base::skipws);
    Char const* b;
    Char const* e;
    read_xml_piece(is, piece, max_size, delimiter, r != xml_rule::content, b, e);
    switch (r) {
        case xml_rule::xml_decl:
            return g.parse_xml_decl(b, e);
        case xml_rule::doctype:
            return g.parse_doctype(b, e);
        case xml_rule::serialization_tag:
            return g.parse_serialization_tag(b, e);
        case xml_rule::stag:
            return g.parse_stag(b, e);
        case xml_rule::etag:
            return g.parse_etag(b, e);
        case xml_rule::content:
            return g.parse_content(b, e);
    }
    return false;
}

// What the destructor of an input archive reads: the closing root tag,
// unless no_header is set or an exception propagates. A missing or
// unreadable one is ignored.
template <class Char, class Grammar>
void read_xml_closing_tag(std::basic_istream<Char>& is, std::basic_string<Char>& piece, Grammar& g,
                          std::size_t max_size, unsigned flags) {
    if (std::uncaught_exceptions() == 0 && !(flags & no_header)) {
        try {
            parse_xml_step(is, piece, g, max_size, xml_rule::etag, '>');
        } catch (...) {
            // A missing or unreadable closing tag is no reason to fail now.
        }
    }
}

}  // namespace detail

template <class Archive>
void basic_xml_iarchive<Archive>::load_start(char const* name) {
    if (!name) return;
    Archive& ar = *this->This();
    ar.gimpl->rv.class_name.clear();
    if (!parse_step(detail::xml_rule::stag, '>'))
        throw archive_exception(archive_exception::input_stream_error);
    ++depth;
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_end(char const* name) {
    if (!name) return;
    Archive& ar = *this->This();
    if (!parse_step(detail::xml_rule::etag, '>'))
        throw archive_exception(archive_exception::input_stream_error);
    --depth;
    if (depth == 0 || (this->get_flags() & no_xml_tag_checking)) return;
    using units = detail::xml_iarchive_units<typename Archive::char_type>;
    if (!units::same_name(ar.gimpl->rv.element_name, name))
        throw xml_archive_exception(xml_archive_exception::xml_tag_mismatch, name);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_override(version_type& t) {
    t = version_type(this->This()->gimpl->rv.version);
}
template <class Archive>
void basic_xml_iarchive<Archive>::load_override(object_id_type& t) {
    t = object_id_type(this->This()->gimpl->rv.object_id);
}
template <class Archive>
void basic_xml_iarchive<Archive>::load_override(class_id_type& t) {
    t = class_id_type(this->This()->gimpl->rv.class_id);
}
template <class Archive>
void basic_xml_iarchive<Archive>::load_override(tracking_type& t) {
    t = tracking_type(this->This()->gimpl->rv.tracking_level);
}

template <class Archive>
bool basic_xml_iarchive<Archive>::parse_step(detail::xml_rule r, char delimiter) {
    Archive& ar = *this->This();
    return detail::parse_xml_step(ar.is, ar.m_piece, *ar.gimpl, Archive::max_piece_size, r,
                                  delimiter);
}

template <class Archive>
void basic_xml_iarchive<Archive>::init() {
    Archive& ar = *this->This();
    if (!parse_step(detail::xml_rule::xml_decl, '>') ||
        !parse_step(detail::xml_rule::doctype, '>') ||
        !parse_step(detail::xml_rule::serialization_tag, '>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    // The signature read may be a leading part of ours.
    auto const& signature = ar.gimpl->rv.class_name;
    using char_type = typename Archive::char_type;
    char const* const ours = QUELM_ARCHIVE_SIGNATURE();
    std::size_t const n = std::strlen(ours);
    if (signature.size() > n) throw archive_exception(archive_exception::invalid_signature);
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (signature[i] != char_type(ours[i]))
            throw archive_exception(archive_exception::invalid_signature);
    // The version is compared whole: one that does not fit 16 bits is
    // above ours too, and must not pass as its low bits.
    std::uint32_t const version = ar.gimpl->rv.version;
    if (version > std::uint16_t(QUELM_ARCHIVE_VERSION()))
        throw archive_exception(archive_exception::unsupported_version);
    this->set_library_version(library_version_type(std::uint16_t(version)));
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_override(class_name_type& t) {
    std::string name;
    detail::xml_iarchive_units<typename Archive::char_type>::to_utf8(
        this->This()->gimpl->rv.class_name, name);
    if (name.size() > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    std::memcpy(t.t, name.data(), name.size());
    t.t[name.size()] = '\0';
}

template <class Archive>
void basic_xml_iarchive<Archive>::load(serialization::collection_size_type& t) {
    Archive& ar = *this->This();
    std::uint64_t const n = ar.get_unsigned(SIZE_MAX);
    if (!detail::input_may_hold(*ar.is.rdbuf(), n)) ar.fail();
    t = serialization::collection_size_type(std::size_t(n));
}

template <class Archive>
void basic_xml_iarchive<Archive>::parse_string() {
    Archive& ar = *this->This();
    ar.gimpl->rv.element_text.clear();
    if (!parse_step(detail::xml_rule::content, '<'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load(std::string& s) {
    parse_string();
    detail::xml_iarchive_units<typename Archive::char_type>::to_utf8(
        this->This()->gimpl->rv.element_text, s);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load(std::wstring& ws) {
    parse_string();
    detail::xml_iarchive_units<typename Archive::char_type>::to_wide(
        this->This()->gimpl->rv.element_text, ws);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load(char* s, std::size_t capacity) {
    std::string text;
    load(text);
    detail::copy_terminated(text, s, capacity);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load(wchar_t* ws, std::size_t capacity) {
    std::wstring text;
    load(text);
    detail::copy_terminated(text, ws, capacity);
}

}  // namespace quelm::archive
