#pragma once

namespace quelm::property_tree::xml_parser {

// Bits of the reader's flags; other bits are ignored.
constexpr int keep_text_pieces = 1;  // each text or CDATA piece becomes a child "<xmltext>"
constexpr int skip_comments = 2;     // comments are dropped
constexpr int trim_whitespace = 4;   // text is trimmed and whitespace runs collapsed

}  // namespace quelm::property_tree::xml_parser
