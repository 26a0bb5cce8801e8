// The winapi backend: its options, the LCID it resolves, what each category
// installs, a generated locale end to end, and the Windows names the std
// backend finds through the same table.

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/conversion.hpp>
#include <quelm/locale/date_time_facet.hpp>
#include <quelm/locale/generator.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/manipulators.hpp>
#include <quelm/locale/util/encoding.hpp>
#include <quelm/win32/nls.hpp>

#include "backend_factories.hpp"
#include "std/std_backend.hpp"
#include "win/lcid_table.hpp"

namespace {

using namespace quelm::locale;
namespace win32 = quelm::win32;

// Case and the choice between "_" and "-" do not matter, and the text after the dot is not used to
// pick the LCID: "EN_us.utf8" and "en-US.ISO8859-1" both give 0x0409. Zero means that no row
// matched. The empty name is a case of its own, since it gives 1024 and not 0.
TEST(LocaleToLcid, NamesMapByLanguageAndCountryAlone) {
    struct Case {
        char const* name;
        std::uint32_t lcid;
    };
    Case const cases[] = {
        {"", 1024},
        {"en_US", 0x0409},
        {"en_US.UTF-8", 0x0409},
        {"EN_us.utf8", 0x0409},
        {"en-US.ISO8859-1", 0x0409},
        {"de_DE.UTF-8", 0x0407},
        {"fr_FR", 0x040C},
        {"en_US@euro", 0},  // no key has a variant
        {"en_US.UTF-8@euro", 0},
        {"C", 0},
        {"POSIX", 0},
        {"C.UTF-8", 0},
        {"xx_YY", 0},
        {"en_US..", 0x0409},  // malformed after the country: the parts read count
    };
    for (auto const& c : cases) EXPECT_EQ(impl_win::locale_to_lcid(c.name), c.lcid) << c.name;
}

// Two rows of the registry can share a language and country, so a name alone may fit several
// LCIDs. The test works out the smallest by brute force and expects the lookup to agree, whatever
// the order of the rows.
TEST(LocaleToLcid, EveryInstalledLocaleIsReachedByItsSmallestLcid) {
    std::size_t rows = 0;
    for (auto const& entry : win32::locale_registry()) {
        std::string key = entry.iso639;
        // A row may have an empty country; its key is then the bare language, with no trailing
        // underscore.
        if (*entry.iso3166) key += std::string("_") + entry.iso3166;
        std::uint32_t smallest = entry.lcid;
        // A full second scan for each row, starting from the row's own LCID, so a key held by one
        // row simply yields that row.
        for (auto const& other : win32::locale_registry())
            if (std::string(other.iso639) == entry.iso639 &&
                std::string(other.iso3166) == entry.iso3166 && other.lcid < smallest)
                smallest = other.lcid;
        EXPECT_EQ(impl_win::locale_to_lcid(key + ".UTF-8"), smallest) << key;
        ++rows;
    }
    // Without this floor an empty or nearly empty registry would pass, because the loop above
    // would have little or nothing to check.
    EXPECT_GT(rows, 50u);
    // Serbian has a Latin and a Cyrillic locale for Serbia.
    std::uint32_t const serbian = impl_win::locale_to_lcid("sr_RS");
    EXPECT_NE(serbian, 0u);
    // The result must be no greater than the LCID of any row for Serbia, which pins the choice
    // without naming the number.
    for (auto const& entry : win32::locale_registry()) {
        if (std::string(entry.iso639) == "sr" && std::string(entry.iso3166) == "RS") {
            EXPECT_LE(serbian, entry.lcid);
        }
    }
}

// An empty name leaves the "locale" option unset, which is not the same as setting it to an empty
// string.
std::unique_ptr<localization_backend> backend(std::string const& name) {
    auto b = impl_win::new_winapi_backend();
    if (!name.empty()) b->set_option("locale", name);
    return b;
}

std::string info_name(std::locale const& l) { return std::use_facet<info>(l).name(); }

TEST(WinapiBackend, OptionsDecideTheNameAndAnsiEncodingIsIgnored) {
    std::locale const base = std::locale::classic();
    auto b = impl_win::new_winapi_backend();
    // The lambda holds b by reference and installs afresh at each call, so it reports the options
    // as they stand at that moment, not those of an earlier install.
    auto name_of = [&] {
        return info_name(b->install(base, category_t::information, char_facet_t::none));
    };
    // No option has been set yet, so the name must be the one the system lookup gives when passed
    // true. The same call is repeated after use_ansi_encoding is set, to show that the option
    // changes nothing.
    EXPECT_EQ(name_of(), util::get_system_locale(true));
    b->set_option("use_ansi_encoding", "true");
    EXPECT_EQ(name_of(), util::get_system_locale(true));

    b->set_option("locale", "de_DE.UTF-8");
    // Neither a message path nor an option name the backend does not know may disturb the locale
    // name chosen just before.
    b->set_option("message_path", "/nowhere");
    b->set_option("unknown", "x");
    EXPECT_EQ(name_of(), "de_DE.UTF-8");
    // The clone is taken while the name is German and read only after the original has moved to
    // French. Options shared between the two would show up as "fr_FR.UTF-8" in the copy.
    std::unique_ptr<localization_backend> copy(b->clone());
    b->set_option("locale", "fr_FR.UTF-8");
    EXPECT_EQ(name_of(), "fr_FR.UTF-8");
    EXPECT_EQ(info_name(copy->install(base, category_t::information, char_facet_t::none)),
              "de_DE.UTF-8");
    // Clearing must also forget the explicit name, so the backend falls back to the system locale
    // again.
    b->clear_options();
    EXPECT_EQ(name_of(), util::get_system_locale(true));
}

// Formats one value through the narrow facets the backend puts over the classic locale. With
// 1234.5 the text shows both marks at once: "1.234,5" has German grouping and decimal comma,
// "1234.5" has neither.
std::string number(localization_backend& b, double v) {
    std::ostringstream out;
    out.imbue(b.install(std::locale::classic(), category_t::formatting, char_facet_t::narrow));
    out << as::number << std::fixed << std::setprecision(1) << v;
    return out.str();
}

TEST(WinapiBackend, OnlyUtf8LocalesGetAnLcid) {
    auto utf8 = backend("de_DE.UTF-8");
    EXPECT_EQ(number(*utf8, 1234.5), "1.234,5");
    std::locale const collation =
        utf8->install(std::locale::classic(), category_t::collation, char_facet_t::narrow);
    EXPECT_TRUE(std::has_facet<collator<char>>(collation));

    // Latin-1: no LCID, so classic punctuation and collation...
    auto latin1 = backend("de_DE.ISO8859-1");
    EXPECT_EQ(number(*latin1, 1234.5), "1234.5");
    EXPECT_FALSE(std::has_facet<collator<char>>(
        latin1->install(std::locale::classic(), category_t::collation, char_facet_t::narrow)));
    // ...and a UTF-8 codepage facet all the same: two bytes make one character.
    std::locale const cp =
        latin1->install(std::locale::classic(), category_t::codepage, char_facet_t::wide);
    // The bytes C3 A4 tell the encodings apart: as UTF-8 they are one character, U+00E4, while
    // Latin-1 would read two. The locale name says Latin-1, so a facet that followed the name
    // would fail here.
    auto const& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(cp);
    std::mbstate_t state{};
    char const text[] = "\xC3\xA4";
    // length() answers in source bytes, not characters: it may produce up to 10 characters, but
    // the input ends after the one that takes 2 bytes.
    EXPECT_EQ(cvt.length(state, text, text + 2, 10), 2);
    wchar_t out[2];
    char const* next = nullptr;
    wchar_t* to = nullptr;
    // The call to length() may have changed the state, so the conversion starts from a fresh one.
    state = std::mbstate_t{};
    // This is an ASSERT because out and to say nothing useful if the conversion did not finish.
    ASSERT_EQ(cvt.in(state, text, text + 2, next, out, out + 2, to), std::codecvt_base::ok);
    EXPECT_EQ(to - out, 1);
    EXPECT_EQ(out[0], L'\u00E4');

    // An unknown UTF-8 name: no LCID either.
    EXPECT_EQ(number(*backend("xx_YY.UTF-8"), 1234.5), "1234.5");
}

TEST(WinapiBackend, WithoutALocaleIdTheSystemLocaleIsLookedUp) {
    char const* const saved = std::getenv("LC_ALL");
    // A copy is needed because setenv may invalidate the text that getenv returned. After this
    // line the old pointer serves only to tell an unset variable from an empty one.
    std::string const restore = saved ? saved : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The backend is created and used while the variable is changed, with no locale option set, so
    // the German name can only come from the environment.
    auto b = impl_win::new_winapi_backend();
    std::string const text = number(*b, 1234.5);
    if (saved)
        ::setenv("LC_ALL", restore.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    // The check waits until the environment is restored, so later tests see the old LC_ALL even
    // when this one fails.
    EXPECT_EQ(text, "1.234,5");
}

// A category is matched as a whole value, not bit by bit: collation and formatting joined together
// install neither. The last two checks are the counterpart, categories that do add a facet.
TEST(WinapiBackend, CategoriesWithoutFacetsGiveTheBase) {
    auto b = backend("de_DE.UTF-8");
    std::locale const base = std::locale::classic();
    for (category_t c : {category_t::boundary, category_t::collation | category_t::formatting,
                         category_t(0x80), category_t(0)})
        for (char_facet_t t : {char_facet_t::narrow, char_facet_t::wide}) {
            // Comparing locales detects an added facet: a locale built from another plus a facet
            // has no name and is equal only to its own copies, while an untouched base still
            // equals classic.
            std::locale const l = b->install(base, c, t);
            EXPECT_TRUE(l == base) << static_cast<unsigned>(c);
        }
    // The calendar facet does not depend on a character type, so it is installed even when the
    // type is none.
    EXPECT_TRUE(std::has_facet<calendar_facet>(
        b->install(base, category_t::calendar, char_facet_t::none)));
    EXPECT_TRUE(std::has_facet<converter<wchar_t>>(
        b->install(base, category_t::conversion, char_facet_t::wide)));
}

// auto makes m an object of its own, and the backend is selected on that object before it is
// handed to a generator.
localization_backend_manager winapi_manager() {
    auto m = localization_backend_manager::global();
    m.select("winapi");
    return m;
}

TEST(WinapiBackend, AGeneratedLocaleSortsByTheLanguage) {
    generator gen(winapi_manager());
    std::locale const de = gen.generate("de_DE.UTF-8");
    std::vector<std::string> words = {"Zebra", "\xC3\x84pfel", "apfel", "Birne"};
    // A std::locale can serve as a sort predicate: its call operator compares two strings through
    // the std::collate facet it holds. Plain byte order would put "Zebra" first and the word
    // starting with C3 last.
    std::sort(words.begin(), words.end(), de);
    EXPECT_EQ(words, (std::vector<std::string>{"apfel", "\xC3\x84pfel", "Birne", "Zebra"}));
    std::vector<std::wstring> wide = {L"Zebra", L"\u00C4pfel", L"Birne"};
    std::sort(wide.begin(), wide.end(), de);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"\u00C4pfel", L"Birne", L"Zebra"}));

    auto const& c = std::use_facet<collator<char>>(de);
    // At the primary level neither the umlaut nor the capital counts, so the two words are equal,
    // although the sort above still gave them a fixed order.
    EXPECT_EQ(c.compare(collate_level::primary, "\xC3\x84pfel", "apfel"), 0);
    std::string const upper =
        std::use_facet<converter<char>>(de).convert(converter_base::to_upper, "\xC3\xA4pfel",
                                                    "\xC3\xA4pfel" + 6);
    EXPECT_EQ(upper, "\xC3\x84PFEL");
    EXPECT_TRUE(std::use_facet<info>(de).utf8());
}

