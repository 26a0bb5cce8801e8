// The std backend over named locales of the test's own, built by localedef
// and found through LOCPATH: resolution, collation, case mapping, codecvt
// and the number, money and time facets.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/conversion.hpp>
#include <quelm/locale/generator.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/util/encoding.hpp>
#include <quelm/locale/util/number_parse.hpp>

#include "backend_factories.hpp"
#include "std/std_backend.hpp"

// glibc's newlocale() keeps a copy of the LOCPATH search list each time it
// loads a locale under LOCPATH and never frees it; that is the runtime's own
// and only shows because these tests use LOCPATH.
extern "C" char const* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using namespace quelm::locale;
using impl_std::std_utf8_mode;

// Before any named locale is made: glibc then looks only here.
int const locpath_set = ::setenv("LOCPATH", QUELM_STD_LOCALES, 1);

// A registry that knows the Windows names of a few locales; a name with a
// variant has no locale identifier.
impl_std::windows_locale_names registry(std::string const& name) {
    // Only language and country form the key, so "de_DE.windows-1252" and "de_DE.1252" find the
    // same entry whatever their encoding. The variant is checked first, which makes a name such as
    // "xx_YY.UTF-8@variant" come back empty before the table is tried.
    util::locale_data d;
    d.parse(name);
    if (!d.variant().empty()) return {};
    std::string const key = d.language() + "_" + d.country();
    if (key == "de_DE") return {"German_Germany", "1252"};
    if (key == "en_US") return {"English_United States", "1252"};
    if (key == "he_IL") return {"Hebrew_Israel", "1255"};
    if (key == "fr_FR") return {"French_France", "1252"};
    if (key == "sv_SE") return {"Swedish_Sweden", "1252"};
    return {};
}

// Answers every name with empty fields, so a lookup that uses it has to manage without Windows
// names.
impl_std::windows_locale_names no_registry(std::string const&) { return {}; }

// One name to resolve, whether the registry above is offered, and the runtime locale and mode
// expected. Mode runtime takes the narrow facets of a UTF-8 locale directly, wide produces narrow
// UTF-8 text from the wide facets, and none stays in the locale's own encoding.
struct resolution_row {
    char const* name;
    bool with_registry;
    char const* runtime_name;
    std_utf8_mode mode;
};

TEST(StdResolution, EveryBranchLandsOnTheNameAndModeItGives) {
    // setenv() returns 0 on success. Without LOCPATH the rows below would depend on the locales
    // installed on the machine.
    ASSERT_EQ(locpath_set, 0);
    // The rows show the order of preference. "sv_SE.UTF-8" lands on sv_SE although the registry
    // offers Swedish_Sweden, so the plain name wins over the Windows one. "he_IL.UTF-8" uses
    // Hebrew_Israel with the registry and C.UTF-8 without it. A registry entry alone is not
    // enough: fr_FR in ISO8859-1 has one and still ends at C.
    resolution_row const rows[] = {
        // UTF-8 names
        {"de_DE.UTF-8", true, "de_DE.UTF-8", std_utf8_mode::runtime},
        {"de_DE.utf8", true, "de_DE.utf8", std_utf8_mode::runtime},
        {"sv_SE.UTF-8", true, "sv_SE", std_utf8_mode::wide},
        {"he_IL.UTF-8", true, "Hebrew_Israel", std_utf8_mode::wide},
        {"he_IL.UTF-8", false, "C.UTF-8", std_utf8_mode::wide},
        {"xx_YY.UTF-8", true, "C.UTF-8", std_utf8_mode::wide},
        {"xx_YY.UTF-8@variant", true, "C.UTF-8", std_utf8_mode::wide},
        // Names in another encoding
        {"de_DE.ISO-8859-1", true, "de_DE.ISO-8859-1", std_utf8_mode::none},
        {"de_DE.windows-1252", true, "German_Germany", std_utf8_mode::none},
        {"de_DE.1252", true, "German_Germany", std_utf8_mode::none},
        {"en_US.ISO8859-1", true, "English_United States", std_utf8_mode::none},
        {"he_IL.ISO8859-8", true, "Hebrew_Israel", std_utf8_mode::none},
        {"de_DE.ISO8859-2", true, "C", std_utf8_mode::none},
        {"fr_FR.ISO8859-1", true, "C", std_utf8_mode::none},
        {"de_DE.windows-1252", false, "C", std_utf8_mode::none},
        {"en_US.ISO8859-1", false, "C", std_utf8_mode::none},
        {"C", true, "C", std_utf8_mode::none},
        {"not a locale", true, "C", std_utf8_mode::none},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.with_registry ? " (registry)" : ""));
        auto const r = impl_std::resolve_std_locale(
            row.name, false, row.with_registry ? registry : no_registry);
        // The requested name is kept even after a fallback: "xx_YY.UTF-8" stays the resolved name
        // while the runtime locale is C.UTF-8.
        EXPECT_EQ(r.resolved_name, row.name);
        EXPECT_EQ(r.runtime_name, row.runtime_name);
        EXPECT_EQ(r.mode, row.mode);
    }
}

