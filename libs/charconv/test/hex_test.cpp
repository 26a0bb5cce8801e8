// Hexadecimal text of all four types against the standard library (float,
// double, long double) and against reading the text back (__float128).

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <quadmath.h>

#include <cmath>
#include <limits>

namespace quelm::charconv {
namespace {

using testing::ours;
using testing::standard;

template <class T>
void expect_like_standard(T v) {
    // Zero is printed by the dispatcher as 0p+0 like the standard library,
    // except for long double (0p-16386), checked separately.
    ASSERT_EQ(ours(v, chars_format::hex), standard(v, chars_format::hex)) << std::hexfloat << v;
    for (int precision = 0; precision <= 20; ++precision)
        ASSERT_EQ(ours(v, chars_format::hex, precision), standard(v, chars_format::hex, precision))
            << std::hexfloat << v << " precision " << precision;
}

TEST(HexText, MatchesStandardLibraryForFloatDoubleAndLongDouble) {
    std::mt19937_64 rng(17);
    for (int i = 0; i < 5000; ++i) {
        expect_like_standard(testing::random_double(rng));
        expect_like_standard(testing::random_float(rng));
        long double l;
        std::uint64_t const significand = rng() | (std::uint64_t{1} << 63);
        std::uint16_t const exponent = static_cast<std::uint16_t>(rng() % 0x7fff) | (i % 2 ? 0x8000 : 0);
        std::memset(&l, 0, sizeof l);
        std::memcpy(&l, &significand, 8);
        std::memcpy(reinterpret_cast<char*>(&l) + 8, &exponent, 2);
        if (l != 0) expect_like_standard(l);
    }
    double const doubles[] = {1.0, 3.0, 0.5, 1.96875, 1.5, 1.25, 5e-324, 2.2250738585072014e-308,
                              std::numeric_limits<double>::max(), -0.1};
    for (double v : doubles) expect_like_standard(v);
    float const floats[] = {1.0f, 1.96875f, std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max()};
    for (float v : floats) expect_like_standard(v);
    long double const longs[] = {1.0L, 1.0L / 3, 0x1.fffffffffffffffep0L, 0xf.8p0L, 0xf.fffffffffffffffp0L,
                                 std::numeric_limits<long double>::denorm_min(),
                                 std::numeric_limits<long double>::max()};
    for (long double v : longs) expect_like_standard(v);
}

TEST(HexText, Examples) {
    EXPECT_EQ(ours(1.0, chars_format::hex), "1p+0");
    EXPECT_EQ(ours(1.0, chars_format::hex, 3), "1.000p+0");
    EXPECT_EQ(ours(3.0, chars_format::hex), "1.8p+1");
    EXPECT_EQ(ours(0.5, chars_format::hex), "1p-1");
    EXPECT_EQ(ours(5e-324, chars_format::hex), "0.0000000000001p-1022");
    EXPECT_EQ(ours(1.5, chars_format::hex, 0), "2p+0");      // a tie goes to even
    EXPECT_EQ(ours(1.25, chars_format::hex, 0), "1p+0");
    EXPECT_EQ(ours(1.96875, chars_format::hex, 0), "2p+0");  // the carry reaches the leading digit
    EXPECT_EQ(ours(0.0L, chars_format::hex), "0p-16386");
    EXPECT_EQ(ours(-0.0L, chars_format::hex), "0p-16386");  // sign by comparison with zero
    EXPECT_EQ(ours(__float128(0), chars_format::hex), "0p-16382");
    EXPECT_EQ(ours(__float128(1), chars_format::hex), "1p+0");
    EXPECT_EQ(ours(__float128(-3), chars_format::hex), "-1.8p+1");
    // A carry out of the long double's four-bit leading digit.
    EXPECT_EQ(ours(0xf.fffffffffffffffp0L, chars_format::hex, 2), "1.00p+4");
}

// "0x" after any sign, as strtoflt128 reads it.
std::string with_prefix(std::string const& text) {
    return text[0] == '-' ? "-0x" + text.substr(1) : "0x" + text;
}

TEST(HexText, Float128ReadsBackAndRounds) {
    std::mt19937_64 rng(19);
    for (int i = 0; i < 20000; ++i) {
        unsigned __int128 const bits = (static_cast<unsigned __int128>(rng()) << 64) | rng();
        auto const v = testing::from_bits<__float128>(bits);
        if (isnanq(v) || isinfq(v)) continue;
        std::string const text = ours(v, chars_format::hex);
        __float128 const back = strtoflt128(with_prefix(text).c_str(), nullptr);
        ASSERT_TRUE(back == v) << text;
        // Rounded to 5 digits: compare with the runtime's %.5Qa.
        char want[128];
        quadmath_snprintf(want, sizeof want, "%.5Qa", v);
        __float128 const rounded = strtoflt128(with_prefix(ours(v, chars_format::hex, 5)).c_str(), nullptr);
        ASSERT_TRUE(rounded == strtoflt128(want, nullptr)) << text << " vs " << want;
    }
}

TEST(HexText, RoomForTheRequestedDigits) {
    // The printer asks for room for the leading digit, the point, p digits,
    // 'p', the sign and the exponent digits less one; the exponent itself
    // must then fit too.
    char buffer[64];
    EXPECT_EQ(to_chars(buffer, buffer + 8, 1.0, chars_format::hex, 3).ec, std::errc{});
    EXPECT_EQ(to_chars(buffer, buffer + 7, 1.0, chars_format::hex, 3).ec, std::errc::value_too_large);
    EXPECT_EQ(to_chars(buffer, buffer + 21, 1.0, chars_format::hex).ec, std::errc{});
    EXPECT_EQ(to_chars(buffer, buffer + 20, 1.0, chars_format::hex).ec, std::errc::value_too_large);
    EXPECT_EQ(to_chars(buffer, buffer + 9, 1.0, chars_format::hex, 3).ptr - buffer, 8);
}

}  // namespace
}  // namespace quelm::charconv
