/*
 * Looks up encoding names and checks the Windows code page returned, or -1 when none is usable.
 * Injected failures of IsValidCodePage stand for pages that are not installed. Confirmed pages are
 * remembered for the whole process, so the fallback checks need names whose first page has not
 * been looked up successfully before.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/win32/testing.hpp>

#include "encoding_codepage.hpp"

namespace {

using quelm::locale::util::encoding_to_windows_codepage;
namespace fault = quelm::win32::testing;

TEST(EncodingCodepage, TableIsSortedForTheBinarySearch) {
    std::size_t size = 0;
    auto const* table = quelm::locale::util::detail::encoding_codepage_table(size);
    // Adding or removing a table entry means changing this count. Equal neighbours are allowed
    // below, because a repeated name lists its fallback pages.
    ASSERT_EQ(size, 157u);
    for (std::size_t i = 1; i < size; ++i)
        EXPECT_LE(std::strcmp(table[i - 1].name, table[i].name), 0) << table[i].name;
}

TEST(EncodingCodepage, FindsTheCodePageOfAnySpelling) {
    struct Case { char const* encoding; int want; };
    const Case cases[] = {
        {"ISO-8859-15", 28605}, {"iso885915", 28605}, {"UTF-8", 65001}, {"utf8", 65001},
        {"windows-1252", 1252}, {"CP1251", 1251}, {"Shift_JIS", 932}, {"koi8-r", 20866},
        {"US-ASCII", 20127}, {"asmo-708", 708}, {"zz-unknown", -1}, {"", -1},
        // Listed, but not installed here (ISCII; UTF-16 serves managed code only).
        {"x-iscii-de", -1}, {"utf-16", -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(encoding_to_windows_codepage(c.encoding), c.want) << c.encoding;
}

TEST(EncodingCodepage, RepeatedNamesFallBackToTheNextInstalledPage) {
    // latin1 is 28591, else 1252; iso2022jp is 50220, else 50222.
    {
        fault::scoped_failure not_installed("IsValidCodePage", 87);
        EXPECT_EQ(encoding_to_windows_codepage("iso-2022-jp"), 50222);
    }
    {
        fault::scoped_failure not_installed("IsValidCodePage", 87);
        EXPECT_EQ(encoding_to_windows_codepage("LATIN1"), 1252);
    }
    // Once the failures are gone, the first choice wins again, so a failed probe is not
    // remembered. These lookups must come last, since they confirm the pages.
    EXPECT_EQ(encoding_to_windows_codepage("latin-1"), 28591);
    EXPECT_EQ(encoding_to_windows_codepage("ISO2022JP"), 50220);
}

TEST(EncodingCodepage, AConfirmedPageNeedsNoSecondProbe) {
    ASSERT_EQ(encoding_to_windows_codepage("cp1257"), 1257);
    fault::scoped_failure not_installed("IsValidCodePage", 87, 100);
    EXPECT_EQ(encoding_to_windows_codepage("CP-1257"), 1257);
    EXPECT_EQ(encoding_to_windows_codepage("windows-1254"), -1);  // never confirmed
}

TEST(EncodingCodepage, ConcurrentFirstLookupsAgree) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> results(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 200; ++i) results[t] = encoding_to_windows_codepage("gb18030");
        });
    for (auto& th : threads) th.join();
    for (int r : results) EXPECT_EQ(r, 54936);
}

}  // namespace
