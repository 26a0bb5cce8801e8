#pragma once

// xml_woarchive: saves an object graph as the XML document of xml_oarchive
// on a wide stream. Every item must be named (a name-value pair):
//
//   std::wofstream out("shapes.xml");
//   {
//       quelm::archive::xml_woarchive oa(out);
//       oa << QUELM_SERIALIZATION_NVP(shapes);
//   }   // the closing root tag is written (and the stream restored) here
//
// The stream carries one Unicode code point per wchar_t. Unless built with
// no_codecvt, the archive puts utf8_codecvt_facet into the stream's locale
// for its lifetime, so a file stream receives UTF-8: with only ASCII
// content the file's bytes are those xml_oarchive writes for the same
// items, except that the document ends with one line feed after
// "</quelm_serialization>" instead of two. With no_codecvt the stream's own
// conversion applies, and the declaration still names "UTF-8".
//
// Text:
//   std::string, char const*, element names and class names are UTF-8:
//   each character becomes one wchar_t. Bytes that are not UTF-8 (a stray
//   or overlong sequence, a surrogate, a value above U+10FFFF, a sequence
//   cut at the end) raise dataflow_exception invalid_conversion before
//   anything of that text is written. A std::string is written whole, NUL
//   characters included; a char const* ends at its NUL.
//   std::wstring and wchar_t const* are written as they are, one wchar_t a
//   character; a wchar_t that is no Unicode scalar value (a surrogate,
//   above U+10FFFF, negative) raises dataflow_exception invalid_conversion
//   before anything of that text is written. The wchar_t const* form ends
//   at its NUL; a std::wstring is written whole.
//   Both kinds are escaped as in xml_oarchive (& < > ' " as &amp; &lt;
//   &gt; &apos; &quot;).
//
// An element name must be one that xml_wiarchive reads back: its first
// character a Letter of XML 1.0, "_" or ":", the others NameChars (letters,
// digits, "-._:", combining characters and extenders); any other name
// raises xml_archive_exception invalid_xml_tag_name. All other failures are
// those of xml_oarchive: writes that find the stream
// failed raise output_stream_error; escaped text stops at a stream error
// without raising (the next write does); the destructor writes the closing
// root tag unchecked, and nothing while an exception propagates.
//
// Flags: no_header leaves out the preamble and the root element;
// no_codecvt leaves the stream's locale alone.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include <quelm/serialization/xml_oarchive.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_text_oprimitive.hpp>
#include <quelm/wserialization/detail/utf8_stream_locale.hpp>

namespace quelm::archive {

// Built once, with the text archives; declared here so that no translation
// unit using the XML archive, this library's own included, makes a hidden copy.
extern template class basic_text_oprimitive<std::wostream>;

template <class Archive>
class QUELM_WSERIALIZATION_DECL xml_woarchive_impl
    : private detail::utf8_stream_locale<std::wostream>,
      public basic_text_oprimitive<std::wostream>,
      public basic_xml_oarchive<Archive> {
public:
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void save(T t) {
        this->end_preamble();
        this->put_arithmetic(t);
    }
    void save(version_type t) { save(std::uint32_t(t)); }
    void save(library_version_type t) { save(std::uint16_t(t)); }
    void save(object_id_type t) { save(std::uint32_t(t)); }
    void save(object_reference_type t) { save(std::uint32_t(t)); }
    void save(class_id_type t) { save(std::int16_t(t)); }
    void save(class_id_reference_type t) { save(std::int16_t(t)); }
    void save(class_id_optional_type) {}
    void save(tracking_type t) { save(bool(t)); }
    void save(serialization::collection_size_type t) { save(std::uint64_t(std::size_t(t))); }

    void save(char const* s);
    void save(std::string const& s);
    void save(wchar_t const* ws);
    void save(std::wstring const& ws);
    void save(class_name_type const& t) { save(static_cast<char const*>(t)); }

    // Closes an open start tag, writes a newline and the block as base64;
    // the end tag then follows on a line of its own.
    void save_binary(void const* address, std::size_t count);

protected:
    friend class basic_xml_oarchive<Archive>;

    xml_woarchive_impl(std::wostream& os, unsigned flags);
    ~xml_woarchive_impl();

    // The writers of basic_xml_oarchive beside the primitive's checked
    // put and put_number: UTF-8 text, escaped; fixed texts, unchecked.
    void put_escaped(char const* s, std::size_t n);
    void put_unchecked(char const* s, std::size_t n);

private:
    // Element content: checked whole, then escaped.
    void save_utf8(char const* s, std::size_t n);
    void save_wide(wchar_t const* ws, std::size_t n);
};

class QUELM_WSERIALIZATION_DECL xml_woarchive : public xml_woarchive_impl<xml_woarchive> {
public:
    explicit xml_woarchive(std::wostream& os, unsigned flags = 0);
    ~xml_woarchive() override;
};

extern template class basic_xml_oarchive<xml_woarchive>;
extern template class xml_woarchive_impl<xml_woarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::xml_woarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<xml_woarchive>;
}  // namespace quelm::archive::detail
