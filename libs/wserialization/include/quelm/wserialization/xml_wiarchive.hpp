#pragma once

// xml_wiarchive: loads, from a wide stream, an object graph saved by
// xml_woarchive (or by xml_oarchive, once the stream has decoded its bytes).
//
//   std::wifstream in("shapes.xml");
//   quelm::archive::xml_wiarchive ia(in);
//   ia >> QUELM_SERIALIZATION_NVP(shapes);
//
// The stream carries one Unicode code point per wchar_t. Unless built with
// no_codecvt, the archive puts utf8_codecvt_facet into the stream's locale
// for its lifetime, so a file stream decodes UTF-8. A stream buffer that
// throws while the archive reads a tag or text (as a file buffer may on
// bytes its conversion refuses) raises input_stream_error.
//
// The document, the pieces the archive reads and every failure are those
// of xml_iarchive, with names taken from the character classes of XML 1.0
// (a name starts with a letter of any script, "_" or ":" and goes on with
// letters, digits, combining marks, extenders and "-._:"). Text may hold
// every code point up to U+10FFFF; a wchar_t beyond it refuses the piece
// that holds it. Numeric character references give their code point; one
// that names a surrogate or lies above U+10FFFF refuses the text
// (unrecognized_xml_syntax). Numbers take ASCII digits only.
//
// Text loaded into std::string or char arrays, and class names, are UTF-8;
// a class name longer than 127 bytes in UTF-8 raises class_name_too_long.
// An end tag is compared with the expected name (UTF-8) decoded to code
// points, so names beyond ASCII are checked like any other; an expected
// name that is not UTF-8 never matches (xml_tag_mismatch).
//
// Character arrays are loaded with their capacity: text that does not fit
// with its terminator raises array_size_too_short and writes nothing.
//
// The destructor reads the closing root tag and ignores whatever it finds
// there. Flags: no_header reads no preamble or closing tag; no_codecvt
// leaves the stream's locale alone; no_xml_tag_checking compares no end tag
// names.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <type_traits>

#include <quelm/serialization/xml_iarchive.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_text_iprimitive.hpp>
#include <quelm/wserialization/detail/utf8_stream_locale.hpp>

namespace quelm::archive {

// Built once, with the text archives; declared here so that no translation
// unit using the XML archive, this library's own included, makes a hidden copy.
extern template class basic_text_iprimitive<std::wistream>;

template <class Archive>
class QUELM_WSERIALIZATION_DECL xml_wiarchive_impl
    : private detail::utf8_stream_locale<std::wistream>,
      public basic_text_iprimitive<std::wistream>,
      public basic_xml_iarchive<Archive> {
public:
    // The longest piece (a tag, or an element's text) the archive reads, in
    // characters.
    static constexpr std::size_t max_piece_size = std::size_t(1) << 24;

    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void load(T& t) {
        this->get_arithmetic(t);
    }
    using basic_text_iprimitive<std::wistream>::load;
    using basic_xml_iarchive<Archive>::load;
    using basic_xml_iarchive<Archive>::load_override;

protected:
    friend class basic_xml_iarchive<Archive>;

    xml_wiarchive_impl(std::wistream& is, unsigned flags);
    ~xml_wiarchive_impl();

    std::unique_ptr<xml::basic_xml_grammar<wchar_t>> gimpl;
    std::wstring m_piece;
};

class QUELM_WSERIALIZATION_DECL xml_wiarchive : public xml_wiarchive_impl<xml_wiarchive> {
public:
    explicit xml_wiarchive(std::wistream& is, unsigned flags = 0);
    ~xml_wiarchive() override;
};

extern template class basic_xml_iarchive<xml_wiarchive>;
extern template class xml_wiarchive_impl<xml_wiarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::xml_wiarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<xml_wiarchive>;
}  // namespace quelm::archive::detail
