// The XML grammar's helpers: code point range sets and the narrow
// character classes, and the entry rules on single pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <quelm/serialization/detail/xml_grammar.hpp>

namespace {

namespace xml = quelm::archive::xml;

using ranges = std::vector<xml::range_list::range>;

TEST(XmlRangeList, MergesSplitsAndComplements) {
    xml::range_list l;
    l.set({0x10, 0x1F});
    l.set({0x30, 0x3F});
    EXPECT_EQ(l.ranges(), (ranges{{0x10, 0x1F}, {0x30, 0x3F}}));
    // Adjacency is enough to merge, without overlap: 0x1F + 1 is 0x20 and 0x2F + 1 is 0x30, so
    // three ranges become one.
    l.set({0x20, 0x2F});  // touches both
    EXPECT_EQ(l.ranges(), (ranges{{0x10, 0x3F}}));
    l.set({0x12, 0x13});  // covered
    l.set({0x05, 0x50});  // covers
    EXPECT_EQ(l.ranges(), (ranges{{0x05, 0x50}}));
    // Clearing in the middle splits a range. Both ends are inclusive, so the pieces end at 0x0F
    // and begin again at 0x21.
    l.clear({0x10, 0x20});
    EXPECT_EQ(l.ranges(), (ranges{{0x05, 0x0F}, {0x21, 0x50}}));
    l.clear({0x00, 0x06});
    l.clear({0x40, 0xFF});
    EXPECT_EQ(l.ranges(), (ranges{{0x07, 0x0F}, {0x21, 0x3F}}));
    EXPECT_TRUE(l.test(0x07));
    EXPECT_TRUE(l.test(0x3F));
    EXPECT_FALSE(l.test(0x10));
    EXPECT_FALSE(l.test(0x06));

    // The argument of complement is the last code point of the result, itself included; the quote,
    // 0x22, leaves a gap of one.
    xml::range_list quote;
    quote.set({'"', '"'});
    EXPECT_EQ(quote.complement(0xFFFF).ranges(), (ranges{{0x0000, 0x0021}, {0x0023, 0xFFFF}}));
    EXPECT_EQ(quote.complement(0x10FFFF).ranges(), (ranges{{0x0000, 0x0021}, {0x0023, 0x10FFFF}}));
}

TEST(XmlCharClasses, TestTheUnsignedByte) {
    using cc = xml::char_classes<char>;
    // The counter is unsigned, while char(c) is negative from 128 up where char is signed: 0xE9
    // arrives as -23. A class that did not go through the unsigned byte would misjudge the upper
    // half.
    for (unsigned c = 0; c < 256; ++c) {
        bool const letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= 0xC0 && c != 0xD7 && c != 0xF7);
        EXPECT_EQ(cc::is_name_start(char(c)), letter || c == '_' || c == ':') << c;
        EXPECT_EQ(cc::is_name_char(char(c)), letter || (c >= '0' && c <= '9') || c == '.' ||
                                                 c == '_' || c == ':' || c == '-' || c == 0xB7)
            << c;
        EXPECT_EQ(cc::is_space(char(c)), c == ' ' || c == '\t' || c == '\r' || c == '\n') << c;
    }
}

// Each entry rule on single pieces.
TEST(XmlGrammar, EntryRulesMatchTheirPieces) {
    using grammar = xml::basic_xml_grammar<char>;
    using rule = bool (grammar::*)(char const*, char const*);
    // Whitespace may come before the declaration and the end tag, but not between the slash and
    // the name. Characters may trail class_id and object_id, as in class_idX, while versionX is
    // refused; attributes need whitespace between them.
    struct row {
        rule r;
        std::string piece;
        bool match;
    } const rows[] = {
        {&grammar::parse_xml_decl, "\n<?xml version=\"1.0\" encoding=\"x\"  ?>", true},
        {&grammar::parse_xml_decl, "<?xml version = \"1.0\"?>", true},
        {&grammar::parse_xml_decl, "<?xml version=\"1.0\" a>", false},
        {&grammar::parse_xml_decl, "<?xmlversion=\"1.0\"?>", false},
        {&grammar::parse_doctype, "<!DOCTYPE anything at all>", true},
        {&grammar::parse_doctype, "<!doctype x>", false},
        {&grammar::parse_stag, "<a>", true},
        {&grammar::parse_stag, "<\xc3\xa9>", false},  // 0xC3 is a letter, 0xA9 no name byte
        {&grammar::parse_stag, "<\xc3\xb7>", true},
        {&grammar::parse_stag, "<a\xb7>", true},
        {&grammar::parse_stag, "<1a>", false},
        {&grammar::parse_stag, "<a >", true},
        {&grammar::parse_stag, "<a class_idX=\"3\" object_idY=\"_4\">", true},
        {&grammar::parse_stag, "<a versionX=\"3\">", false},
        {&grammar::parse_stag, "<a version=\"3\"version=\"4\">", false},
        {&grammar::parse_etag, " </a\n>", true},
        {&grammar::parse_etag, "</ a>", false},
        {&grammar::parse_content, "<", true},
        {&grammar::parse_content, "x<", true},
        {&grammar::parse_content, "&<", false},
    };
    for (row const& r : rows) {
        // A new grammar for each row, since values parsed from one tag stay in rv for the next.
        grammar g;
        EXPECT_EQ((g.*r.r)(r.piece.data(), r.piece.data() + r.piece.size()), r.match) << r.piece;
    }
}

TEST(XmlGrammar, StartTagValues) {
    xml::basic_xml_grammar<char> g;
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464. The reference attributes fill the same
    // class_id and object_id as the plain ones, a tracking level of 2 reads as true, and &x, which
    // is no reference, stays in the class name as it stands.
    std::string const tag =
        "<item class_id_reference=\"70000\" class_name=\"a&amp;b&apos;&quot;&lt;&gt;&x\" "
        "class_name=\"+\" tracking_level=\"2\" version=\"4294967295\" "
        "object_id_reference=\"_12\">";
    ASSERT_TRUE(g.parse_stag(tag.data(), tag.data() + tag.size()));
    EXPECT_EQ(g.rv.element_name, "item");
    EXPECT_EQ(g.rv.class_id, 4464);
    EXPECT_EQ(g.rv.class_name, "a&b'\"<>&x+");  // repeated names append
    EXPECT_TRUE(g.rv.tracking_level);
    EXPECT_EQ(g.rv.version, 4294967295u);
    EXPECT_EQ(g.rv.object_id, 12u);

    // Values stay from earlier tags when a tag lacks them.
    std::string const next = "<next class_id=\"-1\">";
    // Of the numbers only class_id is new here, so whoever reads rv after a tag must know which
    // attributes that tag had.
    ASSERT_TRUE(g.parse_stag(next.data(), next.data() + next.size()));
    EXPECT_EQ(g.rv.class_id, -1);
    EXPECT_EQ(g.rv.object_id, 12u);
    EXPECT_EQ(g.rv.version, 4294967295u);
}

}  // namespace
