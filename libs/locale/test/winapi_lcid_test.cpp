// The LCID table built from fake enumerations: which LCID a key keeps, where
// an enumeration stops, and how the process-wide table is built once, after
// any number of failed builds.

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/lcid_table.hpp"

namespace {

using namespace quelm::locale::impl_win;
namespace win32 = quelm::win32;

// One installed locale of a fake system: the text the enumeration passes
// and what GetLocaleInfoA answers for the LCID it names. An empty name is a
// failing call; `throws` makes the language call throw.
struct fake_locale {
    // Handed to the callback as it stands and independent of `lcid`, so a row can carry text that
    // does not parse while its LCID would still be answered.
    std::string text;
    win32::LCID lcid;
    std::string language;
    std::string country;
    bool throws = false;
};

// The source it hands out captures `this`, so the system must outlive each use of that source. The
// counters are atomic because the process-wide test offers one system to eight threads at once.
struct fake_system {
    std::vector<fake_locale> locales;
    win32::BOOL enumeration_result = win32::TRUE;
    std::atomic<int> enumerations{0};
    std::atomic<int> visited{0};

    locale_source source() {
        return {[this](win32::LOCALE_ENUMPROCA proc, win32::DWORD flags) {
                    EXPECT_EQ(flags, win32::LCID_INSTALLED);
                    ++enumerations;
                    for (auto const& l : locales) {
                        // Counted before the callback runs, so the locale that stops the loop is
                        // included: a stop at the second row leaves 2.
                        ++visited;
                        // The callback takes a writable `char*`, so it gets a copy and the row
                        // itself stays untouched.
                        std::string text = l.text;
                        // A false return ends the walk but does not change the result below, which
                        // keeps "stopped early" apart from "the enumeration failed".
                        if (!proc(text.data())) break;
                    }
                    return enumeration_result;
                },
                [this](win32::LCID lcid, win32::LCTYPE type, char* data, int size) {
                    for (auto const& l : locales) {
                        if (l.lcid != lcid) continue;
                        if (l.throws) throw std::bad_alloc();
                        std::string const& value =
                            type == win32::LOCALE_SISO639LANGNAME ? l.language : l.country;
                        // The terminator has to fit as well: "en" needs a size of at least 3, and
                        // the call then returns 3. Zero is the failure answer, as with
                        // GetLocaleInfoA.
                        if (value.empty() || static_cast<int>(value.size()) >= size) return 0;
                        std::memcpy(data, value.c_str(), value.size() + 1);
                        return static_cast<int>(value.size()) + 1;
                    }
                    return 0;
                }};
    }
};

// Eight hexadecimal digits and the terminator fill the nine bytes exactly; 0x0409 becomes
// "00000409".
fake_locale row(win32::LCID lcid, std::string language, std::string country) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", lcid);
    return {text, lcid, std::move(language), std::move(country)};
}

// Entries appear in the table's own iteration order, each followed by a space, so the expected
// strings check the key order too and end in a space.
std::string render(lcid_table const& table) {
    std::string out;
    for (auto const& [key, lcid] : table) {
        char value[16];
        std::snprintf(value, sizeof value, "%X", lcid);
        out += key + "=" + value + " ";
    }
    return out;
}

TEST(LcidTableBuild, EachKeyKeepsTheSmallestLcidThatGivesIt) {
    fake_system sys;
    // The smallest es_ES value, 40A, stands between two larger ones, so neither keeping the first
    // nor keeping the last would pass. The sr_RS pair has its smallest first. The row without a
    // country must give the bare key "en" instead of dropping out.
    sys.locales = {row(0x0C0A, "es", "ES"), row(0x040A, "es", "ES"), row(0x1C0A, "es", "ES"),
                   row(0x0409, "en", "US"), row(0x0009, "en", ""),   row(0x0809, "en", "GB"),
                   row(0x241A, "sr", "RS"), row(0x281A, "sr", "RS")};
    auto const build = build_lcid_table(sys.source());
    EXPECT_FALSE(build.failed);
    EXPECT_EQ(render(build.table), "en=9 en_GB=809 en_US=409 es_ES=40A sr_RS=241A ");
}

