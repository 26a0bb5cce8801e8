/*
 * Checks the locale table, its lookup, its enumeration and the values read from it. Rows are found
 * by LCID, while the default identifiers are resolved through environment variables to a language
 * and country and from there to a row. Because several rows can share one such pair, the tests
 * also fix which of them wins. Tests that set LANG, LC_ALL or LC_CTYPE act on the whole process,
 * and the enumeration tests reset two globals before each run.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/win32/nls.hpp>

namespace {

using namespace quelm::win32;

// A failure comes back as text holding the error number, so it shows up in the caller's
// comparison. On success the returned size must include the NUL, and the text must contain no
// earlier one.
std::string info_a(LCID lcid, LCTYPE type) {
    char buffer[64] = {};
    int const n = GetLocaleInfoA(lcid, type, buffer, sizeof buffer);
    if (n == 0) return "<error " + std::to_string(GetLastError()) + ">";
    EXPECT_EQ(buffer[n - 1], '\0');
    EXPECT_EQ(std::strlen(buffer) + 1, static_cast<std::size_t>(n));
    return buffer;
}

// Drops the NUL by building the result from n - 1 units, so an embedded NUL would stay in the
// string and fail the comparison.
std::u16string info_w(LCID lcid, LCTYPE type) {
    char16_t buffer[64] = {};
    int const n = GetLocaleInfoW(lcid, type, buffer, 64);
    if (n == 0) return u"<error>";
    EXPECT_EQ(buffer[n - 1], u'\0');
    return std::u16string(buffer, static_cast<std::size_t>(n - 1));
}

TEST(LocaleRegistry, RowsAreWellFormedAndKeyedByIsoNames) {
    std::set<LCID> seen;
    for (auto const& row : locale_registry()) {
        // insert reports false for an LCID already seen, which exposes duplicate rows.
        EXPECT_TRUE(seen.insert(row.lcid).second) << std::hex << row.lcid;
        // Compares addresses, not contents: a lookup must return the registry's own row. The loop
        // variable has to be a reference for this to hold.
        EXPECT_EQ(find_locale(row.lcid), &row) << std::hex << row.lcid;
        std::string const language = row.iso639;
        std::string const country = row.iso3166;
        EXPECT_TRUE(language.size() == 2 || language.size() == 3) << language;
        for (char c : language) EXPECT_TRUE(c >= 'a' && c <= 'z') << language;
        EXPECT_EQ(country.size(), 2u) << country;
        for (char c : country) EXPECT_TRUE(c >= 'A' && c <= 'Z') << country;
        // The ICU id starts with the same language (modern Windows names
        // and ICU's agree on every row).
        EXPECT_EQ(std::string(row.icu_id).substr(0, language.size()), language) << row.icu_id;
        // The low ten bits hold the primary language; 0x0409 gives 9. LCID 0 would give 0, so the
        // invariant row that find_locale also returns can't be one of these.
        EXPECT_NE(row.lcid & 0x3FF, 0u) << "a neutral language is no installed locale";
    }
    // Also keeps the checks above from passing merely because the registry is empty.
    EXPECT_GE(locale_registry().size(), 80u);
}

TEST(LocaleRegistry, HoldsTheSameKeyTwiceWhereSortOrdersOrScriptsDiffer) {
    std::map<std::string, std::vector<LCID>> by_key;
    // Identifiers are appended in registry order and the vectors below are compared in order, so
    // the position of rows sharing a key matters too.
    for (auto const& row : locale_registry())
        by_key[std::string(row.iso639) + "_" + row.iso3166].push_back(row.lcid);
    EXPECT_EQ(by_key["sr_RS"], (std::vector<LCID>{0x241A, 0x281A}));
    EXPECT_EQ(by_key["az_AZ"], (std::vector<LCID>{0x042C, 0x082C}));
    EXPECT_EQ(by_key["es_ES"], (std::vector<LCID>{0x040A, 0x0C0A}));
    EXPECT_EQ(by_key["en_US"], (std::vector<LCID>{0x0409}));
    EXPECT_EQ(by_key["de_DE"], (std::vector<LCID>{0x0407}));
}

TEST(LocaleRegistry, SpecialIdentifiers) {
    // Stops the test on null, since iso639 is read through the same lookup two lines further down.
    ASSERT_NE(find_locale(LOCALE_NEUTRAL), nullptr);
    EXPECT_EQ(find_locale(LOCALE_INVARIANT), find_locale(LOCALE_NEUTRAL));
    EXPECT_STREQ(find_locale(0)->iso639, "iv");
    EXPECT_EQ(info_a(0, LOCALE_SENGLANGUAGE), "Invariant Language");
    // 0x0009 is a language without a country; although 0x0409 exists, no fallback to it is
    // expected.
    for (LCID unknown : {0x0009u, 0x0428u, 0x12345u, 0xFFFFFFFFu}) {
        EXPECT_EQ(find_locale(unknown), nullptr) << std::hex << unknown;
        SetLastError(0);
        char buffer[8];
        EXPECT_EQ(GetLocaleInfoA(unknown, LOCALE_SISO639LANGNAME, buffer, 8), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(LocaleRegistry, DefaultLocaleComesFromTheEnvironment) {
    struct Case { char const* lc_all; char const* lc_ctype; char const* lang; char const* want; };
    // LC_ALL wins over LC_CTYPE, which wins over LANG, and an empty value counts as unset.
    // Encoding and modifier are dropped, so fr_FR.ISO-8859-1@euro becomes fr_FR. An unknown
    // country falls back to the language: de_XX finds de_DE. C and POSIX select no row.
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR", "it_IT", "de_DE"},
        {nullptr, "fr_FR.ISO-8859-1@euro", "it_IT", "fr_FR"},
        {"", "", "it_IT.utf8", "it_IT"},
        {nullptr, nullptr, "sr_RS", "sr_RS"},  // the smaller LCID: Latin script
        {nullptr, nullptr, "de", "de_DE"},     // a bare language takes its first row
        {nullptr, nullptr, "de_XX", "de_DE"},
        {"C.UTF-8", nullptr, nullptr, nullptr},
        {nullptr, nullptr, "POSIX", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // Null removes the variable while an empty string sets it to empty; the table needs both
    // states.
    auto set = [](char const* name, char const* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (auto const& c : cases) {
        set("LC_ALL", c.lc_all);
        set("LC_CTYPE", c.lc_ctype);
        set("LANG", c.lang);
        for (LCID lcid : {LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT}) {
            // Looked up again after each change, so a default remembered from an earlier row would
            // fail.
            auto const* row = find_locale(lcid);
            std::string const got = row ? std::string(row->iso639) + "_" + row->iso3166 : "none";
            EXPECT_EQ(got, c.want ? c.want : "none") << (c.lang ? c.lang : "-");
        }
    }
    set("LANG", "sr_RS");
    // sr_RS fits both 0x241A and 0x281A, and the smaller must be chosen. The last table row left
    // the other two variables unset, so LANG alone decides.
    EXPECT_EQ(find_locale(LOCALE_USER_DEFAULT)->lcid, 0x241Au);
    ::unsetenv("LANG");
    SetLastError(0);
    char buffer[8];
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The enumeration callback records what it is given; a static because the
// callback is a plain function pointer.
std::vector<std::string> enumerated;
// Number of entries after which record asks to stop. 0 means never, because the size is at least 1
// when it is compared.
std::size_t stop_after = 0;

BOOL record(LPSTR text) {
    // Copies the text into a string, so the entry stays valid even if the caller reuses its
    // buffer.
    enumerated.emplace_back(text);
    return enumerated.size() == stop_after ? FALSE : TRUE;
}

TEST(EnumSystemLocales, PassesEachLcidAsEightUpperCaseHexDigits) {
    enumerated.clear();
    stop_after = 0;
    ASSERT_EQ(EnumSystemLocalesA(record, LCID_INSTALLED), TRUE);
    ASSERT_EQ(enumerated.size(), locale_registry().size());
    std::size_t i = 0;
    for (auto const& row : locale_registry()) {
        // Eight digits and the NUL.
        char want[9];
        std::snprintf(want, sizeof want, "%08X", static_cast<unsigned>(row.lcid));
        // The index advances with the registry loop, so the order of enumeration must equal the
        // order of the rows. The sizes were asserted equal above, which keeps the index in range.
        EXPECT_EQ(enumerated[i++], want);
    }
    EXPECT_EQ(enumerated.front(), "00000401");
    // These two share language and country with another row, so an enumeration that merged such
    // rows would lose one of them.
    EXPECT_NE(std::find(enumerated.begin(), enumerated.end(), "0000040A"), enumerated.end());
    EXPECT_NE(std::find(enumerated.begin(), enumerated.end(), "0000241A"), enumerated.end());
}

TEST(EnumSystemLocales, StopsWhenTheCallbackSaysFalse) {
    enumerated.clear();
    stop_after = 3;
    // Stopping early on the callback's request still counts as success; FALSE is kept for bad
    // arguments.
    EXPECT_EQ(EnumSystemLocalesA(record, LCID_INSTALLED), TRUE);
    EXPECT_EQ(enumerated.size(), 3u);

    SetLastError(0);
    EXPECT_EQ(EnumSystemLocalesA(nullptr, LCID_INSTALLED), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EnumSystemLocalesA(record, 4), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(GetLocaleInfo, NamesAndCodePagesFromTheTable) {
    struct Case { LCID lcid; LCTYPE type; char const* want; };
    // Code pages come back as decimal text. LOCALE_NOUSEROVERRIDE is combined with a type in one
    // row and must not change the answer.
    const Case cases[] = {
        {0x0407, LOCALE_SISO639LANGNAME, "de"},
        {0x0407, LOCALE_SISO3166CTRYNAME, "DE"},
        {0x0407, LOCALE_SENGLANGUAGE, "German"},
        {0x0407, LOCALE_SENGCOUNTRY, "Germany"},
        {0x0407, LOCALE_IDEFAULTANSICODEPAGE, "1252"},
        {0x0407, LOCALE_IDEFAULTCODEPAGE, "850"},
        {0x0409, LOCALE_SENGLANGUAGE | LOCALE_NOUSEROVERRIDE, "English"},
        {0x0409, LOCALE_SENGCOUNTRY, "United States"},
        {0x0409, LOCALE_IDEFAULTCODEPAGE, "437"},
        {0x0411, LOCALE_IDEFAULTANSICODEPAGE, "932"},
        {0x0419, LOCALE_IDEFAULTANSICODEPAGE, "1251"},
        {0x0439, LOCALE_IDEFAULTANSICODEPAGE, "0"},  // Hindi: Unicode only
        {0x0439, LOCALE_IDEFAULTCODEPAGE, "1"},
        {0x281A, LOCALE_SISO639LANGNAME, "sr"},
        {0x281A, LOCALE_SISO3166CTRYNAME, "RS"},
        {0x0414, LOCALE_SENGLANGUAGE, "Norwegian Bokm\xC3\xA5l"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(info_a(c.lcid, c.type), c.want) << std::hex << c.lcid << " type " << c.type;
    // The A form spells the a-ring as the two bytes C3 A5 in the table above; here it is a single
    // unit, so the two forms differ in length.
    EXPECT_EQ(info_w(0x0414, LOCALE_SENGLANGUAGE), u"Norwegian Bokm\u00E5l");
}

TEST(GetLocaleInfo, NumberPunctuationFromIcu) {
    struct Case { LCID lcid; LCTYPE type; char16_t const* want; };
    // Group sizes are listed from the right, and the closing 0 repeats the last one: 3;0 gives
    // 1,234,567 and 3;2;0 gives 12,34,567.
    const Case cases[] = {
        {0x0409, LOCALE_SDECIMAL, u"."},        {0x0409, LOCALE_STHOUSAND, u","},
        {0x0409, LOCALE_SGROUPING, u"3;0"},     {0x0407, LOCALE_SDECIMAL, u","},
        {0x0407, LOCALE_STHOUSAND, u"."},       {0x040C, LOCALE_STHOUSAND, u"\u202F"},
        {0x0419, LOCALE_STHOUSAND, u"\u00A0"},  {0x0807, LOCALE_STHOUSAND, u"\u2019"},
        {0x0439, LOCALE_SGROUPING, u"3;2;0"},   {0x4009, LOCALE_SGROUPING, u"3;2;0"},
        {0x0C01, LOCALE_SDECIMAL, u"\u066B"},   {0, LOCALE_SDECIMAL, u"."},
        {0, LOCALE_SGROUPING, u"3;0"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(info_w(c.lcid, c.type), c.want) << std::hex << c.lcid << " type " << c.type;
    EXPECT_EQ(info_a(0x040C, LOCALE_STHOUSAND), "\xE2\x80\xAF");  // UTF-8 from the A form
}

TEST(GetLocaleInfo, BuildsEachLocalesPunctuationOnceForAllThreads) {
    std::vector<std::thread> threads;
    std::vector<std::u16string> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen] {
            for (LCID lcid : {0x0405u, 0x0406u, 0x0413u, 0x0816u}) {
                // Zeroed on each pass, so a call that wrote nothing would add nothing to the
                // thread's string.
                char16_t buffer[8] = {};
                GetLocaleInfoW(lcid, LOCALE_STHOUSAND, buffer, 8);
                seen[t] += buffer;
            }
        });
    for (auto& thread : threads) thread.join();
    // Comparing with the first thread finds disagreement but not a failure common to all. The
    // length check covers that: four locales with one unit each.
    for (auto const& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0].size(), 4u);
}

TEST(GetLocaleInfo, KeepsTheSizeProtocol) {
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SENGCOUNTRY, nullptr, 0), 14);  // "United States" and NUL
    EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_SENGCOUNTRY, nullptr, 0), 14);
    char16_t wide[14];
    EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SENGCOUNTRY, wide, 14), 14);
    EXPECT_EQ(std::u16string(wide), u"United States");
    // Relies on the 0 set at the top of the test and on all the calls between having succeeded.
    EXPECT_EQ(GetLastError(), 0u) << "success leaves the last error alone";

    struct Case { LPSTR buffer; int size; LCTYPE type; DWORD error; };
    // One byte short of the 14 needed, so the first failure row misses only the room for the NUL.
    char small[13];
    const Case failures[] = {
        {small, 13, LOCALE_SENGCOUNTRY, ERROR_INSUFFICIENT_BUFFER},
        {small, -1, LOCALE_SENGCOUNTRY, ERROR_INVALID_PARAMETER},
        {nullptr, 5, LOCALE_SENGCOUNTRY, ERROR_INVALID_PARAMETER},
        {small, 13, 0x7777, ERROR_INVALID_FLAGS},
    };
    for (auto const& c : failures) {
        SetLastError(0);
        // A null buffer with size 5 must fail, whereas null with size 0 was answered above as a
        // size query.
        EXPECT_EQ(GetLocaleInfoA(0x0409, c.type, c.buffer, c.size), 0) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
    }
}

}  // namespace
