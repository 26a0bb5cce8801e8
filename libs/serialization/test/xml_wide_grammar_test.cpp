// The wide XML grammar: the XML 1.0 character classes on whole code points,
// and the entry rules on wide pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <quelm/serialization/detail/xml_grammar.hpp>

namespace {

namespace xml = quelm::archive::xml;
using classes = xml::char_classes<wchar_t>;

// A class's size in items and in the units of its definition string (a
// range is written "a-b", a single character as itself), as the standard
// lists them: a slip in a table changes one of the two.
template <std::size_t N>
std::pair<std::size_t, std::size_t> items_and_units(xml::xml10::code_range const (&t)[N]) {
    std::size_t units = 0;
    for (auto const& r : t) units += r.first == r.last ? 1 : 3;
    return {N, units};
}

TEST(XmlWideClasses, TablesHaveTheStandardsItems) {
    using p = std::pair<std::size_t, std::size_t>;
    // Together the two numbers fix the mix: 202 items with 502 units are 150 ranges of three and
    // 52 single characters. Turning one range into a single character keeps 202 but gives 500.
    EXPECT_EQ(items_and_units(xml::xml10::base_char), (p{202, 502}));
    EXPECT_EQ(items_and_units(xml::xml10::ideographic), (p{3, 7}));
    EXPECT_EQ(items_and_units(xml::xml10::combining_char), (p{95, 227}));
    EXPECT_EQ(items_and_units(xml::xml10::digit), (p{15, 45}));
    EXPECT_EQ(items_and_units(xml::xml10::extender), (p{11, 17}));
    // Every item is well formed and within the Basic Multilingual Plane.
    auto check = [](auto const& table, char const* what) {
        for (auto const& r : table) {
            EXPECT_LE(r.first, r.last) << what << ' ' << std::hex << r.first;
            // Stricter than the plane's end at 0xFFFF: it also keeps the surrogates, 0xD800 to
            // 0xDFFF, and all above them out of the tables.
            EXPECT_LT(r.last, 0xD800u) << what << ' ' << std::hex << r.first;
        }
    };
    check(xml::xml10::base_char, "BaseChar");
    check(xml::xml10::ideographic, "Ideographic");
    check(xml::xml10::combining_char, "CombiningChar");
    check(xml::xml10::digit, "Digit");
    check(xml::xml10::extender, "Extender");
}

// The first and last character of every item of every class: Letters may
// start a name, the others only follow its first character; the
// characters just outside an item belong to no name unless another item
// holds them.
TEST(XmlWideClasses, FirstAndLastOfEveryItem) {
    // The combined set decides for the neighbours, because the character next to one item may
    // belong to another, even of a different class.
    auto in_any = [](std::uint32_t c) {
        return xml::xml10::name_char().test(c);
    };
    auto probe = [&](auto const& table, bool starts, char const* what) {
        for (auto const& r : table) {
            for (std::uint32_t c : {r.first, r.last}) {
                EXPECT_TRUE(classes::is_name_char(wchar_t(c))) << what << " U+" << std::hex << c;
                EXPECT_EQ(classes::is_name_start(wchar_t(c)), starts)
                    << what << " U+" << std::hex << c;
            }
            EXPECT_EQ(classes::is_name_char(wchar_t(r.first - 1)), in_any(r.first - 1));
            EXPECT_EQ(classes::is_name_char(wchar_t(r.last + 1)), in_any(r.last + 1));
        }
    };
    probe(xml::xml10::base_char, true, "BaseChar");
    probe(xml::xml10::ideographic, true, "Ideographic");
    probe(xml::xml10::combining_char, false, "CombiningChar");
    probe(xml::xml10::digit, false, "Digit");
    probe(xml::xml10::extender, false, "Extender");
}

TEST(XmlWideClasses, Probes) {
    struct row {
        // Mostly edges: 0x9FA5 and 0xD7A3 are the last of their ranges, and the character after
        // each is refused. Full-width A is a letter in Unicode but not in these tables, and
        // nothing from the surrogates up is in a class.
        std::uint32_t c;
        bool start, name;
    } const rows[] = {
        {'A', true, true},     {'_', true, true},     {':', true, true},
        {'-', false, true},    {'.', false, true},    {'0', false, true},
        {' ', false, false},   {'"', false, false},   {0xB7, false, true},     // Extender
        {0xD7, false, false},  {0xF7, false, false},  {0xE9, true, true},      // é
        {0x0300, false, true}, {0x0660, false, true}, {0x4E00, true, true},    // Ideographic
        {0x9FA5, true, true},  {0x9FA6, false, false}, {0x3007, true, true},
        {0xAC00, true, true},  {0xD7A3, true, true},  {0xD7A4, false, false},
        {0xD800, false, false}, {0xDFFF, false, false}, {0xFF21, false, false},  // full-width A
        {0x10000, false, false}, {0x1F600, false, false}, {0x10FFFF, false, false},
        {0x110000, false, false}, {0xFFFFFFFF, false, false},
    };
    for (row const& r : rows) {
        EXPECT_EQ(classes::is_name_start(wchar_t(r.c)), r.start) << "U+" << std::hex << r.c;
        EXPECT_EQ(classes::is_name_char(wchar_t(r.c)), r.name) << "U+" << std::hex << r.c;
    }
    for (std::uint32_t c : {0x20u, 0x09u, 0x0Du, 0x0Au})
        EXPECT_TRUE(classes::is_space(wchar_t(c))) << c;
    // Vertical tab, form feed and the Unicode spaces are no XML whitespace. 0x120 has the low byte
    // 0x20, so it would pass as a blank if the character were cut to eight bits.
    for (std::uint32_t c : {0x0Bu, 0x0Cu, 0xA0u, 0x3000u, 0x85u, 0x120u})
        EXPECT_FALSE(classes::is_space(wchar_t(c))) << c;
}

TEST(XmlUtf8, DecodesOnlyShortestFormsOfScalarValues) {
    // The two-byte row works out as 3 * 64 + 0x29 = 0xE9. The overlong rows would all give 0x2F,
    // in two, three and four bytes, ED A0 80 would give 0xD800 and F4 90 80 80 would give
    // 0x110000, so the bit pattern alone is not enough to accept a sequence.
    struct row {
        char const* bytes;
        bool ok;
        std::uint32_t c;
    } const rows[] = {
        {"A", true, 0x41},
        {"\xC3\xA9", true, 0xE9},
        {"\xE4\xB8\x80", true, 0x4E00},
        {"\xF0\x9F\x98\x80", true, 0x1F600},
        {"\xF4\x8F\xBF\xBF", true, 0x10FFFF},
        {"\xEF\xBF\xBF", true, 0xFFFF},
        {"\xC0\xAF", false, 0},          // overlong "/"
        {"\xE0\x80\xAF", false, 0},
        {"\xF0\x80\x80\xAF", false, 0},
        {"\xED\xA0\x80", false, 0},      // a surrogate
        {"\xF4\x90\x80\x80", false, 0},  // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, 0},
        {"\x80", false, 0},
        {"\xC3", false, 0},               // cut
        {"\xF0\x9F\x98", false, 0},
        {"\xC3\x28", false, 0},
        {"\xFF", false, 0},
    };
    for (row const& r : rows) {
        std::string const s = r.bytes;
        char const* p = s.data();
        std::uint32_t c = 0;
        EXPECT_EQ(xml::next_utf8(p, s.data() + s.size(), c), r.ok) << testing::PrintToString(s);
        if (r.ok) {
            EXPECT_EQ(c, r.c);
            // On success the pointer stands behind the whole sequence, and encoding the value
            // again must give the same bytes, which holds only for the shortest form.
            EXPECT_EQ(p, s.data() + s.size());
            std::string back;
            xml::append_utf8(back, c);
            EXPECT_EQ(back, s);
        } else {
            // On failure the pointer stays put, so a caller can still tell where the bad sequence
            // begins.
            EXPECT_EQ(p, s.data());
        }
    }
}

using grammar = xml::basic_xml_grammar<wchar_t>;

// The rule is chosen by member pointer and the results are left in g. The piece may be a temporary
// that is gone after the statement, so g is read later without it.
bool parse(bool (grammar::*rule)(wchar_t const*, wchar_t const*), grammar& g,
           std::wstring const& piece) {
    return (g.*rule)(piece.data(), piece.data() + piece.size());
}

TEST(XmlWideGrammar, NamesInStartAndEndTags) {
    struct row {
        std::wstring piece;
        bool match;
    } const rows[] = {
        {L"<\u00e9\u00b7>", true},          // a Letter, then an Extender
        {L"<a\u4e00>", true},               // Ideographic
        {L"<\u4e00\u0300>", true},          // then a CombiningChar
        {L"<\u0300a>", false},              // a CombiningChar cannot start
        {L"<1a>", false},                   // nor a digit
        {L"<\u0661a>", false},              // of any script
        {L"<_\u0661>", true},
        {L"<a\xD800>", false},              // surrogates belong to no class
        {L"<a\U0001F600>", false},          // nor do characters beyond the BMP
        {L"<a\u00d7>", false},
        {L"<\u00e9 version=\"3\">", true},
        {L"<a version=\"\uff13\">", false},  // numbers take ASCII digits only
        {L"<a version=\"\u0663\">", false},
    };
    for (row const& r : rows) {
        grammar g;
        EXPECT_EQ(parse(&grammar::parse_stag, g, r.piece), r.match)
            << std::string(r.piece.begin(), r.piece.end());
        // The same name as an end tag: the piece without its first character, behind a new
        // opening, so a name that starts with a digit is refused here as well. Pieces with a blank
        // carry attributes and are left out.
        std::wstring etag = L"</" + r.piece.substr(1);
        if (r.piece.find(L' ') == std::wstring::npos) {
            grammar e;
            EXPECT_EQ(parse(&grammar::parse_etag, e, etag), r.match);
        }
    }
    grammar g;
    // 70000 - 65536 = 4464, the same narrowing of class ids as in the grammar for char.
    ASSERT_TRUE(parse(&grammar::parse_stag, g, L"<\u00e9\u00b7 class_id=\"70000\">"));
    EXPECT_EQ(g.rv.element_name, L"\u00e9\u00b7");
    EXPECT_EQ(g.rv.class_id, 4464);
}

TEST(XmlWideGrammar, ContentAndReferences) {
    struct row {
        // 1114112 is 0x110000 and 57343 is 0xDFFF, the last surrogate, so decimal and hexadecimal
        // references have the same limits. A lone surrogate is refused as a reference but kept
        // when it stands in the text itself, while raw values above 0x10FFFF, -1 included, are
        // refused there too.
        std::wstring piece;
        bool match;
        std::wstring text;
    } const rows[] = {
        {L"\U0001F600\u4e00<", true, L"\U0001F600\u4e00"},
        {L"&#x1F600;<", true, L"\U0001F600"},  // one code point, not 16 bits of it
        {L"&#65;&#x10FFFF;<", true, L"A\U0010FFFF"},
        {L"&lt;&amp;&gt;&apos;&quot;<", true, L"<&>'\""},
        {L"&#x110000;<", false, L""},
        {L"&#1114112;<", false, L""},
        {L"&#xD800;<", false, L""},
        {L"&#57343;<", false, L""},
        {L"&#x\uff11;<", false, L""},
        {std::wstring(L"a") + wchar_t(0x110000) + L"<", false, L""},
        {std::wstring(L"a") + wchar_t(-1) + L"<", false, L""},
        {std::wstring(L"a") + wchar_t(0xD800) + L"<", true, std::wstring(L"a") + wchar_t(0xD800)},
    };
    for (row const& r : rows) {
        grammar g;
        EXPECT_EQ(parse(&grammar::parse_content, g, r.piece), r.match)
            << std::string(r.piece.begin(), r.piece.end());
        // Text is compared for matches only; what a failed parse leaves in rv is not checked.
        if (r.match) {
            EXPECT_EQ(g.rv.element_text, r.text);
        }
    }
}

TEST(XmlWideGrammar, ClassNamesAndSignature) {
    grammar g;
    ASSERT_TRUE(parse(&grammar::parse_stag, g,
                      L"<a class_name=\"\u4e00&amp;\U0001F600\" tracking_level=\"1\">"));
    EXPECT_EQ(g.rv.class_name, L"\u4e00&\U0001F600");
    // The first value past U+10FFFF is refused inside an attribute value as it is in content.
    grammar bad;
    EXPECT_FALSE(parse(&grammar::parse_stag, bad,
                       std::wstring(L"<a class_name=\"") + wchar_t(0x110000) + L"\">"));

    grammar root;
    ASSERT_TRUE(parse(&grammar::parse_serialization_tag, root,
                      L"<quelm_serialization version=\"20\" signature=\"serialization::archive\">"));
    // The root's signature lands in the field that start tags use for class_name, and its version
    // in the one for class versions, so a later tag can replace them.
    EXPECT_EQ(root.rv.class_name, L"serialization::archive");
    EXPECT_EQ(root.rv.version, 20u);
}

}  // namespace