TEST(StdResolution, ComparesEncodingsByTheirNormalisedNames) {
    // Case and hyphens do not count, so both spellings reduce to the same text. A prefix does
    // count, which is why "windows-1252" and "1252" differ.
    EXPECT_TRUE(impl_std::same_encoding("ISO-8859-1", "iso88591"));
    EXPECT_TRUE(impl_std::same_encoding("1252", "1252"));
    EXPECT_FALSE(impl_std::same_encoding("windows-1252", "1252"));
    EXPECT_TRUE(impl_std::std_locale_accepts("C"));
    EXPECT_FALSE(impl_std::std_locale_accepts("xx_YY.UTF-8"));
}

// std::use_facet throws std::bad_cast if the locale has no info facet, so the locale must come
// from an install that included the information category.
std::string info_name(std::locale const& l) { return std::use_facet<info>(l).name(); }

TEST(StdBackend, OptionsDecideTheResolvedName) {
    auto b = impl_std::new_std_backend();
    std::locale const base = std::locale::classic();
    // Installs afresh on each call, so the name reflects the options that b holds at that moment.
    auto name_of = [&] { return info_name(b->install(base, category_t::information, char_facet_t::none)); };

    EXPECT_EQ(name_of(), util::get_system_locale(true));
    // Only the exact lower-case "true" switches the option on; "TRUE" and "1" count as off. The
    // flag is inverted on its way to get_system_locale(), whose argument asks for UTF-8.
    struct { char const* value; bool ansi; } const flags[] = {
        {"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {"false", false}};
    for (auto const& f : flags) {
        SCOPED_TRACE(f.value);
        b->set_option("use_ansi_encoding", f.value);
        EXPECT_EQ(name_of(), util::get_system_locale(!f.ansi));
    }
    // The option is switched on first so that clear_options() has something to undo; the expected
    // name is the UTF-8 default again.
    b->set_option("use_ansi_encoding", "true");
    b->clear_options();
    EXPECT_EQ(name_of(), util::get_system_locale(true));

    // An explicit locale takes the place of the system one, and an option with an unknown name
    // changes nothing.
    b->set_option("locale", "sv_SE.UTF-8");
    b->set_option("unknown", "ignored");
    EXPECT_EQ(name_of(), "sv_SE.UTF-8");
    // clone() hands over a raw pointer, which the unique_ptr takes. The copy carries the options
    // as they were at that point, so moving b on to de_DE must leave the copy at sv_SE.
    std::unique_ptr<localization_backend> copy(b->clone());
    b->set_option("locale", "de_DE.UTF-8");
    EXPECT_EQ(info_name(copy->install(base, category_t::information, char_facet_t::none)),
              "sv_SE.UTF-8");
    EXPECT_EQ(name_of(), "de_DE.UTF-8");
}

TEST(StdBackend, CategoriesWithoutFacetsGiveTheBase) {
    auto b = impl_std::new_std_backend();
    b->set_option("locale", "de_DE.UTF-8");
    std::locale const base = std::locale::classic();
    // install() serves one category at a time, so two categories joined by | match nothing and the
    // base comes back, just as for a category this backend has no facets for.
    for (category_t c : {category_t::boundary, category_t::collation | category_t::formatting,
                         category_t(0x80)}) {
        std::locale const l = b->install(base, c, char_facet_t::narrow);
        EXPECT_TRUE(l == base);
        EXPECT_FALSE(std::has_facet<converter<char>>(l));
    }
    // A locale made by adding a facet has no name and equals only its own copies, so inequality
    // with the base shows that something was installed. The calendar category gets its facet even
    // with the character type none.
    std::locale const cal = b->install(base, category_t::calendar, char_facet_t::none);
    EXPECT_FALSE(cal == base);
    EXPECT_TRUE(std::has_facet<converter<char>>(
        b->install(base, category_t::conversion, char_facet_t::narrow)));
}

// Uses a new backend each time, so no option carries over between calls. Only the one category is
// laid over the classic locale; a facet outside it is still the classic one, or absent if the
// library defines it.
std::locale generate(std::string const& name, category_t category,
                     char_facet_t type = char_facet_t::narrow) {
    auto b = impl_std::new_std_backend();
    b->set_option("locale", name);
    return b->install(std::locale::classic(), category, type);
}

TEST(StdCollation, SwedishOrderOverTheWideFacet) {
    std::locale const sv = generate("sv_SE.UTF-8", category_t::collation);
    std::vector<std::string> words = {"\xc3\xb6", "z", "\xc3\xa5", "a", "\xc3\xa4"};
    // std::locale is itself a comparison object that calls its collate<char> facet. Plain byte
    // order would put \xc3\xa4 before \xc3\xa5, so the expected order can only come from the
    // Swedish rules.
    std::sort(words.begin(), words.end(), sv);
    EXPECT_EQ(words, (std::vector<std::string>{"a", "z", "\xc3\xa5", "\xc3\xa4", "\xc3\xb6"}));

    auto const& c = std::use_facet<std::collate<char>>(sv);
    // The literal is split so that the b is not read as part of the hex escape. The byte 0xff
    // cannot occur in UTF-8; the broken text must weigh the same as "ab", both when compared and
    // when turned into a key.
    std::string const ab = "ab", broken = "a\xff" "b";
    EXPECT_EQ(c.compare(broken.data(), broken.data() + broken.size(), ab.data(),
                        ab.data() + ab.size()), 0);
    EXPECT_EQ(c.transform(broken.data(), broken.data() + broken.size()),
              c.transform(ab.data(), ab.data() + ab.size()));
}

// Reduces a comparison result to -1, 0 or 1, since std::string::compare() promises only a sign and
// its magnitude may differ from that of the facet.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(StdCollation, KeysOrderAsComparisonsDo) {
    std::vector<std::string> const pieces = {"a", "A", "z", "\xc3\xa5", "\xc3\xa4", "\xc3\xb6",
                                             "\xc3\xa9", "e", " ", "-", "1", "\xc3\x9f"};
    // The fixed seed makes every run use the same strings, so a failing pair can be reproduced.
    std::mt19937 rng(25);
    for (char const* name : {"sv_SE.UTF-8", "de_DE.UTF-8", "de_DE"}) {
        SCOPED_TRACE(name);
        std::locale const l = generate(name, category_t::collation);
        auto const& c = std::use_facet<std::collate<char>>(l);
        bool const wide = impl_std::resolve_std_locale(name, false).mode == std_utf8_mode::wide;
        for (int i = 0; i < 300; ++i) {
            std::string a, b;
            // Each string is built from 0 to 4 pieces, which lets empty strings take part. Whole
            // pieces are joined, so a multi-byte character is never cut in half.
            for (int n = rng() % 5; n > 0; --n) a += pieces[rng() % pieces.size()];
            for (int n = rng() % 5; n > 0; --n) b += pieces[rng() % pieces.size()];
            int const cmp = c.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
            std::string const ka = c.transform(a.data(), a.data() + a.size());
            std::string const kb = c.transform(b.data(), b.data() + b.size());
            // Sorting by stored keys must give the same order as comparing the texts, including
            // equality: where compare() returns 0, the two keys must be identical.
            ASSERT_EQ(sign(ka.compare(kb)), sign(cmp)) << a << " / " << b;
            if (wide) {
                // In wide mode a key consists of whole groups of four bytes, the width of wchar_t
                // under glibc. An empty key passes too.
                ASSERT_EQ(ka.size() % 4, 0u);
            }
        }
    }
}

// A collate<char> whose comparison and keys are made up.
class fake_collate : public std::collate<char> {
public:
    // A reference count of 0 given to the base class leaves ownership to std::locale, which
    // deletes the facet along with the last locale that holds it. This is why the tests can pass a
    // bare new.
    fake_collate(int compare, bool keys_agree)
        : std::collate<char>(std::size_t(0)), compare_(compare), agree_(keys_agree) {}

protected:
    // With compare_ at 0 all texts count as equal. Otherwise the first bytes alone decide, so
    // neither range may be empty.
    int do_compare(char const* b1, char const*, char const* b2, char const*) const override {
        return compare_ ? (*b1 < *b2 ? -1 : 1) : 0;
    }
    std::string do_transform(char const* b, char const* e) const override {
        std::string k(b, e);
        // Mirrors the first byte so that keys contradict the comparison: 'a' becomes 25 and 'b'
        // becomes 24, which sorts "b" first although do_compare() puts "a" first.
        if (!agree_) k[0] = char('z' - k[0]);
        return k;
    }

private:
    int compare_;
    bool agree_;
};

TEST(StdCollation, NarrowCollationCheck) {
    std::locale const c = std::locale::classic();
    EXPECT_TRUE(impl_std::narrow_collation_ok(generate("de_DE.UTF-8", category_t::collation)));
    // The check needs two things at once: a comparison that tells texts apart, and keys that order
    // the same way. Each of the two fakes below breaks exactly one of them.
    EXPECT_TRUE(impl_std::narrow_collation_ok(std::locale(c, new fake_collate(1, true))));
    EXPECT_FALSE(impl_std::narrow_collation_ok(std::locale(c, new fake_collate(0, true))));
    EXPECT_FALSE(impl_std::narrow_collation_ok(std::locale(c, new fake_collate(1, false))));
}

struct case_row {
    char const* locale;
    converter_base::conversion_type how;
    std::string in;
    std::string out;
};

TEST(StdConversion, NarrowCaseMapping) {
    // Mapping goes character by character, so \xc3\x9f has no single upper-case partner and stays,
    // instead of growing to SS. The four-byte row covers a code point beyond U+FFFF. Invalid input
    // depends on the operation: to_upper drops the byte 0xff, while to_title and normalize return
    // the text unchanged.
    case_row const rows[] = {
        // Latin-1 locale, byte by byte
        {"de_DE", converter_base::to_upper, "a\xe4\xf6z", "A\xc4\xd6Z"},
        {"de_DE", converter_base::to_lower, "A\xc4\xd6Z", "a\xe4\xf6z"},
        {"de_DE", converter_base::fold_case, "\xc4", "\xe4"},
        {"de_DE", converter_base::to_title, "abc", "abc"},
        // UTF-8, per code point, through the wide ctype
        {"de_DE.UTF-8", converter_base::to_upper, "stra\xc3\x9f" "e \xc3\xa4", "STRA\xc3\x9f" "E \xc3\x84"},
        {"de_DE.UTF-8", converter_base::to_upper, "\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},
        {"sv_SE.UTF-8", converter_base::to_lower, "\xc3\x85Z", "\xc3\xa5z"},
        {"de_DE.UTF-8", converter_base::to_upper, "a\xff" "b", "AB"},
        {"de_DE.UTF-8", converter_base::to_title, "a\xff" "b", "a\xff" "b"},
        {"de_DE.UTF-8", converter_base::normalize, "a\xff" "b", "a\xff" "b"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.in);
        std::locale const l = generate(row.locale, category_t::conversion);
        auto const& cv = std::use_facet<converter<char>>(l);
        EXPECT_EQ(cv.convert(row.how, row.in.data(), row.in.data() + row.in.size()), row.out);
    }
    std::locale const w = generate("de_DE.UTF-8", category_t::conversion, char_facet_t::wide);
    std::wstring const in = L"stra\u00dfe \u00e4";
    EXPECT_EQ(std::use_facet<converter<wchar_t>>(w).convert(converter_base::to_upper, in.data(),
                                                            in.data() + in.size()),
              L"STRA\u00dfE \u00c4");
}

TEST(StdCodepage, NarrowTextDecodesInTheLocaleEncoding) {
    // One byte in Latin-1 and two bytes in UTF-8 must both decode to the same wide character. The
    // sv_SE.UTF-8 row matters most: its runtime locale is the Latin-1 sv_SE, whose own codecvt
    // would read \xc3\xa4 as two characters.
    struct { char const* locale; std::string bytes; } const rows[] = {
        {"de_DE", "\xe4"}, {"de_DE.UTF-8", "\xc3\xa4"}, {"sv_SE.UTF-8", "\xc3\xa4"}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.locale);
        std::locale const l = generate(row.locale, category_t::codepage, char_facet_t::wide);
        auto const& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(l);
        // A zeroed mbstate_t is the initial conversion state; in() requires a valid state to start
        // from.
        std::mbstate_t st{};
        wchar_t out[4];
        char const* from_next;
        wchar_t* to_next;
        ASSERT_EQ(cvt.in(st, row.bytes.data(), row.bytes.data() + row.bytes.size(), from_next,
                         out, out + 4, to_next), std::codecvt_base::ok);
        // The result ok alone would not show how much was written, so the count is checked as well
        // before out[0] is read.
        ASSERT_EQ(to_next - out, 1);
        EXPECT_EQ(out[0], L'\u00e4');
    }
}

struct separator_row {
    wchar_t decimal_point, thousands_sep;
    char narrow_sep, narrow_point;
    std::string grouping;
};

TEST(StdFormatting, SeparatorRule) {
    // Each row gives the wide separators and the expected narrow ones, with groups of three ("\3")
    // as input. A no-break space turns into a plain space and keeps the grouping. If either wide
    // separator has no narrow form, grouping becomes empty, so the comma then reported as
    // thousands separator is not printed. That holds for the last row too, where the thousands
    // separator is an ordinary comma but the decimal point is not narrow.
    separator_row const rows[] = {
        {L',', L'.', '.', ',', "\3"},
        {L',', L'\u00a0', ' ', ',', "\3"},
        {L',', L'\u202f', ',', ',', ""},
        {L'.', L'\0', ',', '.', ""},
        {L'\u066b', L'\u066c', ',', '.', ""},
        {L'\u066b', L',', ',', '.', ""},
    };
    for (auto const& row : rows) {
        auto const s = impl_std::narrow_separator_rule(row.decimal_point, row.thousands_sep, "\3");
        EXPECT_EQ(s.thousands_sep, row.narrow_sep);
        EXPECT_EQ(s.decimal_point, row.narrow_point);
        EXPECT_EQ(s.grouping, row.grouping);
    }
}

std::string format_number(std::locale const& l, double v) {
    std::ostringstream os;
    os.imbue(l);
    // The number style belongs to the stream and not to the locale, so it has to be set on each
    // new stream.
    ios_info::get(os).display_flags(flags::number);
    os << v;
    return os.str();
}

TEST(StdBackend, ServesTheGeneratorThroughTheManager) {
    // select() is applied to the test's own manager object, which is then handed to the generator.
    // The checks that follow draw on conversion, formatting, information and collation facets of a
    // single generated locale.
    auto m = localization_backend_manager::global();
    m.select("std");
    generator gen(m);
    std::locale const l = gen.generate("de_DE.UTF-8");
    std::string const text = "stra\xc3\x9f" "e \xc3\xa4";
    EXPECT_EQ(std::use_facet<converter<char>>(l).convert(converter_base::to_upper, text.data(),
                                                         text.data() + text.size()),
              "STRA\xc3\x9f" "E \xc3\x84");
    EXPECT_EQ(format_number(l, 1234.5), "1.234,5");
    EXPECT_EQ(info_name(l), "de_DE.UTF-8");
    // Byte order would put 0xc3 after 'b', so this holds only if the German collation is in use.
    EXPECT_TRUE(l(std::string("\xc3\xa4"), std::string("b")));
}

TEST(StdFormatting, UtfPunctuationFromTheWideFacets) {
    std::locale const de = generate("de_DE.UTF-8", category_t::formatting);
    EXPECT_EQ(format_number(de, 1234.5), "1.234,5");
    EXPECT_EQ((std::use_facet<std::moneypunct<char, false>>(de).curr_symbol()), "\xe2\x82\xac");
    // The international form is the three-letter currency code followed by its separator, hence
    // the trailing space.
    EXPECT_EQ((std::use_facet<std::moneypunct<char, true>>(de).curr_symbol()), "EUR ");

    // The wide separator of fr_FR is U+202F: no narrow character for it.
    std::locale const fr = generate("fr_FR.UTF-8", category_t::formatting);
    // Checks the locale data itself first. If the runtime's fr_FR used another separator, the
    // failure would show here and explain those below.
    EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(std::locale("fr_FR.UTF-8")).thousands_sep(),
              L'\u202f');
    auto const& np = std::use_facet<std::numpunct<char>>(fr);
    EXPECT_EQ(np.thousands_sep(), ',');
    EXPECT_EQ(np.decimal_point(), ',');
    EXPECT_EQ(np.grouping(), "");
    // Decimal point and thousands separator are both a comma here. The empty grouping keeps the
    // output unambiguous: 1234.5 has one comma, not two.
    EXPECT_EQ(format_number(fr, 1234.5), "1234,5");

    std::locale const parse = generate("de_DE.UTF-8", category_t::parsing);
    // The reverse of the formatting check: the dot is taken as a group separator and the comma as
    // the decimal point.
    std::istringstream in("1.234,5");
    in.imbue(parse);
    ios_info::get(in).display_flags(flags::number);
    double v = 0;
    in >> v;
    EXPECT_EQ(v, 1234.5);
}

