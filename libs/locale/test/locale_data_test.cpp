/*
 * Checks how a locale name is split into language, script, country, encoding and variant, how the
 * parts are printed back, and how create_info offers them through a facet. Tables of names go
 * through render, which flattens a parsed object into one line so that a row compares all parts at
 * once, also after a failed parse. A random test then ties parse and to_string together: what one
 * prints, the other must read back unchanged.
 */
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <quelm/locale/info.hpp>
#include <quelm/locale/util/encoding.hpp>
#include <quelm/locale/util/locale_data.hpp>

namespace {

using quelm::locale::util::locale_data;
using quelm::locale::util::normalize_encoding;

// One line per outcome: "ok|fail language/script/country/encoding/variant/utf8".
std::string render(std::string const& name) {
    // The parts are rendered even when parse fails, because it leaves what it had accepted before
    // the fault: "en_US." gives "fail en//US/US-ASCII//0". Parts that were not reached keep their
    // defaults, language C and encoding US-ASCII.
    locale_data d;
    bool const ok = d.parse(name);
    return std::string(ok ? "ok " : "fail ") + d.language() + "/" + d.script() + "/" +
           d.country() + "/" + d.encoding() + "/" + d.variant() + "/" + (d.is_utf8() ? "1" : "0");
}

TEST(LocaleData, ParsesNamesIntoTheirParts) {
    struct Case { char const* name; char const* want; };
    // The length and kind of a piece decide its role: four letters after the language are a script
    // ("en_ABCD" gives Abcd), but a country once a script is present ("en_Latn_ABCD"). Three
    // digits are a country, two or four are a fault. The variant runs from the first @ to the end,
    // so a later dot or @ belongs to it.
    const Case cases[] = {
        {"en_US.UTF-8", "ok en//US/UTF-8//1"},
        {"EN-latn-us.utf8@EURO", "ok en/Latn/US/UTF8/euro/1"},
        {"sr-Latn-RS@latin", "ok sr/Latn/RS/US-ASCII/latin/0"},
        {"de_DE.ISO-8859-15@euro", "ok de//DE/ISO-8859-15/euro/0"},
        {"POSIX", "ok C///US-ASCII//0"},
        {"c", "ok C///US-ASCII//0"},
        {"C.UTF-8", "ok C///UTF-8//1"},
        {"C_US", "fail C///US-ASCII//0"},
        {"c_US", "fail C///US-ASCII//0"},
        {"C@euro", "fail C///US-ASCII//0"},
        {"en_US_POSIX", "ok C///US-ASCII//0"},
        {"en_us_posix.utf-8", "ok C///UTF-8//1"},
        {"es_419", "ok es//419/US-ASCII//0"},
        {"en_12", "fail en///US-ASCII//0"},
        {"en_1234", "fail en///US-ASCII//0"},
        {"en_USA", "ok en//USA/US-ASCII//0"},
        {"en_ABCD", "ok en/Abcd//US-ASCII//0"},
        {"en_Latn_ABCD", "ok en/Latn/ABCD/US-ASCII//0"},
        {"en_US.", "fail en//US/US-ASCII//0"},
        {"en_US@", "fail en//US/US-ASCII//0"},
        {"de_DE.@euro", "fail de//DE/US-ASCII//0"},
        {"d3", "fail C///US-ASCII//0"},
        {"en_1US", "fail en///US-ASCII//0"},
        {"", "fail C///US-ASCII//0"},
        {"_US", "fail C///US-ASCII//0"},
        {"en_", "fail en///US-ASCII//0"},
        {"en.utf8@", "fail en///UTF8//1"},
        {"ja_JP.eucJP", "ok ja//JP/EUCJP//0"},
        {"en@a.b", "ok en///US-ASCII/a.b/0"},
        {"de_DE.utf8@Euro@x", "ok de//DE/UTF8/euro@x/1"},
    };
    for (auto const& c : cases) EXPECT_EQ(render(c.name), c.want) << "name \"" << c.name << '"';
}

TEST(LocaleData, RefusesVariantsThatWalkCatalogDirectories) {
    // The variant becomes part of a catalog directory name ("de_DE@euro").
    for (char const* name : {"de_DE@../../etc", "de@..", "de_DE@a/b", "de_DE@a\\b",
                             "de.UTF-8@x..y", "de@/"}) {
        locale_data d;
        EXPECT_FALSE(d.parse(name)) << name;
        // The variant must stay empty after the refusal too, since callers such as create_info go
        // on using the parts of a name that failed to parse.
        EXPECT_EQ(d.variant(), "") << name;
    }
    locale_data d;
    EXPECT_TRUE(d.parse("de@a.b-c_d"));  // a single dot is an ordinary character
}

TEST(LocaleData, PrintsTheCanonicalName) {
    struct Case { char const* name; char const* want; };
    const Case cases[] = {
        {"en_US.UTF-8", "en_US.UTF-8"},
        {"EN-latn-us.utf8@EURO", "en_Latn_US.UTF8@euro"},
        {"de.us-ascii", "de"},
        {"de.US_ASCII", "de"},
        {"posix", "C"},
        {"C.utf8", "C.UTF8"},
        {"en_US_POSIX", "C"},
        {"es_419@x", "es_419@x"},
    };
    // US-ASCII is the default and is left out in any spelling, so "de.US_ASCII" prints as "de".
    // Other encodings keep their punctuation and are only upper-cased: utf8 becomes UTF8, not
    // UTF-8.
    for (auto const& c : cases) EXPECT_EQ(locale_data(c.name).to_string(), c.want) << c.name;
    EXPECT_EQ(locale_data().to_string(), "C");
}

TEST(LocaleData, ReadsBackWhatItPrints) {
    // Random names over the grammar's own alphabet; each one that parses must
    // print to a name that parses to the same parts.
    static char const alphabet[] = "aeCcPOSIXnUs_-.@819uUtTf8Lla";
    // The fixed seed repeats the same names on each run with one standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(20);
    std::uniform_int_distribution<int> length(1, 16);
    // Both bounds are inclusive and sizeof counts the closing NUL: 28 characters give sizeof 29,
    // so the last index is 27.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    int parsed = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string name;
        for (int n = length(rng); n > 0; --n) name += alphabet[pick(rng)];
        locale_data d;
        if (!d.parse(name)) continue;
        ++parsed;
        locale_data again;
        ASSERT_TRUE(again.parse(d.to_string())) << name << " -> " << d.to_string();
        // Printing must settle after one round: the printed name and the name printed from its
        // parse have to render alike.
        ASSERT_EQ(render(d.to_string()), render(again.to_string())) << name;
        ASSERT_EQ(again.language(), d.language()) << name;
        ASSERT_EQ(again.script(), d.script()) << name;
        ASSERT_EQ(again.country(), d.country()) << name;
        ASSERT_EQ(again.variant(), d.variant()) << name;
        // An encoding such as US_ASCII is dropped when printed, so it comes back in the default
        // spelling; any other one must return exactly as it was stored.
        ASSERT_EQ(again.encoding(),
                  normalize_encoding(d.encoding()) == "usascii" ? "US-ASCII" : d.encoding())
            << name;
    }
    EXPECT_GT(parsed, 1000);  // the alphabet reaches the grammar, not only its faults
}