TEST(LcidTableBuild, AnUnreadableLocaleEndsTheEnumerationAndKeepsWhatCameBefore) {
    struct Case {
        fake_locale bad;
        char const* why;
    };
    // The first four rows name an LCID the fake could answer for, so the text alone has to cause
    // the stop. "100000000" is 2^32, one more than 32 bits hold. The last row has good text, but
    // its empty language makes the name call return 0.
    Case const cases[] = {
        {{"0000O407", 0x0407, "de", "DE"}, "not hexadecimal"},
        {{"00000407 ", 0x0407, "de", "DE"}, "text left after the number"},
        {{"", 0x0407, "de", "DE"}, "empty text"},
        {{"100000000", 0x0407, "de", "DE"}, "beyond 32 bits"},
        {row(0x0407, "", "DE"), "no language name"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        fake_system sys;
        sys.locales = {row(0x0409, "en", "US"), c.bad, row(0x040C, "fr", "FR")};
        auto const build = build_lcid_table(sys.source());
        // Stopping at such a locale is not a failed build: the enumeration still returned TRUE,
        // and en_US from before the stop is kept.
        EXPECT_FALSE(build.failed);
        EXPECT_EQ(render(build.table), "en_US=409 ");
        EXPECT_EQ(sys.visited, 2);  // the enumeration stopped at the bad locale
    }
}

TEST(LcidTableBuild, AFailureWhileRecordingEmptiesTheTableAndFailsTheBuild) {
    fake_system sys;
    fake_locale throwing = row(0x0407, "de", "DE");
    throwing.throws = true;
    sys.locales = {row(0x0409, "en", "US"), throwing, row(0x040C, "fr", "FR")};
    auto const build = build_lcid_table(sys.source());
    EXPECT_TRUE(build.failed);
    // en_US came before the throwing row, yet it must not survive: a failed build hands out no
    // partial table.
    EXPECT_TRUE(build.table.empty());
    EXPECT_EQ(sys.visited, 2);

    // Here the row reaches the callback without trouble and only the final FALSE reports failure,
    // which must discard the entry all the same.
    fake_system refused;
    refused.locales = {row(0x0409, "en", "US")};
    refused.enumeration_result = win32::FALSE;
    auto const r = build_lcid_table(refused.source());
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.table.empty());
}

TEST(LcidTableBuild, TheCallbackOutsideABuildRecordsNothing) {
    // Well-formed text, so the refusal can come only from there being no build in progress.
    char text[] = "00000409";
    EXPECT_EQ(lcid_enum_proc(text), win32::FALSE);
}

// The process-wide table can be built only once per process, so its whole
// life is one test.
TEST(ProcessLcidTable, FailedBuildsAreRetriedAndTheFirstGoodBuildIsKeptForEveryThread) {
    // An empty name never reaches the table.
    EXPECT_EQ(locale_to_lcid(""), 1024u);

    // The order of the steps matters from here on: once a good build is kept, no later source is
    // consulted, so both failing sources have to come first.
    fake_system throwing;
    fake_locale bad = row(0x0409, "en", "US");
    bad.throws = true;
    throwing.locales = {bad};
    EXPECT_TRUE(get_lcid_table(throwing.source()).empty());
    fake_system refused;
    refused.locales = {row(0x0409, "en", "US")};
    refused.enumeration_result = win32::FALSE;
    EXPECT_TRUE(get_lcid_table(refused.source()).empty());
    EXPECT_EQ(throwing.enumerations + refused.enumerations, 2);

    fake_system good;
    good.locales = {row(0x0407, "de", "DE"), row(0x0409, "en", "US")};
    // Each thread writes its own element and the vector is not resized, so the slots need no lock;
    // they are read after the joins.
    std::vector<lcid_table const*> seen(8);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            seen[i] = &get_lcid_table(good.source());
        });
    // Releases the waiting threads together, so that their first calls are likely to overlap.
    go = true;
    for (auto& t : threads) t.join();
    // Whichever thread gets there first, the other seven must wait for or find its table instead
    // of enumerating again.
    EXPECT_EQ(good.enumerations, 1);
    for (auto const* t : seen) EXPECT_EQ(t, seen[0]);
    EXPECT_EQ(render(*seen[0]), "de_DE=407 en_US=409 ");

    fake_system later;
    later.locales = {row(0x040C, "fr", "FR")};
    // Addresses are compared, not contents: the caller must get the very same table, and the new
    // source must stay unused.
    EXPECT_EQ(&get_lcid_table(later.source()), seen[0]);
    EXPECT_EQ(later.enumerations, 0);
    // Lookups read the kept table from now on.
    EXPECT_EQ(locale_to_lcid("de_DE.UTF-8"), 0x0407u);
    // fr_FR was offered only by the ignored source, so the kept table has no entry for it and the
    // lookup gives 0.
    EXPECT_EQ(locale_to_lcid("fr_FR.UTF-8"), 0u);
}

}  // namespace