TEST(StdFormatting, LegacyLocalesUseTheCoreNumberFacets) {
    for (category_t c : {category_t::formatting, category_t::parsing}) {
        std::locale const l = generate("de_DE", c);
        // A dynamic_cast on a pointer gives null on a mismatch, so this shows that the installed
        // num_get is the library's own parser and not the runtime's. It must be there for the
        // formatting category as well as for parsing.
        EXPECT_NE(dynamic_cast<util::base_num_parse<char> const*>(&std::use_facet<std::num_get<char>>(l)),
                  nullptr);
        EXPECT_EQ(std::use_facet<std::numpunct<char>>(l).decimal_point(), ',');
    }
    EXPECT_EQ(format_number(generate("de_DE", category_t::formatting), 1234.5), "1.234,5");
    std::wostringstream ws;
    ws.imbue(generate("de_DE.UTF-8", category_t::formatting, char_facet_t::wide));
    ios_info::get(ws).display_flags(flags::number);
    ws << 1234.5;
    EXPECT_EQ(ws.str(), L"1.234,5");
}

// Takes two locales on purpose: facets supplies the time_put, while stream is only imbued. A test
// can thus tell which of the two decides the text.
std::string put_time(std::locale const& facets, std::locale const& stream, char format) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0. The facet reads the fields as they are and does
    // not work out the weekday, so tm_wday has to agree with the date by hand.
    t.tm_year = 126;
    t.tm_mon = 2;   // March
    t.tm_mday = 7;  // a Saturday
    t.tm_wday = 6;
    std::ostringstream os;
    os.imbue(stream);
    std::use_facet<std::time_put<char>>(facets).put(std::ostreambuf_iterator<char>(os), os, ' ',
                                                      &t, format);
    return os.str();
}