TEST(LocaleData, ConstructorThrowsOnMalformedNames) {
    try {
        locale_data d("en_1US");
        FAIL() << "no exception";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "Failed to parse locale name: en_1US");
    }
    EXPECT_EQ(locale_data("fr_CA").country(), "CA");
}

TEST(LocaleData, EncodingSetterUpperCasesOnRequest) {
    locale_data d;
    // With false the spelling is kept, yet UTF-8 is still recognised in lower case; the
    // one-argument call below upper-cases.
    d.encoding("utf-8", false);
    EXPECT_EQ(d.encoding(), "utf-8");
    EXPECT_TRUE(d.is_utf8());
    d.encoding("latin1");
    EXPECT_EQ(d.encoding(), "LATIN1");
    EXPECT_FALSE(d.is_utf8());
}

TEST(NormalizeEncoding, KeepsLowerCasedLettersAndDigits) {
    struct Case { char const* in; char const* want; };
    const Case cases[] = {
        {"UTF-8", "utf8"}, {"utf8", "utf8"}, {"Utf_8", "utf8"}, {"ISO-8859-15", "iso885915"},
        {"", ""}, {"--", ""}, {"\xC3\xA9x", "x"}, {"US-ASCII", "usascii"},
    };
    for (auto const& c : cases) EXPECT_EQ(normalize_encoding(c.in), c.want) << c.in;
}

TEST(CreateInfo, ReportsTheNameParts) {
    std::locale const loc = quelm::locale::util::create_info(std::locale::classic(), "de_DE@euro");
    ASSERT_TRUE(std::has_facet<quelm::locale::info>(loc));
    auto const& i = std::use_facet<quelm::locale::info>(loc);
    struct Case { int kind; char const* want; };
    // Kinds 0 to 4 are language, country, variant, encoding and the name as it was given; a kind
    // outside them, negative ones included, yields an empty string.
    const Case cases[] = {{0, "de"}, {1, "DE"}, {2, "euro"}, {3, "US-ASCII"}, {4, "de_DE@euro"},
                          {5, ""}, {7, ""}, {-1, ""}};
    for (auto const& c : cases) EXPECT_EQ(i.string_property(c.kind), c.want) << c.kind;
    EXPECT_EQ(i.integer_property(0), 0);
    EXPECT_EQ(i.integer_property(1), 0);
    EXPECT_FALSE(std::has_facet<quelm::locale::info>(std::locale::classic()));
}

TEST(CreateInfo, KeepsWhatAMalformedNameGave) {
    // The empty variant after @ makes the parse fail, but create_info does not throw as the
    // locale_data constructor does: it keeps the parts read so far and the name verbatim.
    std::locale const loc = quelm::locale::util::create_info(std::locale(), "en_US.UTF-8@");
    auto const& i = std::use_facet<quelm::locale::info>(loc);
    EXPECT_EQ(i.language(), "en");
    EXPECT_EQ(i.country(), "US");
    EXPECT_TRUE(i.utf8());
    EXPECT_EQ(i.variant(), "");
    EXPECT_EQ(i.name(), "en_US.UTF-8@");
}

}  // namespace
