#pragma once

// Reads an XML document into a property tree.
//
//     quelm::property_tree::ptree tree;
//     quelm::property_tree::xml_parser::read_xml_internal(
//         stream, tree, xml_parser::skip_comments | xml_parser::trim_whitespace, "");
//
// Elements become children named after the element, in document order.
// Attributes go, in order, under a first child "<xmlattr>" (only when there
// is one). Text and CDATA are appended to the element's data, or become
// children "<xmltext>" with keep_text_pieces. Comments become children
// "<xmlcomment>" unless skip_comments is given. With trim_whitespace, text
// is trimmed and its whitespace runs collapsed to one space. Bytes are kept
// as read (no decoding); numeric references are written as UTF-8.
//
// Errors throw xml_parser_error (wrapped): "read error" with line 0 when the
// stream is not good, or the parser's message with the line (1 + newlines of
// the input before the error). Either way the tree keeps its content.

#include <quelm/property_tree/detail/xml_parser_error.hpp>
#include <quelm/property_tree/detail/xml_parser_flags.hpp>
#include <quelm/property_tree/detail/xml_parser_read_dom.hpp>