TEST(StdFormatting, TimeTextComesFromTheNamedLocale) {
    std::locale const c = std::locale::classic();
    // Mode runtime: the narrow facet of the UTF-8 locale.
    std::locale const de = generate("de_DE.UTF-8", category_t::formatting);
    EXPECT_EQ(put_time(de, c, 'B'), "M\xc3\xa4rz");
    // The stream's own locale does not take part.
    EXPECT_EQ(put_time(de, std::locale("en_US.UTF-8"), 'B'), "M\xc3\xa4rz");
    // Mode wide over a Latin-1 locale: the wide text, in UTF-8.
    std::locale const sv = generate("sv_SE.UTF-8", category_t::formatting);
    EXPECT_EQ(put_time(sv, c, 'A'), "l\xc3\xb6rdag");
    // Mode none: the locale's own encoding.
    EXPECT_EQ(put_time(generate("sv_SE", category_t::formatting), c, 'A'), "l\xf6rdag");
}

TEST(StdFormatting, FacetsServeManyThreadsAtOnce) {
    std::locale const fmt[] = {generate("de_DE.UTF-8", category_t::formatting),
                               generate("sv_SE.UTF-8", category_t::formatting),
                               generate("de_DE", category_t::formatting)};
    std::locale const col = generate("sv_SE.UTF-8", category_t::collation);
    std::locale const c = std::locale::classic();
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the vector is not reallocated while in use. Each thread
    // adds only to its own element and needs no lock; the locales are the objects that are really
    // shared.
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                faults[t] += put_time(fmt[0], c, 'B') != "M\xc3\xa4rz";
                faults[t] += put_time(fmt[1], c, 'A') != "l\xc3\xb6rdag";
                faults[t] += put_time(fmt[2], c, 'B') != "M\xe4rz";
                // Index 1 is the Swedish locale, whose separators are not those of "1.234,5". Its
                // text is left unchecked, but the formatting still runs alongside the other
                // threads.
                faults[t] += format_number(fmt[i % 3], 1234.5) != "1.234,5" && i % 3 != 1;
                faults[t] += !col(std::string("z"), std::string("\xc3\xa5"));
            }
        });
    // All threads must have finished before the counters are read.
    for (auto& th : threads) th.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
}

