#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/time_zone.hpp>

#include "global_state.hpp"

namespace {

namespace time_zone = quelm::locale::time_zone;

TEST(DefaultTimeZone, IsEmptyUntilSetWhateverTZSays) {
    // Empty means "the local zone", which the calendar takes from TZ when it
    // needs it; the default itself is never a copy of TZ.
    locale_test::scoped_env const tz("TZ", "Europe/Berlin");
    locale_test::scoped_time_zone const zone("");
    EXPECT_EQ(zone.saved(), "");
    EXPECT_EQ(time_zone::global(), "");
    EXPECT_EQ(time_zone::global("GMT"), "");
    EXPECT_EQ(time_zone::global(), "GMT");
    EXPECT_EQ(time_zone::global("Asia/Tokyo"), "GMT");
    EXPECT_EQ(time_zone::global(), "Asia/Tokyo");
}

TEST(DefaultTimeZone, ReplacementsAreAtomic) {
    // Every value read is one that some thread stored, never a mix.
    std::vector<std::string> const ids = {std::string(40, 'a'), std::string(3, 'b'), ""};
    locale_test::scoped_time_zone const zone(ids[2]);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::string const got = (t % 2) ? time_zone::global(ids[i % 3]) : time_zone::global();
                bool const known = got == ids[0] || got == ids[1] || got == ids[2];
                ASSERT_TRUE(known) << got;
            }
        });
    for (auto& th : threads) th.join();
}

}  // namespace
