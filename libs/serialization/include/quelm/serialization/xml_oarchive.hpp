#pragma once

// xml_oarchive: saves an object graph as an XML 1.0 document in UTF-8 on a
// narrow stream. Every item must be named (a name-value pair):
//
//   std::ostringstream out;
//   {
//       quelm::archive::xml_oarchive oa(out);
//       oa << QUELM_SERIALIZATION_NVP(shapes);
//   }   // the closing root tag is written (and the stream restored) here
//
// The document:
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
//   <!DOCTYPE quelm_serialization>
//   <quelm_serialization signature="serialization::archive" version="20">
//   <x>5</x>
//   <obj class_id="0" tracking_level="0" version="0">
//   	<v>5</v>
//   </obj>
//   </quelm_serialization>
//
// followed by an empty line. Each item is one element; an element inside
// another starts on a new line indented by one TAB per level, and an element
// that held elements (or a binary block) has its end tag on a line of its
// own. An element without content is a start tag followed by its end tag.
// The engine's ids are attributes of the start tag: class_id,
// class_id_reference, tracking_level, version, object_id="_N",
// object_id_reference="_N" and class_name, in the order the engine writes
// them; numbers are classic decimals (versions unsigned). Text is escaped
// (& < > ' " as &amp; &lt; &gt; &apos; &quot;); wide text is written as
// UTF-8 (a wchar_t that is no Unicode scalar value raises
// dataflow_exception invalid_conversion).
//
// An element name must be one that xml_iarchive reads back: a letter, "_"
// or ":", then letters, digits and "-._:", where the bytes 0xC0-0xFF but
// 0xD7 and 0xF7 count as letters and 0xB7 may follow the first (so a name
// in UTF-8 beyond ASCII is refused); any other name raises
// xml_archive_exception invalid_xml_tag_name before anything of that tag is
// written.
//
// Writes that find the stream failed raise output_stream_error. Escaped
// text stops at a stream error without raising (the next write does), and
// the closing root tag is written unchecked by the destructor: check the
// stream after the archive is gone. While an exception propagates the
// destructor writes no closing tag.
//
// Flags: no_header leaves out the preamble and the root element;
// no_codecvt leaves the stream's locale alone.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_text_oprimitive.hpp>
#include <quelm/serialization/common_oarchive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

// The attribute names of the XML archives.
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_OBJECT_ID();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_OBJECT_REFERENCE();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_CLASS_ID();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_CLASS_ID_REFERENCE();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_CLASS_NAME();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_TRACKING();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_VERSION();
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_XML_SIGNATURE();

template <class Archive>
class QUELM_SERIALIZATION_DECL basic_xml_oarchive : public detail::common_oarchive<Archive> {
public:
    void init();
    void windup();

    // Opens and closes the element of one named item; a null name does
    // nothing.
    void save_start(char const* name);
    void save_end(char const* name);
    // Closes a start tag still open for attributes.
    void end_preamble();

    void write_attribute(char const* name, int value, char const* conjunction);
    void write_attribute(char const* name, std::uint32_t value, char const* conjunction);
    void write_attribute(char const* name, char const* value);

    using detail::common_oarchive<Archive>::save_override;
    template <class T>
    void save_override(serialization::nvp<T> const& t) {
        save_start(t.name());
        detail::common_oarchive<Archive>::save_override(t.const_value());
        save_end(t.name());
    }
    void save_override(version_type const& t);
    void save_override(object_id_type const& t);
    void save_override(object_reference_type const& t);
    void save_override(class_id_type const& t);
    void save_override(class_id_optional_type const& t);
    void save_override(class_id_reference_type const& t);
    void save_override(class_name_type const& t);
    void save_override(tracking_type const& t);

protected:
    explicit basic_xml_oarchive(unsigned flags) : detail::common_oarchive<Archive>(flags) {}

    void indent();

    std::int32_t depth = 0;
    bool start_tag_open = false;
    bool break_before_end_tag = false;
};

template <class Archive>
class QUELM_SERIALIZATION_DECL xml_oarchive_impl : public basic_text_oprimitive<std::ostream>,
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

    // Escaped text; the pointer forms stop at the first NUL, the string
    // forms write every character.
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

    xml_oarchive_impl(std::ostream& os, unsigned flags);
    ~xml_oarchive_impl();

    void put_escaped(char const* s, std::size_t n);
    void put_wide_escaped(wchar_t const* ws, std::size_t n);
    void put_unchecked(char const* s, std::size_t n);
};

class QUELM_SERIALIZATION_DECL xml_oarchive : public xml_oarchive_impl<xml_oarchive> {
public:
    explicit xml_oarchive(std::ostream& os, unsigned flags = 0);
    ~xml_oarchive() override;
};

extern template class basic_xml_oarchive<xml_oarchive>;
extern template class xml_oarchive_impl<xml_oarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::xml_oarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<xml_oarchive>;
}  // namespace quelm::archive::detail
