#pragma once

// xml_iarchive: loads an object graph saved by xml_oarchive.
//
//   std::istringstream in(text);
//   quelm::archive::xml_iarchive ia(in);
//   ia >> QUELM_SERIALIZATION_NVP(shapes);
//
// The archive reads the document one piece at a time (a tag up to its ">",
// an element's text up to the next "<") and recognises each piece with the
// XML grammar (detail/xml_grammar.hpp); no document tree is built. It reads
// the subset of XML that xml_oarchive writes: the declaration (version
// "1.0"), a DOCTYPE, the root element with its signature and version in
// either order, elements carrying the id attributes (in any order, blanks
// between them), text with the five predefined entities and numeric
// character references. Comments, processing instructions, CDATA,
// empty-element tags, single-quoted values and other attributes are
// refused.
//
// Failures:
//   the stream ends or fails inside a piece, or a piece is longer than
//   max_piece_size                       archive_exception input_stream_error
//   a malformed start or end tag         archive_exception input_stream_error
//   a malformed preamble or text         xml_archive_exception unrecognized_xml_syntax
//   a signature that is not a leading part of "serialization::archive"
//                                        archive_exception invalid_signature
//   a library version in the root element above ours (20)
//                                        archive_exception unsupported_version
//   an end tag naming another element (inside another element, without
//   no_xml_tag_checking)                 xml_archive_exception xml_tag_mismatch
//   a class name of 128 characters or more
//                                        archive_exception class_name_too_long
//   text that is not UTF-8, loaded into a wide string
//                                        dataflow_exception invalid_conversion
// Character arrays are loaded with their capacity: text that does not fit
// with its terminator raises array_size_too_short and writes nothing.
// Objects nested deeper than detail::max_load_depth raise
// input_stream_error.
//
// The destructor reads the closing root tag and ignores whatever it finds
// there. Flags: no_header reads no preamble or closing tag; no_codecvt
// leaves the stream's locale alone; no_xml_tag_checking compares no end tag
// names.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_text_iprimitive.hpp>
#include <quelm/serialization/detail/input_bounds.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

namespace xml {
template <class Unit>
class basic_xml_grammar;
}

namespace detail {
// The pieces of a document, each parsed by its rule of the grammar.
enum class xml_rule { xml_decl, doctype, serialization_tag, stag, etag, content };
}  // namespace detail

// The archive over a stream of either character type: Archive (through
// its stream primitive) holds the stream, the grammar `gimpl` and the piece
// `m_piece` being read, and gives max_piece_size.
template <class Archive>
class QUELM_SERIALIZATION_DECL basic_xml_iarchive : public detail::depth_bounded_iarchive<Archive> {
public:
    // Enter and leave the element of one named item; a null name does
    // nothing.
    void load_start(char const* name);
    void load_end(char const* name);

    using detail::depth_bounded_iarchive<Archive>::load_override;
    template <class T>
    void load_override(serialization::nvp<T> const& t) {
        load_start(t.name());
        detail::depth_bounded_iarchive<Archive>::load_override(t.value());
        load_end(t.name());
    }
    void load_override(version_type& t);
    void load_override(object_id_type& t);
    void load_override(class_id_type& t);
    void load_override(class_id_optional_type&) {}
    void load_override(tracking_type& t);
    void load_override(class_name_type& t);

    void load(serialization::collection_size_type& t);
    // Element text, taken as UTF-8 for std::string and char.
    void load(std::string& s);
    void load(std::wstring& ws);
    // Loads the text into the array `s` of `capacity` characters and
    // terminates it.
    void load(char* s, std::size_t capacity);
    void load(wchar_t* ws, std::size_t capacity);

    // Reads the preamble and checks the signature.
    void init();

protected:
    explicit basic_xml_iarchive(unsigned flags) : detail::depth_bounded_iarchive<Archive>(flags) {}

    // Reads one piece up to and including `delimiter` and parses it with
    // `r`. Content ends before its "<", which stays in the stream.
    bool parse_step(detail::xml_rule r, char delimiter);
    // Loads element text into the grammar's element_text.
    void parse_string();

    std::int32_t depth = 0;
};

template <class Archive>
class QUELM_SERIALIZATION_DECL xml_iarchive_impl : public basic_text_iprimitive<std::istream>,
                                                   public basic_xml_iarchive<Archive> {
public:
    // The longest piece (a tag, or an element's text) the archive reads.
    static constexpr std::size_t max_piece_size = std::size_t(1) << 24;

    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void load(T& t) {
        this->get_arithmetic(t);
    }
    using basic_text_iprimitive<std::istream>::load;
    using basic_xml_iarchive<Archive>::load;
    using basic_xml_iarchive<Archive>::load_override;

protected:
    friend class basic_xml_iarchive<Archive>;

    xml_iarchive_impl(std::istream& is, unsigned flags);
    ~xml_iarchive_impl();

    std::unique_ptr<xml::basic_xml_grammar<char>> gimpl;
    std::string m_piece;
};

class QUELM_SERIALIZATION_DECL xml_iarchive : public xml_iarchive_impl<xml_iarchive> {
public:
    explicit xml_iarchive(std::istream& is, unsigned flags = 0);
    ~xml_iarchive() override;
};

extern template class basic_xml_iarchive<xml_iarchive>;
extern template class xml_iarchive_impl<xml_iarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::xml_iarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<xml_iarchive>;
}  // namespace quelm::archive::detail
