/*
 * Feeds small XML texts to the DOM parser and compares a one-line rendering of the result, or its
 * error text, with an expected string. Most tests are tables: run() takes each row, walks the four
 * option sets as single bits, and parse_in() turns the current bit into a parser instantiation,
 * since the options are template arguments. The last two tests skip the rendering and walk the
 * nodes themselves, checking where their strings lie, how they are linked and where their memory
 * comes from. The parser writes into the text it is given, so each parse there has a buffer of its
 * own that outlives the walk.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dom_render.hpp"

namespace {

using dom_test::parse_with;
namespace xd = quelm::property_tree::detail::xml_dom;

// The two flags go together in every set that trims, and the value must be a constant because it
// is used as a template argument.
constexpr unsigned trimmed = xd::parse_flags::trim_text | xd::parse_flags::collapse_whitespace;

// Which option sets a row applies to.
enum : unsigned { none = 1, comments = 2, trim = 4, all = 8, every = 15, untrimmed = none | comments,
                  // Each set is one bit, so a row's mask can name several: untrimmed is 1|2 = 3,
                  // trimmed_sets is 4|8 = 12 and every is their union, 15.
                  trimmed_sets = trim | all };

// Expects a single bit, not a mask; a value without a case of its own lands in the default branch,
// which serves `all`.
std::string parse_in(unsigned set, std::string const& text) {
    switch (set) {
    case none: return parse_with<xd::parse_flags::none>(text);
    case comments: return parse_with<xd::parse_flags::keep_comments>(text);
    case trim: return parse_with<trimmed>(text);
    default: return parse_with<xd::parse_flags::keep_comments | trimmed>(text);
    }
}

// Must stay in step with parse_in(), as it labels failures with the options that were used there.
char const* set_name(unsigned set) {
    switch (set) {
    case none: return "none";
    case comments: return "keep_comments";
    case trim: return "trim+collapse";
    default: return "keep_comments+trim+collapse";
    }
}

// One row: the input, a mask of the sets it is parsed under, and the rendering or error text that
// all of those sets must give. Where the sets differ, the same input appears in several rows.
struct dom_case {
    char const* text;
    unsigned sets;
    char const* want;
};

// Tries the bits 1, 2, 4 and 8 on each row, so a row marked trimmed_sets (12) is parsed twice,
// under 4 and under 8. The checks are non-fatal, so one run reports every failing combination.
void run(std::vector<dom_case> const& cases) {
    for (auto const& c : cases)
        for (unsigned set = 1; set <= 8; set <<= 1)
            if (c.sets & set) {
                EXPECT_EQ(parse_in(set, c.text), c.want)
                    << "input " << dom_test::quoted(c.text, std::strlen(c.text)) << " with " << set_name(set);
            }
}

// Prologs, declarations and doctypes leave no node, and a '>' inside the bracketed part of a
// doctype does not end it. A comment ends at "-->" and not at a bare "--". The mask untrimmed &
// none is 3 & 1 = 1, so that row runs without keep_comments.
TEST(XmlDom, DocumentsWithoutElements) {
    run({
        {"", every, ""},
        {" \t\r\n ", every, ""},
        {"\xEF\xBB\xBF", every, ""},
        {"\xEF\xBB\xBF<a/>", every, "a"},
        {"<?xml version='1.0'?>\n<!DOCTYPE a>\n", every, ""},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)> <!ENTITY e '[x]>'>]>", every, ""},
        {"<!-- one --><!-- two -- three -->", untrimmed & none, ""},
        {"<!-- one --><!-- two -- three -->", comments | all, "#\" one \" #\" two -- three \""},
        {"<!ELEMENT a ANY><!DOCTYPE>", every, ""},
    });
}

// A closing tag's name is not compared with the opening one, so "<a></b>" gives a plain a.
// Repeated attributes are both kept, in order. References that are unknown, in the wrong case or
// without their semicolon stay as written. In the expected strings \\x22 is the renderer's escape
// for a quote inside a value.
TEST(XmlDom, ElementsAndAttributes) {
    run({
        {"<a/><b></b>", every, "a b"},
        {"<a></b>", every, "a"},
        {"<a><b><c/></b></a >", every, "a{b{c}}"},
        {"<a b='1'c=\"2\"/>", every, "a[b=\"1\" c=\"2\"]"},
        {"<a b = ' x ' b='y'/>", every, "a[b=\" x \" b=\"y\"]"},
        {"<a b='\"<>' c=\"'\"/>", every, "a[b=\"\\x22<>\" c=\"'\"]"},
        {"<a b='x\n  y'/>", every, "a[b=\"x\\x0A  y\"]"},
        {"<a x=\"&lt;&#65;&#x42;&unknown;\"/>", every, "a[x=\"<AB&unknown;\"]"},
        {"<a x='&amp;&apos;&quot;&gt;&AMP;&amp'/>", every, "a[x=\"&'\\x22>&AMP;&amp\"]"},
        {"<\xC3\xA9 \xC3\xA8='\xE2\x82\xAC'/>", every, "\xC3\xA9[\xC3\xA8=\"\\xE2\\x82\\xAC\"]"},
        {"<a:b c:d='1'/>", every, "a:b[c:d=\"1\"]"},
    });
}

// Trimming and decoding interact: a trailing "&#32;" is trimmed like a typed space, but between
// words it is not folded with its neighbours, so "a &#32; b" keeps three spaces. Blank text
// between tags gives no node when trimming, while "&#32;" alone gives an empty one. The numeric
// rows cover UTF-8 lengths from one to four bytes; 1114111 is 0x10FFFF, the highest code point,
// and a reference without digits counts as 0.
TEST(XmlDom, TextByOptionSet) {
    run({
        {"<a>  one\n\t two  </a>", untrimmed, "a{\"  one\\x0A\\x09 two  \"}"},
        {"<a>  one\n\t two  </a>", trimmed_sets, "a{\"one two\"}"},
        {"<a>x&#32;</a>", untrimmed, "a{\"x \"}"},
        {"<a>x&#32;</a>", trimmed_sets, "a{\"x\"}"},
        {"<a>&#32;</a>", trimmed_sets, "a{\"\"}"},
        {"<a>a &#32; b</a>", trimmed_sets, "a{\"a   b\"}"},
        {"<a>x<b/>y</a>", every, "a{\"x\" b \"y\"}"},
        {"<a> <b/> </a>", untrimmed, "a{\" \" b \" \"}"},
        {"<a> <b/> </a>", trimmed_sets, "a{b}"},
        {"<a>t&lt;u&gt;&amp;</a>", every, "a{\"t<u>&\"}"},
        {"<a>&nbsp; & &#x41;&#66;</a>", every, "a{\"&nbsp; & AB\"}"},
        {"<a>&#1114111;&#x7FF;&#128;&#0;</a>", every, "a{\"\\xF4\\x8F\\xBF\\xBF\\xDF\\xBF\\xC2\\x80\\x00\"}"},
        {"<a>&#;&#x;</a>", every, "a{\"\\x00\\x00\"}"},
        {"<a>&#xD800;</a>", every, "a{\"\\xED\\xA0\\x80\"}"},
        {"<a>&#0000000000000000065;</a>", every, "a{\"A\"}"},
        {"<a>x<?pi stuff?>y</a>", every, "a{\"x\" \"y\"}"},
        {"<a>x<!--c-->y</a>", none | trim, "a{\"x\" \"y\"}"},
        {"<a>x<!--c-->y</a>", comments | all, "a{\"x\" #\"c\" \"y\"}"},
    });
}

// References, markup and white space inside CDATA come through unchanged even when text is
// trimmed. The section ends at the first "]]>", so "]]]]>" after the opening leaves "]]" as its
// content.
TEST(XmlDom, CdataIsRawInEveryOptionSet) {
    run({
        {"<a><![CDATA[ &amp; \n x ]]></a>", every, "a{C\" &amp; \\x0A x \"}"},
        {"<a> <![CDATA[]]]]></a>", trimmed_sets, "a{C\"]]\"}"},
        {"<![CDATA[top]]><a/>", every, "C\"top\" a"},
        {"<a><![CDATA[<b/>]]>x</a>", every, "a{C\"<b/>\" \"x\"}"},
    });
}

// The number after @ is a byte offset from the start of the input. A missing ';' is reported where
// the digits stop, so "<a>&#12A;" fails at 7, the A, but a value out of range is reported at its
// '&', offset 3. 4294967361 is 2^32 + 65 and would pass for 'A' if the sum wrapped at 32 bits.
TEST(XmlDom, Errors) {
    run({
        {"x", every, "error: expected < @0"},
        {"<a/>x", every, "error: expected < @4"},
        {"<a/></a>", every, "error: expected element name @5"},
        {"< a/>", every, "error: expected element name @1"},
        {"<a>x", every, "error: unexpected end of data @4"},
        {"<a>", every, "error: unexpected end of data @3"},
        {"<a>  ", every, "error: unexpected end of data @5"},
        {"<a b/>", every, "error: expected = @4"},
        {"<a b=1/>", every, "error: expected ' or \" @5"},
        {"<a b='1/>", every, "error: expected ' or \" @9"},
        {"<a b=\"1'/>", every, "error: expected ' or \" @10"},
        {"<a/ >", every, "error: expected > @3"},
        {"<a !>", every, "error: expected > @3"},
        {"<a></a", every, "error: expected > @6"},
        {"<a></a b>", every, "error: expected > @7"},
        {"<a>&#12A;</a>", every, "error: expected ; @7"},
        {"<a>&#X41;</a>", every, "error: expected ; @5"},
        {"<a>&#x41</a>", every, "error: expected ; @8"},
        {"<a b='&#65'/>", every, "error: expected ; @10"},
        {"<a>&#x110000;</a>", every, "error: invalid numeric character entity @3"},
        {"<a>&#1114112;</a>", every, "error: invalid numeric character entity @3"},
        {"<a>&#4294967361;</a>", every, "error: invalid numeric character entity @3"},
        {"<a>&#x100000041;</a>", every, "error: invalid numeric character entity @3"},
        {"<a>&#99999999999999999999999999999999;</a>", every, "error: invalid numeric character entity @3"},
        {"<a b='x&#x110000;'/>", every, "error: invalid numeric character entity @7"},
        {"<?xml", every, "error: unexpected end of data @5"},
        {"<?xml ?", every, "error: unexpected end of data @7"},
        {"<!-- x -", every, "error: unexpected end of data @8"},
        {"<![CDATA[x]]", every, "error: unexpected end of data @12"},
        {"<!DOCTYPE a [<!ENTITY e 'x'>", every, "error: unexpected end of data @28"},
        {"<!DOCTYPE a", every, "error: unexpected end of data @11"},
        {"<!x", every, "error: unexpected end of data @3"},
        {"<a><!x", every, "error: unexpected end of data @6"},
    });
}

// Every name and value lies inside the buffer and is NUL-terminated there.
void expect_terminated_in(xd::dom_node const& node, char const* begin, char const* end) {
    // An empty string is accepted wherever it points, provided it is terminated, so nodes without
    // a name or value need no place in the buffer.
    auto check = [&](char const* text, std::size_t size, char const* what) {
        if (size == 0 && text[0] == 0) return;
        EXPECT_GE(text, begin) << what;
        EXPECT_LE(text + size, end) << what;
        EXPECT_EQ(text[size], '\0') << what << " " << std::string(text, size);
    };
    check(node.name(), node.name_size(), "name");
    check(node.value(), node.value_size(), "value");
    for (auto* a = node.first_attribute(); a; a = a->next_attribute()) {
        check(a->name(), a->name_size(), "attribute name");
        check(a->value(), a->value_size(), "attribute value");
        EXPECT_EQ(a->parent(), &node);
    }
    for (auto* c = node.first_child(); c; c = c->next_sibling()) {
        EXPECT_EQ(c->parent(), &node);
        // Checks the backward link against the forward one; the last child has no next sibling to
        // check.
        if (c->next_sibling()) {
            EXPECT_EQ(c->next_sibling()->previous_sibling(), c);
        }
        expect_terminated_in(*c, begin, end);
    }
}

// The text packs in the spots where a terminator has to replace markup: a name right before '=', a
// value right before its closing quote, text right before '<', and decoded text that is shorter
// than its source.
TEST(XmlDom, NamesAndValuesAreTerminatedInPlace) {
    std::string const text =
        "<r a='1'b=\"&lt;2&gt;\"><x>t&amp;u<y/>v &#65; </x><z\n/><![CDATA[c]]><!--m--><w>a\n\n b</w></r>";
    for (unsigned set = 1; set <= 8; set <<= 1) {
        std::vector<char> buffer(text.begin(), text.end());
        // parse() gets only a pointer, so this NUL is what tells it where the input ends.
        buffer.push_back('\0');
        // Declared after the buffer and so destroyed before it, as the nodes point into the
        // buffer.
        xd::dom_document document;
        switch (set) {
        case none: document.parse<xd::parse_flags::none>(buffer.data()); break;
        case comments: document.parse<xd::parse_flags::keep_comments>(buffer.data()); break;
        case trim: document.parse<trimmed>(buffer.data()); break;
        default: document.parse<xd::parse_flags::keep_comments | trimmed>(buffer.data()); break;
        }
        SCOPED_TRACE(set_name(set));
        expect_terminated_in(document, buffer.data(), buffer.data() + buffer.size());
    }
}

// A document of four nodes must need no heap block, and one with 5000 elements at least one.
// Following the sibling links to the end and finding "4999" there shows that order and links hold
// across the blocks.
TEST(XmlDom, NodesBeyondTheStaticAreaComeFromHeapBlocks) {
    xd::dom_document small;
    std::string small_text = "<a><b/><c x='1'/></a>";
    small.parse<xd::parse_flags::none>(small_text.data());
    EXPECT_EQ(small.heap_blocks(), 0u);

    std::string text = "<r>";
    for (int i = 0; i < 5000; ++i) text += "<e i='" + std::to_string(i) + "'/>";
    text += "</r>";
    xd::dom_document large;
    large.parse<xd::parse_flags::none>(text.data());
    EXPECT_GE(large.heap_blocks(), 1u);
    int count = 0;
    std::string last;
    // The first step goes from the document to r, the second from r to its first e.
    for (auto* e = large.first_child()->first_child(); e; e = e->next_sibling(), ++count)
        last = e->first_attribute()->value();
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(last, "4999");
}

}  // namespace
