#pragma once

// The element names an XML output archive may write: those its input
// archive reads back, by the name rule of the reading grammar (a name
// start, then name characters). The narrow archives test each byte of the
// name with the narrow classes; the wide ones decode the name's UTF-8 and
// test each code point with the wide classes.

#include <cstdint>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/detail/xml_grammar.hpp>

namespace quelm::archive::detail {

// Raises invalid_xml_tag_name unless the bytes of `name` form a name.
inline void check_narrow_xml_name(char const* name) {
    using classes = xml::char_classes<char>;
    if (!classes::is_name_start(*name))  // also the empty name
        throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    for (char const* p = name + 1; *p; ++p)
        if (!classes::is_name_char(*p))
            throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
}

// Raises invalid_xml_tag_name unless the code points of the UTF-8 text
// [name, end) form a name, and dataflow_exception invalid_conversion at the
// first sequence that is no UTF-8 (when the name is good up to there).
inline void check_wide_xml_name(char const* name, char const* end) {
    using classes = xml::char_classes<wchar_t>;
    if (name == end) throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    bool first = true;
    for (char const* p = name; p != end; first = false) {
        std::uint32_t c;
        if (!xml::next_utf8(p, end, c))
            throw iterators::dataflow_exception(iterators::dataflow_exception::invalid_conversion);
        wchar_t const w = wchar_t(c);
        if (!(first ? classes::is_name_start(w) : classes::is_name_char(w)))
            throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    }
}

}  // namespace quelm::archive::detail
