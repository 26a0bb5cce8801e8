// The entry rules of the XML grammar on raw bytes: the first byte picks the
// rule, the rest is the piece. Besides memory errors, a finding is a rule
// that reads past its piece, or content whose decoded text holds a
// character reference that is not valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quelm/serialization/detail/xml_grammar.hpp>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    // An exact-size copy, so that reading past the end is caught.
    std::vector<char> piece(data + 1, data + size);
    char const* const b = piece.data();
    char const* const e = b + piece.size();
    quelm::archive::xml::basic_xml_grammar<char> g;
    switch (data[0] % 6) {
        case 0:
            g.parse_xml_decl(b, e);
            break;
        case 1:
            g.parse_doctype(b, e);
            break;
        case 2:
            g.parse_serialization_tag(b, e);
            break;
        case 3:
            g.parse_stag(b, e);
            break;
        case 4:
            g.parse_etag(b, e);
            break;
        case 5:
            g.parse_content(b, e);
            break;
    }
    return 0;
}
