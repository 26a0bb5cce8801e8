#pragma once

// Definitions of basic_xml_oarchive: included by the source file that
// instantiates it for an archive type. That file also specialises
// xml_oarchive_units for the archive's stream character type.

#include <cstdint>
#include <cstring>

#include <quelm/serialization/xml_oarchive.hpp>

namespace quelm::archive {

namespace detail {

// What an XML output archive does differently for its stream's character
// type:
//   static std::size_t checked_name_length(char const* name);
//   static std::size_t checked_text_length(char const* value);
// give the length of an element name and of an attribute's text, raising
// the archive's exception for what the stream cannot carry before anything
// of it is written.
template <class Char>
struct xml_oarchive_units;

// Numbers in attributes are classic decimals whatever the stream's locale.
template <class Archive, class N>
void put_number_attribute(Archive& ar, char const* name, N value, char const* conjunction) {
    ar.put(' ');
    ar.put(name, std::strlen(name));
    ar.put(conjunction, std::strlen(conjunction));
    ar.put_number(value);
    ar.put('"');
}

}  // namespace detail

template <class Archive>
void basic_xml_oarchive<Archive>::init() {
    Archive& ar = *this->This();
    static char const preamble[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<!DOCTYPE quelm_serialization>\n"
        "<quelm_serialization";
    ar.put_unchecked(preamble, sizeof preamble - 1);
    write_attribute("signature", QUELM_ARCHIVE_SIGNATURE());
    write_attribute("version", std::uint32_t(QUELM_ARCHIVE_VERSION()), "=\"");
    ar.put_unchecked(">\n", 2);
}

template <class Archive>
void basic_xml_oarchive<Archive>::windup() {
    this->This()->put_unchecked("</quelm_serialization>\n", 23);
}

template <class Archive>
void basic_xml_oarchive<Archive>::indent() {
    Archive& ar = *this->This();
    for (std::int32_t i = 0; i < depth; ++i) ar.put('\t');
}

template <class Archive>
void basic_xml_oarchive<Archive>::end_preamble() {
    if (start_tag_open) {
        this->This()->put('>');
        start_tag_open = false;
    }
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_start(char const* name) {
    if (!name) return;
    using units = detail::xml_oarchive_units<typename Archive::char_type>;
    std::size_t const n = units::checked_name_length(name);
    Archive& ar = *this->This();
    end_preamble();
    if (depth != 0) {
        ar.put('\n');
        indent();
    }
    ++depth;
    ar.put('<');
    ar.put_escaped(name, n);
    start_tag_open = true;
    break_before_end_tag = false;
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_end(char const* name) {
    if (!name) return;
    using units = detail::xml_oarchive_units<typename Archive::char_type>;
    std::size_t const n = units::checked_name_length(name);
    Archive& ar = *this->This();
    end_preamble();
    --depth;
    if (break_before_end_tag) {
        ar.put('\n');
        indent();
    }
    break_before_end_tag = true;
    ar.put_unchecked("</", 2);
    ar.put_escaped(name, n);
    ar.put('>');
    if (depth == 0) ar.put('\n');
}

template <class Archive>
void basic_xml_oarchive<Archive>::write_attribute(char const* name, int value,
                                                  char const* conjunction) {
    detail::put_number_attribute(*this->This(), name, value, conjunction);
}

template <class Archive>
void basic_xml_oarchive<Archive>::write_attribute(char const* name, std::uint32_t value,
                                                  char const* conjunction) {
    detail::put_number_attribute(*this->This(), name, value, conjunction);
}

template <class Archive>
void basic_xml_oarchive<Archive>::write_attribute(char const* name, char const* value) {
    using units = detail::xml_oarchive_units<typename Archive::char_type>;
    std::size_t const n = units::checked_text_length(value);
    Archive& ar = *this->This();
    ar.put(' ');
    ar.put(name, std::strlen(name));
    ar.put("=\"", 2);
    ar.put_escaped(value, n);
    ar.put('"');
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(version_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_VERSION(), std::uint32_t(t), "=\"");
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(object_id_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_OBJECT_ID(), std::uint32_t(t), "=\"_");
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(object_reference_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_OBJECT_REFERENCE(), std::uint32_t(t), "=\"_");
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(class_id_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_CLASS_ID(), int(std::int16_t(t)), "=\"");
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(class_id_optional_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_CLASS_ID(), int(std::int16_t(t)), "=\"");
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(class_id_reference_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_CLASS_ID_REFERENCE(), int(std::int16_t(t)), "=\"");
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(class_name_type const& t) {
    char const* key = t;
    if (key) write_attribute(QUELM_ARCHIVE_XML_CLASS_NAME(), key);
}
template <class Archive>
void basic_xml_oarchive<Archive>::save_override(tracking_type const& t) {
    write_attribute(QUELM_ARCHIVE_XML_TRACKING(), int(bool(t)), "=\"");
}

}  // namespace quelm::archive