// A wide time_put that writes the fill it is given, as a number.
class fill_time_put : public std::time_put<wchar_t> {
protected:
    iter_type do_put(iter_type out, std::ios_base&, wchar_t fill, std::tm const*, char,
                     char) const override {
        // Going through an unsigned type makes a sign-extended fill obvious: 0xE9 has to print as
        // 233, while a negative value would turn into a huge number.
        for (wchar_t ch : std::to_wstring(static_cast<unsigned long>(fill))) *out++ = ch;
        return out;
    }
};

TEST(StdFormatting, WideTimeFacetReceivesTheFillAsACharacter) {
    std::locale const named(std::locale::classic(), new fill_time_put);
    std::locale const l(std::locale::classic(), impl_std::new_utf8_time_put_from_wide(named));
    std::tm t{};
    // Where char is signed, 0x80 and 0xE9 become negative in the cast below, and 0x20 is the plain
    // ASCII case. The narrow facet must pass them on as 128, 233 and 32.
    for (unsigned char fill : {0x20, 0x80, 0xE9}) {
        std::ostringstream os;
        std::use_facet<std::time_put<char>>(l).put(std::ostreambuf_iterator<char>(os), os,
                                                   static_cast<char>(fill), &t, 'A');
        EXPECT_EQ(os.str(), std::to_string(fill));
    }
}

}  // namespace
