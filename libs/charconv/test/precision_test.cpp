// float and double with a precision: fixed, scientific and general text
// against the C runtime's %.*f, %.*e and %.*g, which print the exact binary
// value rounded half to even.

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quelm::charconv {
namespace {

using testing::ours;
using testing::printf_text;

// A float argument widens to double without loss, so this one oracle serves both types. Anything
// but fixed or scientific falls through to %g, so a hex format must not be passed here. printf
// treats a negative precision as if none were given, which means 6.
std::string runtime(double v, chars_format fmt, int precision) {
    char const* format = fmt == chars_format::fixed ? "%.*f" : fmt == chars_format::scientific ? "%.*e" : "%.*g";
    return printf_text(format, precision, v);
}

constexpr chars_format decimal_formats[] = {chars_format::fixed, chars_format::scientific,
                                            chars_format::general};

// The fixed seed lets a failing value turn up again on the next run. The listed values include
// ties such as 2.5, carries such as 999999.5, and both ends of the double range.
std::vector<double> sample_values() {
    std::vector<double> values = {0.5, 1.5, 2.5, 0.125, 0.375, 9.96, 9.5, 99.5, 0.05, 0.0001,
                                  0.00001, 1e6, 123456, 123.456, 1e308, 5e-324, 0.1, 1e22, 1e23,
                                  2.2250738585072014e-308, 1.7976931348623157e308, 999999.5,
                                  0.000999999, 9.999999999999999e22, 4503599627370496.5};
    std::mt19937_64 rng(3);
    for (int i = 0; i < 3000; ++i) values.push_back(testing::random_double(rng));
    // Moderate magnitudes, where fixed text stays short.
    std::uniform_real_distribution<double> exponent(-30, 30);
    // Odd i gives a negative value, so signs are mixed into the moderate magnitudes.
    for (int i = 0; i < 3000; ++i) values.push_back(std::pow(10.0, exponent(rng)) * (i % 2 ? -1 : 1));
    // Values with few bits, whose expansions end early: ties at many places.
    for (int i = 0; i < 3000; ++i)
        values.push_back(std::ldexp(static_cast<double>(rng() % 100000), static_cast<int>(rng() % 40) - 30));
    return values;
}

TEST(PrecisionDouble, MatchesRuntimeForPrecisionsUpTo60) {
    for (double v : sample_values()) {
        for (int precision = 0; precision <= 60; ++precision) {
            for (chars_format fmt : decimal_formats) {
                // Above 1e40 fixed text has more than 40 integer digits, so there only precisions
                // 0, 7, 14 and so on up to 56 are compared; scientific and general still run at
                // all 61.
                if (fmt == chars_format::fixed && std::fabs(v) > 1e40 && precision % 7 != 0) continue;
                ASSERT_EQ(ours(v, fmt, precision), runtime(v, fmt, precision))
                    << std::hexfloat << v << " precision " << precision;
            }
        }
    }
}

// 18 to 80 significant digits: the reach of the long product path and just
// past it. Values with up to 75 fraction bits end their expansion in a 5
// exactly there, so every format meets exact ties, and the digits before
// them carry when they are nines.
TEST(PrecisionDouble, MatchesRuntimeForPrecisionsUpTo80) {
    std::mt19937_64 rng(11);
    // 1 - 0x1p-53 is the largest double below 1 and starts with fifteen nines,
    // 0.99999999999999988898. 2^-75 has 75 decimals ending in 5, so fixed text at precision 74
    // drops just that 5 and meets an exact tie.
    std::vector<double> values = {1e17, 1e18, 1e19, 1e22, 1e23, 0.1, 1.0 / 3, 2.0 / 3,
                                  99999999999999999999.0, 0.5 - 0x1p-54, 1 - 0x1p-53,
                                  std::ldexp(1.0, -75), 5e-324, 1.7976931348623157e308};
    for (int i = 0; i < 1500; ++i) values.push_back(testing::random_double(rng));
    std::uniform_real_distribution<double> exponent(-25, 25);
    for (int i = 0; i < 1500; ++i) values.push_back(std::pow(10.0, exponent(rng)));
    for (int i = 0; i < 1500; ++i) {
        // A count of 1 to 53 keeps the shift below between 11 and 63, short of the undefined 64,
        // and lets m convert to double exactly.
        auto const bits = static_cast<int>(rng() % 53) + 1;
        // The low bit is forced on because an odd m over 2^k has exactly k decimals, the last a 5
        // when k > 0: 3 / 2^2 is 0.75, a tie at precision 1. An even m would end its expansion
        // sooner.
        double const m = static_cast<double>((rng() >> (64 - bits)) | 1);
        values.push_back(std::ldexp(m, -static_cast<int>(rng() % 76)));
    }
    for (int i = 0; i < 300; ++i)  // nines before the cut: 10^k less a few units
        values.push_back(std::nextafter(std::pow(10.0, static_cast<int>(rng() % 40) - 20), 0.0));
    for (double v : values) {
        // Scientific counts the digits after the first and general counts significant digits, so
        // 17 gives 18 digits in one and at most 17 in the other.
        for (int precision = 17; precision <= 80; ++precision) {
            for (chars_format fmt : decimal_formats) {
                if (fmt == chars_format::fixed && std::fabs(v) > 1e40 && precision % 7 != 0) continue;
                ASSERT_EQ(ours(v, fmt, precision), runtime(v, fmt, precision))
                    << std::hexfloat << v << " precision " << precision;
            }
        }
    }
}

// A double has at most 767 significant digits, so 760, 767 and 768 lie around the point where
// digits run out and zeros follow. 5e-324 is 2^-1074 with 1074 decimals, so fixed text at 1100
// ends in 26 padding zeros.
TEST(PrecisionDouble, MatchesRuntimeForLongExpansions) {
    std::vector<double> values = {5e-324, 2.2250738585072014e-308, 1e308, 0.1, 1.0 / 3};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200; ++i) values.push_back(testing::random_double(rng));
    for (double v : values)
        for (int precision : {100, 400, 760, 767, 768, 1100})
            for (chars_format fmt : decimal_formats)
                ASSERT_EQ(ours(v, fmt, precision), runtime(v, fmt, precision))
                    << std::hexfloat << v << " precision " << precision;
}

TEST(PrecisionFloat, MatchesRuntimeOnTheWidenedValue) {
    std::mt19937_64 rng(9);
    for (int i = 0; i < 20000; ++i) {
        float const f = testing::random_float(rng);
        int const precision = static_cast<int>(rng() % 40);
        for (chars_format fmt : decimal_formats) {
            if (fmt == chars_format::fixed && std::fabs(f) > 1e20f) continue;
            ASSERT_EQ(ours(f, fmt, precision), runtime(f, fmt, precision)) << f;
        }
    }
    // General is capped at the 112 digits a float can have.
    float const tiny = std::numeric_limits<float>::denorm_min();
    // The value is 2^-149, which has 105 significant digits. %g drops trailing zeros, so asking
    // for 500 digits prints the same text as a cap at 112.
    EXPECT_EQ(ours(tiny, chars_format::general, 500), runtime(tiny, chars_format::general, 500));
}

TEST(PrecisionText, ExamplesCarriesAndTies) {
    struct Case {
        double value;
        chars_format fmt;
        int precision;
        char const* text;
    };
    // The expected texts are written out, so they hold without the runtime. General turns
    // scientific when the rounded exponent is below -4 or not less than the precision: 0.0001
    // stays plain, 0.00001 does not, and 99.99 at 2 digits rounds up to exponent 2 and gives
    // 1e+02.
    Case const cases[] = {
        {0.5, chars_format::fixed, 0, "0"},       {1.5, chars_format::fixed, 0, "2"},
        {2.5, chars_format::fixed, 0, "2"},       {9.96, chars_format::fixed, 1, "10.0"},
        {9.96, chars_format::scientific, 1, "1.0e+01"},
        {0.1, chars_format::fixed, 20, "0.10000000000000000555"},
        {123.456, chars_format::scientific, 2, "1.23e+02"},
        {0.0001, chars_format::general, 6, "0.0001"}, {0.00001, chars_format::general, 6, "1e-05"},
        {1e6, chars_format::general, 6, "1e+06"},  {123456, chars_format::general, 6, "123456"},
        {-0.0, chars_format::fixed, 3, "-0.000"},  {-0.0, chars_format::scientific, 3, "-0.000e+00"},
        {-0.0, chars_format::general, 3, "-0"},    {0.0, chars_format::scientific, 0, "0e+00"},
        {0.0, chars_format::fixed, 0, "0"},        {-0.0001, chars_format::fixed, 2, "-0.00"},
        {0.0006, chars_format::fixed, 3, "0.001"}, {0.0005, chars_format::fixed, 3, "0.001"},
        {0.00049, chars_format::fixed, 3, "0.000"}, {99.99, chars_format::general, 2, "1e+02"},
        {INFINITY, chars_format::fixed, 2, "inf"}, {-INFINITY, chars_format::scientific, 2, "-inf"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ours(c.value, c.fmt, c.precision), c.text) << c.value << " " << c.precision;
    // 0.5 has a single significant digit, so 999 of the 1000 decimals in fixed and all 1000 in
    // scientific are padding.
    EXPECT_EQ(ours(0.5, chars_format::fixed, 1000), "0.5" + std::string(999, '0'));
    EXPECT_EQ(ours(0.5, chars_format::scientific, 1000), "5." + std::string(1000, '0') + "e-01");
    EXPECT_EQ(ours(1.0, chars_format::general, -7), "1");
    EXPECT_EQ(ours(1.0, chars_format::fixed, -7), "1.000000");  // a negative precision is 6
}

TEST(PrecisionText, ExactRoomSucceedsAndOneLessFails) {
    std::mt19937_64 rng(21);
    std::vector<double> values = {9.96, 0.0005, 99.5, -0.0, 0.0, 1e308, 5e-324, -INFINITY};
    for (int i = 0; i < 300; ++i) values.push_back(testing::random_double(rng));
    std::vector<char> buffer(4096);
    for (double v : values) {
        for (int precision : {0, 1, 3, 17, 40}) {
            for (chars_format fmt : decimal_formats) {
                std::string const text = ours(v, fmt, precision);
                // The text has at least one character, so n - 1 is never negative; for "0" the
                // short call below gets an empty range.
                long const n = static_cast<long>(text.size());
                char* first = buffer.data();
                auto r = to_chars(first, first + n, v, fmt, precision);
                ASSERT_EQ(r.ec, std::errc{}) << text;
                ASSERT_EQ(std::string(first, r.ptr), text);
                // The successful call has just written the byte at n - 1, so the marks must be
                // laid again before the short call.
                std::fill(buffer.begin(), buffer.end(), '#');
                r = to_chars(first, first + n - 1, v, fmt, precision);
                ASSERT_EQ(r.ec, std::errc::value_too_large) << text;
                ASSERT_EQ(r.ptr, first + n - 1);
                ASSERT_EQ(buffer[static_cast<std::size_t>(n - 1)], '#') << "wrote at last: " << text;
            }
        }
    }
}

TEST(PrecisionText, HugePrecisionFailsWithoutWriting) {
    char buffer[64];
    for (chars_format fmt : decimal_formats) {
        // The precision is the largest int, so adding even the leading digit and the point to it
        // in int would overflow.
        auto r = to_chars(buffer, buffer + sizeof buffer, 0.1, fmt, 2147483647);
        if (fmt == chars_format::general) {
            // 0.1 is stored as a value with 55 decimals, so with "0." the text takes 57 characters
            // and fits the 64.
            EXPECT_EQ(r.ec, std::errc{});  // general drops the zeros
        } else {
            EXPECT_EQ(r.ec, std::errc::value_too_large);
            EXPECT_EQ(r.ptr, buffer + sizeof buffer);
        }
    }
}

}  // namespace
}  // namespace quelm::charconv