// One generated locale shared by threads: each gets what one thread alone
// gets.
TEST(WinapiBackend, ThreadsShareAGeneratedLocale) {
    generator gen(winapi_manager());
    std::locale const de = gen.generate("de_DE.UTF-8");
    // Each call has its own words and stream, so the locale is the only object the threads share.
    // One call goes through sorting, currency, number formatting and sort keys.
    auto work = [&de] {
        std::vector<std::string> words = {"Zebra", "\xC3\x84pfel", "apfel", "Birne", "zebra"};
        std::sort(words.begin(), words.end(), de);
        std::ostringstream out;
        out.imbue(de);
        out << as::currency << 1234.5 << ' ' << as::number << 9876.5;
        // The key is made of raw bytes, so it is appended to the result instead of being written
        // through the stream.
        std::string key = std::use_facet<collator<char>>(de).transform(collate_level::primary,
                                                                        words[0]);
        for (auto const& w : words) out << ' ' << w;
        return out.str() + key;
    };
    // The reference result is taken before any thread starts, so nothing can have interfered with
    // it.
    std::string const alone = work();
    // The vector has its full size before the threads take references to its elements. Growing it
    // later could move the strings under them.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &work] {
            // Twenty rounds raise the chance that the threads overlap. Only the result of the last
            // round is kept.
            for (int i = 0; i < 20; ++i) r = work();
        });
    // Joining comes before reading, since until then a thread may still be writing its element.
    for (auto& t : threads) t.join();
    for (auto const& r : results) EXPECT_EQ(r, alone);
}

// The code page belongs to the language and country, not to the encoding in the name:
// "de_DE.UTF-8" still gives 1252. A name without an LCID leaves both strings empty.
TEST(StdBackendWindowsNames, EnglishNamesAndAnsiCodePageOfTheLcid) {
    struct Case {
        char const* name;
        char const* windows_name;
        char const* code_page;
    };
    Case const cases[] = {
        {"de_DE.UTF-8", "German_Germany", "1252"},
        {"en_US.ISO8859-1", "English_United States", "1252"},
        {"he_IL", "Hebrew_Israel", "1255"},
        {"ja_JP.UTF-8", "Japanese_Japan", "932"},
        {"xx_YY.UTF-8", "", ""},
        {"de_DE@euro", "", ""},
        {"C", "", ""},
    };
    for (auto const& c : cases) {
        auto const names = impl_std::lookup_windows_names(c.name);
        EXPECT_EQ(names.name, c.windows_name) << c.name;
        EXPECT_EQ(names.ansi_codepage, c.code_page) << c.name;
    }
}

}  // namespace
