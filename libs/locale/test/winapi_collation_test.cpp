// Collation and case conversion over the national-language calls: the
// strength of each level, keys that order as comparisons do, case mapping
// and normalisation, and what LCID 0 leaves out.

#include <algorithm>
#include <cstring>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/conv.hpp>
#include <quelm/locale/conversion.hpp>
#include <quelm/win32/nls.hpp>

#include "win/win_backend.hpp"

namespace {

using namespace quelm::locale;
namespace win32 = quelm::win32;
using impl_win::lcid_t;

constexpr lcid_t en_us = 0x0409;
constexpr lcid_t de_de = 0x0407;
constexpr lcid_t tr_tr = 0x041F;

// Ordered from the level that ignores most to the one that ignores least. The position in this
// array is also the index into the equal flags of the table below.
collate_level const levels[] = {collate_level::primary, collate_level::secondary,
                                collate_level::tertiary, collate_level::quaternary,
                                collate_level::identical};

// A comparison may return any positive or negative number, so only signs can be compared with each
// other.
int sign(int v) { return (v > 0) - (v < 0); }

// Keys are ordered by plain string comparison, as a caller storing them would do. For char, the
// standard traits compare as unsigned, so a key byte of 0x80 or more sorts above the lower ones.
template <class String>
int key_order(String const& a, String const& b) {
    return sign(a.compare(b));
}

std::wstring widen(std::string const& utf8) {
    return conv::utf_to_utf<wchar_t>(utf8.data(), utf8.data() + utf8.size(), conv::stop);
}

// The base is the classic locale, so any collator found in the result was put there by
// make_collation_facets.
std::locale collation(lcid_t lcid, char_facet_t type) {
    return impl_win::make_collation_facets(std::locale::classic(), lcid, type);
}

// Each stronger level can only tell more apart, so a row of flags turns from true to false at most
// once. An accent counts from secondary on, case from tertiary on, and a symbol such as the hyphen
// from quaternary on.
TEST(WinapiCollation, EachLevelIgnoresWhatItShould) {
    // Whether the pair compares equal at primary ... identical.
    struct Case {
        char const* a;
        char const* b;
        bool equal[5];
    };
    Case const cases[] = {
        {"a", "A", {true, true, false, false, false}},
        {"a", "\xC3\xA1", {true, false, false, false, false}},   // a, a with acute
        {"ab", "a-b", {true, true, true, false, false}},          // a symbol
        {"a", "b", {false, false, false, false, false}},
        {"Stra\xC3\x9F" "e", "Stra\xC3\x9F" "e", {true, true, true, true, true}},
    };
    std::locale const narrow = collation(de_de, char_facet_t::narrow);
    std::locale const wide = collation(de_de, char_facet_t::wide);
    auto const& c = std::use_facet<collator<char>>(narrow);
    auto const& w = std::use_facet<collator<wchar_t>>(wide);
    for (auto const& k : cases)
        for (int level = 0; level < 5; ++level) {
            SCOPED_TRACE(std::string(k.a) + " / " + k.b + " at level " + std::to_string(level));
            collate_level const l = levels[level];
            // The narrow and the wide collator are held to the same flags, so a difference between
            // the two conversions to UTF-16 would show here.
            EXPECT_EQ(c.compare(l, k.a, k.b) == 0, k.equal[level]);
            EXPECT_EQ(w.compare(l, widen(k.a), widen(k.b)) == 0, k.equal[level]);
            // Equal texts have equal hashes.
            if (k.equal[level]) {
                // Hashes are checked only for equal pairs, because different texts may collide.
                // Equal texts with different hashes would break a hash table keyed at that level.
                EXPECT_EQ(c.hash(l, k.a), c.hash(l, k.b));
                // The hash must not depend on the character type either: the same text gives one
                // value from UTF-8 and from wide characters.
                EXPECT_EQ(c.hash(l, k.a), w.hash(l, widen(k.a)));
            }
        }
    // The standard facet compares at level identical.
    auto const& std_collate = std::use_facet<std::collate<char>>(narrow);
    // The pair differs in case alone, which primary and secondary would call equal, so a nonzero
    // result rules those two levels out for the standard facet.
    std::string const a = "a", upper_a = "A";
    EXPECT_NE(std_collate.compare(a.data(), a.data() + 1, upper_a.data(), upper_a.data() + 1), 0);
    EXPECT_EQ(std_collate.transform(a.data(), a.data() + 1),
              c.transform(collate_level::identical, a));
}

// Keys must order as the comparison does, at every level, for both
// character types: sorting by transform() and by compare() agree.
TEST(WinapiCollation, KeysOrderAsComparisonsDo) {
    // The pieces mix what the levels treat differently: case, accents, a symbol, a space, a digit,
    // letters that may expand, and one character that needs a surrogate pair in UTF-16.
    std::vector<std::string> const pieces = {"a", "A", "b", "B", "z", "\xC3\xA4", "\xC3\x84",
                                             "\xC3\xA1", "-", " ", "1", "\xC3\x9F",
                                             "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "o", "\xC5\x93"};
    // The seed is fixed, so with one standard library a failure comes back with the same texts on
    // the next run.
    std::mt19937 rng(26);
    // A length of 0 is allowed, so empty texts can take part as well.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(0, 5);
    std::vector<std::string> texts;
    for (int i = 0; i < 120; ++i) {
        std::string t;
        for (std::size_t n = length(rng); n > 0; --n) t += pieces[piece(rng)];
        texts.push_back(t);
    }
    for (lcid_t lcid : {en_us, de_de}) {
        std::locale const narrow = collation(lcid, char_facet_t::narrow);
        std::locale const wide = collation(lcid, char_facet_t::wide);
        auto const& c = std::use_facet<collator<char>>(narrow);
        auto const& w = std::use_facet<collator<wchar_t>>(wide);
        for (collate_level level : levels) {
            std::vector<std::string> keys;
            std::vector<std::wstring> wide_keys;
            for (auto const& t : texts) {
                keys.push_back(c.transform(level, t));
                wide_keys.push_back(w.transform(level, widen(t)));
            }
            // Each text meets itself, where the order must be 0, and then every seventh text from
            // there on. That samples the 7260 possible pairs and keeps the run short.
            for (std::size_t i = 0; i < texts.size(); ++i)
                for (std::size_t j = i; j < texts.size(); j += 7) {
                    // The narrow comparison is the yardstick. The narrow keys, the wide keys and
                    // the wide comparison must each have its sign, so the four ways of ordering
                    // cannot drift apart.
                    int const order = sign(c.compare(level, texts[i], texts[j]));
                    SCOPED_TRACE(texts[i] + " / " + texts[j] + " at level " +
                                 std::to_string(static_cast<int>(level)));
                    EXPECT_EQ(key_order(keys[i], keys[j]), order);
                    EXPECT_EQ(key_order(wide_keys[i], wide_keys[j]), order);
                    EXPECT_EQ(sign(w.compare(level, widen(texts[i]), widen(texts[j]))), order);
                }
        }
    }
}

// Calls the system directly and expects transform() to return the very same bytes. Secondary
// corresponds to ignoring case alone, so the umlaut still counts in the key.
TEST(WinapiCollation, TheNarrowKeyIsTheSystemsKeyInByteOrder) {
    std::u16string const text = u"K\u00E4se";
    char bytes[256];
    // With LCMAP_SORTKEY the output is a run of bytes and its size is given in bytes, although the
    // parameter is typed as 16-bit units. Hence the cast, and sizeof instead of an element count.
    int const n = win32::LCMapStringW(de_de, win32::LCMAP_SORTKEY | win32::NORM_IGNORECASE,
                                      text.data(), static_cast<int>(text.size()),
                                      reinterpret_cast<char16_t*>(bytes), sizeof bytes);
    // A failed call returns 0, and going on would compare the key with an empty string instead of
    // reporting the real cause.
    ASSERT_GT(n, 0);
    std::locale const narrow = collation(de_de, char_facet_t::narrow);
    EXPECT_EQ(std::use_facet<collator<char>>(narrow).transform(collate_level::secondary,
                                                               "K\xC3\xA4se"),
              std::string(bytes, static_cast<std::size_t>(n)));
}

// An LCID the system does not know fails every comparison; the texts then
// order by their units, and never as "less" both ways.
TEST(WinapiCollation, AFailedComparisonStillGivesAnOrder) {
    lcid_t const unknown = 0x7A7A;
    // Makes sure of the premise: 0 is how the call reports failure, while its real results are 1,
    // 2 and 3. Code that subtracts 2 without checking would turn the failure into -2, "less", for
    // both (a, b) and (b, a).
    ASSERT_EQ(win32::CompareStringW(unknown, 0, u"a", 1, u"b", 1), 0);
    std::vector<std::string> texts = {"b", "a", "", "ab", "B", "\xC3\xA4"};
    // All 36 ordered pairs are tried, so each pair is seen from both sides and each text also
    // meets itself, where the result must be 0.
    for (auto const& x : texts)
        for (auto const& y : texts) {
            SCOPED_TRACE(x + " / " + y);
            int const c = impl_win::compare_at_level(collate_level::identical, x.data(),
                                                     x.data() + x.size(), y.data(),
                                                     y.data() + y.size(), unknown);
            EXPECT_EQ(c, key_order(x, y));  // UTF-8 byte order is code-point order
        }
    std::locale const narrow = collation(unknown, char_facet_t::narrow);
    auto const& c = std::use_facet<collator<char>>(narrow);
    // The keys need a fallback as well: they must still put "a" before "b" when the system can
    // make none for this LCID.
    EXPECT_LT(c.transform(collate_level::primary, "a"), c.transform(collate_level::primary, "b"));
    // The result is exactly 1 and not just positive, so the fallback gives the same values as an
    // ordinary comparison.
    EXPECT_EQ(c.compare(collate_level::primary, "b", "a"), 1);
}

TEST(WinapiCollation, WithoutAnLcidOnlyTheClassicStandardFacetIsAdded) {
    for (char_facet_t type : {char_facet_t::narrow, char_facet_t::wide}) {
        std::locale const l = collation(0, type);
        EXPECT_FALSE(std::has_facet<collator<char>>(l));
        EXPECT_FALSE(std::has_facet<collator<wchar_t>>(l));
    }
    // Classic order goes by character value: "B" is 0x42 and "a" is 0x61, so "B" comes first. A
    // language collation would put "a" first.
    std::locale const l = collation(0, char_facet_t::narrow);
    auto const& c = std::use_facet<std::collate<char>>(l);
    std::string const upper = "B", lower = "a";
    EXPECT_LT(c.compare(upper.data(), upper.data() + 1, lower.data(), lower.data() + 1), 0);
    // A valid LCID is not enough: with character type none nothing is added, and the locale still
    // equals the base.
    EXPECT_TRUE(collation(de_de, char_facet_t::none) == std::locale::classic());
}

// Builds a locale for the one call and keeps it in l, because the facet reference from use_facet
// is valid only while some locale holds the facet. The flags carry the normalisation form.
std::string convert(lcid_t lcid, converter_base::conversion_type how, std::string const& text,
                    int flags = 0) {
    std::locale const l =
        impl_win::make_conversion_facets(std::locale::classic(), lcid, char_facet_t::narrow);
    return std::use_facet<converter<char>>(l).convert(how, text.data(), text.data() + text.size(),
                                                     flags);
}

// The overload is picked by the string type of the text and goes through the wide facet, so one
// table can drive both.
std::wstring convert(lcid_t lcid, converter_base::conversion_type how, std::wstring const& text,
                     int flags = 0) {
    std::locale const l =
        impl_win::make_conversion_facets(std::locale::classic(), lcid, char_facet_t::wide);
    return std::use_facet<converter<wchar_t>>(l).convert(how, text.data(),
                                                        text.data() + text.size(), flags);
}

// In Turkish the dot on the i belongs to the letter, so "i" and "I" are not a pair there. That
// makes the language a visible test of which LCID was used: to_lower gives the dotless letter for
// "I", while fold_case gives a plain "i".
TEST(WinapiConversion, CaseMappingFollowsTheLocaleButFoldingDoesNot) {
    struct Case {
        lcid_t lcid;
        converter_base::conversion_type how;
        char const* in;
        char const* out;
    };
    // In "a\xFFb\xE2\x82" the stray FF and the cut-off three-byte sequence go, and "ab" becomes
    // "AB". Kind 7 is none of the kinds used in the other rows and changes no letters, but the bad
    // bytes C0 80 are dropped all the same.
    Case const cases[] = {
        {en_us, converter_base::to_upper, "istanbul", "ISTANBUL"},
        {tr_tr, converter_base::to_upper, "istanbul", "\xC4\xB0STANBUL"},  // dotted capital I
        {tr_tr, converter_base::to_lower, "I", "\xC4\xB1"},                 // dotless small i
        {en_us, converter_base::to_lower, "I", "i"},
        // Folding always takes the rules of English (United States).
        {tr_tr, converter_base::fold_case, "I", "i"},
        {tr_tr, converter_base::fold_case, "\xC4\xB0", "i"},
        {en_us, converter_base::fold_case, "\xC4\xB0", "i"},
        {de_de, converter_base::to_upper, "stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},
        // Invalid UTF-8 is dropped by every kind, to_title included.
        {en_us, converter_base::to_upper, "a\xFF" "b\xE2\x82", "AB"},
        {en_us, converter_base::to_title, "a\xFF" "b", "ab"},
        {en_us, converter_base::conversion_type(7), "x\xC0\x80y", "xy"},
        // Beyond the 16-bit range: a surrogate pair on the way through.
        {en_us, converter_base::to_upper, "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
        // LCID 0 is used as it is: the invariant locale's rules.
        {0, converter_base::to_upper, "abc", "ABC"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " kind " + std::to_string(c.how) + " lcid " +
                     std::to_string(c.lcid));
        EXPECT_EQ(convert(c.lcid, c.how, c.in), c.out);
    }
    // The same two rules in wide form: Turkish gives the dotted capital, and the character beyond
    // the 16-bit range must come back whole, not as two halves.
    EXPECT_EQ(convert(tr_tr, converter_base::to_upper, std::wstring(L"i\U00010428")),
              L"\u0130\U00010400");
    // A lone surrogate is the wide counterpart of an invalid byte and is dropped in the same way,
    // leaving "ab".
    EXPECT_EQ(convert(en_us, converter_base::to_lower, std::wstring(L"A\xD800" L"B")), L"ab");
}

// NFD splits U+00E9 into "e" and the combining accent U+0301, whose UTF-8 bytes are CC 81, and NFC
// joins them again. Only the two compatibility forms also take the ligature apart into "f" and
// "i".
TEST(WinapiConversion, NormalisesByTheFormInTheFlags) {
    struct Case {
        int form;
        char const* in;
        char const* out;
    };
    Case const cases[] = {
        {0, "\xC3\xA9", "e\xCC\x81"},              // NFD
        {1, "e\xCC\x81", "\xC3\xA9"},              // NFC
        {2, "\xEF\xAC\x81\xC3\xA9", "fie\xCC\x81"},  // NFKD: the fi ligature and e acute
        {3, "\xEF\xAC\x81" "e\xCC\x81", "fi\xC3\xA9"},  // NFKC
        {7, "e\xCC\x81", "\xC3\xA9"},              // any other form: NFC
        {-1, "e\xCC\x81", "\xC3\xA9"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(convert(de_de, converter_base::normalize, c.in, c.form), c.out);
        // The wide facet must agree with the narrow one, so the same row is converted to wide text
        // and run again.
        EXPECT_EQ(convert(de_de, converter_base::normalize, widen(c.in), c.form), widen(c.out));
    }
}

// Each step shifts the hash left by 4 bits and adds a byte; a nonzero top nibble is then folded
// into bits 4 to 7 and cleared. With eight FF bytes the sixth step reaches 0x10FFFFEF, which folds
// to 0xFFFFFF, the seventh 0x100000EF, which folds to 0xFF, and the eighth gives 0xFF0 + 0xFF =
// 0x10EF.
TEST(WinapiCollation, PjwHashOfKnownBytes) {
    struct Case {
        std::string bytes;
        std::uint32_t hash;
    };
    Case const cases[] = {
        {"", 0},
        {"abc", 0x6783},                          // (0x61 << 8) + (0x62 << 4) + 0x63
        {std::string(8, '\xFF'), 0x10ef},           // high nibbles fold back in
        {"quelm locale", 0x2be56d5},
    };
    for (auto const& c : cases)
        EXPECT_EQ(impl_win::pjw_hash(reinterpret_cast<unsigned char const*>(c.bytes.data()),
                                     c.bytes.size()),
                  c.hash)
            << c.bytes;
}

}  // namespace
