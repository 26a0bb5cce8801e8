/*
 * Tests conversion between time_t seconds and the system clock's signed 64-bit count of 100 ns
 * units, then compares the clock with the standard one. The tables cover rounding near zero and
 * both ends of the range, where the two directions differ: to seconds always fits, from seconds
 * may not.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>

#include <quelm/chrono/system_clock.hpp>

using quelm::chrono::system_clock;

namespace {
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
}  // namespace

// Ten million units make a second. The negative rows tell truncation from flooring: -19999999
// units must give -1, where flooring would give -2.
TEST(SystemClock, ToTimeTTruncatesTowardZero) {
    struct Case {
        std::int64_t units;
        std::time_t seconds;
    };
    const Case cases[] = {
        {0, 0},
        {-1, 0},
        {1, 0},
        {9999999, 0},
        {10000000, 1},
        {-10000000, -1},
        {-10000001, -1},
        {-19999999, -1},
        {100000000000000, 10000000},
        {-100000000000000, -10000000},
        {int64_max, 922337203685},
        {int64_min, -922337203685},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            system_clock::to_time_t(system_clock::time_point(system_clock::duration(c.units))),
            c.seconds)
            << c.units << " units";
}

// 922337203685 s is the last whole second that fits, as 9223372036850000000 units; one second more
// would pass int64_max (9223372036854775807), so the count sticks at the limit.
TEST(SystemClock, FromTimeTSaturatesBeyondTheCount) {
    struct Case {
        std::time_t seconds;
        std::int64_t units;
    };
    const Case cases[] = {
        {0, 0},
        {1, 10000000},
        {-1, -10000000},
        {10000000, 100000000000000},
        {-10000000, -100000000000000},
        {922337203685, 9223372036850000000},
        {-922337203685, -9223372036850000000},
        {922337203686, int64_max},
        {-922337203686, int64_min},
        {std::numeric_limits<std::time_t>::max(), int64_max},
        {std::numeric_limits<std::time_t>::min(), int64_min},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system_clock::from_time_t(c.seconds).time_since_epoch().count(), c.units)
            << c.seconds << " s";
}

TEST(SystemClock, AgreesWithTheRuntimesWallClock) {
    auto before = std::chrono::system_clock::now();
    auto ours = system_clock::now();
    auto after = std::chrono::system_clock::now();
    auto as_std = [](system_clock::time_point t) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch()));
    };
    // 100 ns units: allow for the coarser reading's truncation.
    EXPECT_GE(as_std(ours), before - std::chrono::microseconds(1));
    // No slack is needed on this side, because dropping digits below 100 ns can only make our
    // reading earlier.
    EXPECT_LE(as_std(ours), after);
    std::time_t now = std::time(nullptr);
    EXPECT_LE(std::abs(system_clock::to_time_t(ours) - now), 2);
    // A whole second in range must survive the round trip exactly, hence a tolerance of 0.
    EXPECT_LE(std::abs(system_clock::to_time_t(system_clock::from_time_t(now)) - now), 0);
}
