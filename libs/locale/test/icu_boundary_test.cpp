// Break points of the ICU backend's boundary facets, reached as applications
// reach them: through the generator and std::use_facet. Offsets are the
// caller's units: UTF-8 bytes, bytes of a legacy encoding, or code points
// of wide text.

#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/boundary_indexing.hpp>
#include <quelm/locale/conv.hpp>
#include <quelm/locale/generator.hpp>

#include "generated_locales.hpp"

namespace {

using namespace quelm::locale;
using boundary::boundary_indexing;
using boundary::boundary_kind;
using boundary::break_point;

std::locale const& locale_for(std::string const& name) {
    return test::generated_locale(name);
}

// "0:0 5:f00 6:f 8:f0": each entry as offset:mask in hex.
std::string render(std::vector<break_point> const& index) {
    std::ostringstream out;
    out << std::hex;
    for (auto const& b : index)
        out << (&b == index.data() ? "" : " ") << std::dec << b.offset << ':' << std::hex << b.rule;
    return out.str();
}

template <class CharT>
std::string index_of(std::string const& locale, boundary_kind kind,
                     std::basic_string<CharT> const& text) {
    auto const& facet = std::use_facet<boundary_indexing<CharT>>(locale_for(locale));
    return render(facet.map(kind, text.data(), text.data() + text.size()));
}

constexpr auto character = boundary_kind::character;
constexpr auto word = boundary_kind::word;
constexpr auto sentence = boundary_kind::sentence;
constexpr auto line = boundary_kind::line;

TEST(IcuBoundary, NarrowTextInItsEncodingGivesByteOffsets) {
    struct Case {
        char const* locale;
        boundary_kind kind;
        std::string text;
        char const* want;
    };
    Case const cases[] = {
        // Letters, a space, a number.
        {"en_US.UTF-8", word, "Hello 42", "0:0 5:f00 6:f 8:f0"},
        // A two-byte letter, then a letter with a combining accent: one
        // character of three bytes.
        {"en_US.UTF-8", character,
         "a\xC3\xA9"
         "e\xCC\x81",
         "0:0 1:f 3:f 6:f"},
        {"en_US.UTF-8", word, "caf\xC3\xA9 ol\xC3\xA9", "0:0 5:f00 6:f 10:f00"},
        // Sentences ended by terminators, then one ended by the text's end.
        {"en_US.UTF-8", sentence, "Hi there. How are you? Fine", "0:0 10:f 23:f 27:f0"},
        // A paragraph separator ends a sentence that has no terminator.
        {"en_US.UTF-8", sentence, "One\nTwo", "0:0 4:f0 7:f0"},
        // A break after a space is soft, after a newline hard.
        {"en_US.UTF-8", line, "ab cd\nef", "0:0 3:f 6:f0 8:f"},
        // A single-byte encoding: bytes are the UTF-16 units.
        {"en_US.ISO-8859-1", word, "caf\xE9 ol\xE9", "0:0 4:f00 5:f 8:f00"},
        {"en_US.ISO-8859-1", character, "\xE9t\xE9", "0:0 1:f 2:f 3:f"},
        // Shift_JIS: two bytes per ideograph, one per ASCII letter.
        {"ja_JP.Shift_JIS", character, "\x93\xFA\x96\x7B abc", "0:0 2:f 4:f 5:f 6:f 7:f 8:f"},
        {"ja_JP.Shift_JIS", word, "\x93\xFA\x96\x7B abc", "0:0 4:f0000 5:f 8:f00"},
        // Half-width katakana are one byte each; ICU's dictionary words of
        // Japanese text (kana included) report the ideograph status.
        {"ja_JP.Shift_JIS", word, "\xB6\xC0\xB6\xC5", "0:0 4:f0000"},
        // EUC-JP: the same ideographs, other bytes.
        {"ja_JP.EUC-JP", word, "\xC6\xFC\xCB\xDC abc", "0:0 4:f0000 5:f 8:f00"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(index_of<char>(c.locale, c.kind, c.text), c.want)
            << c.locale << " kind " << int(c.kind) << " \"" << c.text << '"';
}

TEST(IcuBoundary, WideTextGivesCodePointOffsets) {
    struct Case {
        boundary_kind kind;
        std::wstring text;
        char const* want;
    };
    Case const cases[] = {
        {word, L"Hello 42", "0:0 5:f00 6:f 8:f0"},
        // U+1F600 is two UTF-16 units but one wchar_t.
        {character, L"a\U0001F600b\U0001F600", "0:0 1:f 2:f 3:f 4:f"},
        {word, L"\U0001F600 Hi \U0001F600\U0001F600 42", "0:0 1:f 2:f 4:f00 5:f 6:f 7:f 8:f 10:f0"},
        {line, L"\U0001F600 ab\n\U0001F600", "0:0 2:f 5:f0 6:f"},
        // Values that are no code point count as one character each.
        {character, std::wstring{L'a', wchar_t(0xD800), wchar_t(0x110000), L'b'},
         "0:0 1:f 2:f 3:f 4:f"},
        {word, L"\u65E5\u672C\u8A9E \u30AB\u30BF\u30AB\u30CA", "0:0 3:f0000 4:f 8:f0000"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(index_of<wchar_t>("en_US.UTF-8", c.kind, c.text), c.want)
            << "kind " << int(c.kind) << " text of " << c.text.size() << " code points";
    }
}

TEST(IcuBoundary, EmptyTextHasTheStartAlone) {
    for (char const* locale : {"en_US.UTF-8", "en_US.ISO-8859-1", "ja_JP.Shift_JIS"}) {
        for (auto kind : {character, word, sentence, line}) {
            EXPECT_EQ(index_of<char>(locale, kind, ""), "0:0") << locale << " kind " << int(kind);
            EXPECT_EQ(index_of<wchar_t>(locale, kind, L""), "0:0")
                << locale << " kind " << int(kind);
            auto const& facet = std::use_facet<boundary_indexing<char>>(locale_for(locale));
            EXPECT_EQ(render(facet.map(kind, nullptr, nullptr)), "0:0");
        }
    }
}

// Bytes that do not convert go with the segment that follows them, and at
// the end of the text with the last one: the segments still cover the text.
TEST(IcuBoundary, UnconvertibleBytesStayInsideTheSegments) {
    struct Case {
        boundary_kind kind;
        std::string text;
        char const* want;
    };
    Case const cases[] = {
        // 0x80 maps to nothing in Shift_JIS; it is dropped before "b".
        {character,
         "a\x80"
         "b",
         "0:0 1:f 3:f"},
        // A lead byte cut off by the end of the text.
        {character, "ab\x93", "0:0 1:f 3:f"},
        {word, "abc \x93\xFA\x96", "0:0 3:f00 4:f 7:f0000"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(index_of<char>("ja_JP.Shift_JIS", c.kind, c.text), c.want)
            << "kind " << int(c.kind) << " text of " << c.text.size() << " bytes";
}

TEST(IcuBoundary, AKindOutsideTheListThrows) {
    for (int kind : {4, 7, -1}) {
        auto const k = static_cast<boundary_kind>(kind);
        std::string const narrow = "text";
        std::wstring const wide = L"text";
        for (char const* locale : {"en_US.UTF-8", "ja_JP.Shift_JIS"}) {
            auto const& n = std::use_facet<boundary_indexing<char>>(locale_for(locale));
            try {
                n.map(k, narrow.data(), narrow.data() + narrow.size());
                ADD_FAILURE() << "kind " << kind << " in " << locale << " did not throw";
            } catch (std::runtime_error const& e) {
                EXPECT_STREQ(e.what(), "Failed to create break iterator");
            }
        }
        auto const& w = std::use_facet<boundary_indexing<wchar_t>>(locale_for("en_US.UTF-8"));
        EXPECT_THROW(w.map(k, wide.data(), wide.data() + wide.size()), std::runtime_error);
    }
}

// An encoding ICU cannot open fails when a text is analysed, not before.
TEST(IcuBoundary, UnknownEncodingThrowsInvalidCharset) {
    generator gen;
    gen.categories(category_t::boundary);
    std::locale const l = gen.generate("en_US.NO-SUCH-CHARSET");
    std::string const text = "abc";
    auto const& facet = std::use_facet<boundary_indexing<char>>(l);
    EXPECT_THROW(facet.map(word, text.data(), text.data() + text.size()),
                 conv::invalid_charset_error);
    std::wstring const wide = L"abc";
    EXPECT_EQ(render(std::use_facet<boundary_indexing<wchar_t>>(l).map(word, wide.data(),
                                                                       wide.data() + wide.size())),
              "0:0 3:f00");
}

// Every boundary is a place between characters of the caller's text, and
// the narrow and wide indexes of the same text agree character by character.
TEST(IcuBoundary, NarrowAndWideIndexesAgree) {
    std::wstring const wide =
        L"Gr\u00FC\u00DFe, \U0001F600 \u65E5\u672C\u8A9E! Zahl 3.14\nNeue Zeile? Ja. \u0915\u093F";
    std::string const utf8 = conv::utf_to_utf<char>(wide.data(), wide.data() + wide.size());
    auto const& n = std::use_facet<boundary_indexing<char>>(locale_for("de_DE.UTF-8"));
    auto const& w = std::use_facet<boundary_indexing<wchar_t>>(locale_for("de_DE.UTF-8"));
    for (auto kind : {character, word, sentence, line}) {
        auto const ni = n.map(kind, utf8.data(), utf8.data() + utf8.size());
        auto const wi = w.map(kind, wide.data(), wide.data() + wide.size());
        ASSERT_EQ(ni.size(), wi.size()) << "kind " << int(kind);
        for (std::size_t i = 0; i < ni.size(); ++i) {
            // The code points before a byte offset are the wide offset.
            std::wstring const head =
                conv::utf_to_utf<wchar_t>(utf8.data(), utf8.data() + ni[i].offset);
            EXPECT_EQ(head.size(), wi[i].offset) << "kind " << int(kind) << " entry " << i;
            EXPECT_EQ(ni[i].rule, wi[i].rule) << "kind " << int(kind) << " entry " << i;
        }
        EXPECT_EQ(ni.back().offset, utf8.size());
        EXPECT_EQ(wi.back().offset, wide.size());
    }
}

}  // namespace
