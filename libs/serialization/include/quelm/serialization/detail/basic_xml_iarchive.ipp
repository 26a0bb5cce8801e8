#pragma once

// Definitions of basic_xml_iarchive: included by the source file that
// instantiates it for an archive type. That file also specialises
// xml_iarchive_units for the archive's stream character type.

#include <quelm/serialization/xml_iarchive.hpp>

namespace quelm::archive {

namespace detail {

// What an XML input archive does differently for its stream's character
// type:
//   static bool same_name(std::basic_string<Char> const& found,
//                         char const* expected);
// tells whether an end tag's name is the expected (UTF-8) name.
template <class Char>
struct xml_iarchive_units;

}  // namespace detail

template <class Archive>
void basic_xml_iarchive<Archive>::load_start(char const* name) {
    if (!name) return;
    Archive& ar = *this->This();
    ar.gimpl->rv.class_name.clear();
    if (!ar.parse_step(Archive::rule::stag, '>'))
        throw archive_exception(archive_exception::input_stream_error);
    ++depth;
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_end(char const* name) {
    if (!name) return;
    Archive& ar = *this->This();
    if (!ar.parse_step(Archive::rule::etag, '>'))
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

}  // namespace quelm::archive
