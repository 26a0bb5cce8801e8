// The header-level integer printer and digit counters.

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quelm::charconv::detail {
namespace {

// Checks the integer printer against snprintf and the digit counters against powers of ten.
// printed() and runtime() turn one value into text by the two routes, and edge_values() supplies
// inputs around the points where the length changes or the printer splits the number. printed()
// takes the text's end from the returned pointer, while runtime() relies on snprintf's terminator.
std::string printed(std::uint64_t v) {
    char buffer[24];
    auto r = to_chars_unsigned_decimal(buffer, buffer + sizeof buffer, v);
    EXPECT_EQ(r.ec, std::errc{});
    return std::string(buffer, r.ptr);
}

std::string runtime(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v));
    return buffer;
}

std::vector<std::uint64_t> edge_values() {
    std::vector<std::uint64_t> values = {0, ~std::uint64_t{0}, 0xffffffffu, 0x100000000u};
    std::uint64_t power = 1;
    // Covers 10^0 to 10^19, the largest power below 2^64. The multiplication after the last round
    // wraps, but its result is not used.
    for (int i = 0; i < 20; ++i, power *= 10)
        for (std::uint64_t v : {power - 1, power, power + 1}) values.push_back(v);
    // Parts that the printer splits at 10^8 and 10^16, with zeros inside.
    for (std::uint64_t v : {9999999999u, 5999999999u, 6000000000u, 10000000001u})
        for (std::uint64_t scale : {std::uint64_t{1}, std::uint64_t{100000000}, std::uint64_t{1000000000}})
            values.push_back(v * scale);
    return values;
}

TEST(UnsignedDecimal, MatchesRuntime) {
    for (std::uint64_t v : edge_values()) ASSERT_EQ(printed(v), runtime(v));
    std::mt19937_64 rng(31);
    for (int i = 0; i < 1000000; ++i) {
        // Unshifted, about 95% of the draws would have 19 or 20 digits; the random shift brings in
        // the shorter lengths too.
        std::uint64_t const v = rng() >> (rng() % 64);
        ASSERT_EQ(printed(v), runtime(v));
    }
    for (std::uint64_t v = 0; v < 1000000; ++v) ASSERT_EQ(printed(v), runtime(v));
}

TEST(UnsignedDecimal, RoomIsCheckedBeforeWriting) {
    char buffer[21];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    auto r = to_chars_unsigned_decimal(buffer, buffer + 19, 18446744073709551615u);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buffer + 19);
    EXPECT_EQ(std::string(buffer, 21), std::string(21, '#')) << "nothing is written";
    r = to_chars_unsigned_decimal(buffer, buffer + 20, 18446744073709551615u);
    EXPECT_EQ(std::string(buffer, r.ptr), "18446744073709551615");
    // A reversed range is a different error from a lack of room. The empty range below is the
    // latter, since even zero needs one digit.
    r = to_chars_unsigned_decimal(buffer + 1, buffer, 1);
    EXPECT_EQ(r.ec, std::errc::invalid_argument);
    EXPECT_EQ(r.ptr, buffer);
    EXPECT_EQ(to_chars_unsigned_decimal(buffer, buffer, 0).ec, std::errc::value_too_large);
}

using uint128 = unsigned __int128;

TEST(CountDecimalDigits, SixtyFourAndOneHundredTwentyEightBits) {
    EXPECT_EQ(count_decimal_digits(std::uint64_t{0}), 1);
    EXPECT_EQ(count_decimal_digits(uint128{0}), 0);  // "no digits"
    uint128 power = 1;
    // power is 10^(digits - 1), the smallest number with that many digits; 10^38, with 39 digits,
    // is the last one below 2^128.
    for (int digits = 1; digits <= 39; ++digits, power *= 10) {
        EXPECT_EQ(count_decimal_digits(power), digits);
        if (digits > 1) {
            EXPECT_EQ(count_decimal_digits(power - 1), digits - 1);
        }
        if (digits <= 20) {
            auto const p64 = static_cast<std::uint64_t>(power);
            EXPECT_EQ(count_decimal_digits(p64), digits);
            // At digits == 1 the argument is 0, which the 64-bit counter takes as one digit.
            EXPECT_EQ(count_decimal_digits(p64 - 1), digits == 1 ? 1 : digits - 1);
        }
    }
    EXPECT_EQ(count_decimal_digits(~uint128{0}), 39);
    EXPECT_EQ(count_decimal_digits(~std::uint64_t{0}), 20);
}

}  // namespace
}  // namespace quelm::charconv::detail
