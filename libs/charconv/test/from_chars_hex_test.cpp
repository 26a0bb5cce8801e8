// Hexadecimal parsing of all four types against the runtime's hexadecimal
// parsers (which take the same text after a "0x" prefix) and against exact
// integer scaling of the digits.

#include "exact_hex_oracle.hpp"
#include "parse_oracle.hpp"
#include "sample_size.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quelm::charconv {
namespace {

using test::bits_of;
using test::describe;
using test::is_infinite;

// Checks value, code and consumed length of one hexadecimal text against the runtime. The text
// must be a number from end to end, without a prefix, because anything short of full consumption
// counts as a failure.
template <class T>
::testing::AssertionResult agrees_with_runtime(std::string const& text) {
    std::vector<char> copy(text.begin(), text.end());
    T got = 0;
    auto r = from_chars_erange(copy.data(), copy.data() + copy.size(), got, chars_format::hex);
    bool negative = text[0] == '-';
    // The prefix has to go between the sign and the digits: "-0.1p-2" becomes "-0x0.1p-2".
    std::string prefixed = (negative ? "-0x" : "0x") + text.substr(negative ? 1 : 0);
    T want = test::runtime_parse<T>(prefixed);
    if constexpr (std::is_same_v<T, __float128>) {
        // libquadmath's hexadecimal reading is only trusted for normal
        // results: it rounds a tie at half the smallest subnormal up and gives
        // a NaN pattern for texts that overflow. Those are hand-worked below.
        __float128 magnitude = want < 0 ? -want : want;
        // The bounds are the smallest normal value and the first power beyond the largest finite
        // one. Outside them the function reports success without looking at `got`, and that
        // includes plain zeros, so a pass for __float128 proves something only for normal results.
        if (!(magnitude >= scalbnq(1, -16382) && magnitude < scalbnq(1, 16384)))  // NaN fails both
            return ::testing::AssertionSuccess();
    }
    // Tells an underflow from a true zero by looking for a non-zero digit before the exponent.
    // "1p-1075" as a double gives zero with a "1" before the 'p', so out of range is expected;
    // "0p5" has no such digit and is a success. Without a 'p' the second search yields npos, which
    // is larger than any position, so the test still holds.
    bool nonzero = text.find_first_of("123456789abcdefABCDEF") < text.find_first_of("pP");
    bool range = is_infinite(want) || (want == 0 && nonzero);
    std::errc want_ec = range ? std::errc::result_out_of_range : std::errc{};
    if (bits_of(got) != bits_of(want) || r.ec != want_ec || r.ptr != copy.data() + copy.size())
        return ::testing::AssertionFailure() << "\"" << text << "\": got " << describe(got)
                                             << " ec " << static_cast<int>(r.ec) << ", want "
                                             << describe(want);
    return ::testing::AssertionSuccess();
}

template <class T>
void check_all(std::vector<std::string> const& texts) {
    for (auto const& t : texts) EXPECT_TRUE(agrees_with_runtime<T>(t)) << typeid(T).name();
}

TEST(FromCharsHex, Examples) {
    std::vector<std::string> const texts = {
        "1.8p1", "-0.1p-2", "1p1024", "1p1023", "1.fffffffffffffp1023", "1.fffffffffffff8p1023",
        "1p-1074", "1p-1075", "1.0000000000001p-1075", "1.8p-1075", "0.8p-1073", "1p-149",
        "1p-150", "1.000002p-150", "1.fffffep127", "1.ffffffp127", "1p128", "1p16384", "1p16383",
        "1p-16445", "1p-16446", "1.8p-16446", "1p-16494", "1p-16495", "1.0000001p-16495",
        "ffffffffffffffffffffffffffffffffffffffff", "1.00000000000000000000000000000000001p0",
        "1.000000000000000000000000000000008p0", "1.000000000000000000000000000000018p0",
        "123456789abcdef0123456789abcdef0123p-100", "0.00000000000000000000000000000000001p0",
        "1.0000000000000800000000000000001p0",  // more than 16 digits, just above a double tie
        "1.00000000000008p0", "1.00000000000018p0", "1.000001p0", "1.000003p0",
    };
    // All types share one list, since a text that is a hard case for one is often an easy one for
    // another. "1p-150" is half the smallest float subnormal, a tie that goes to zero and out of
    // range, yet double holds it exactly. "1.00000000000008p0" is 1 + 2^-53, a tie for double that
    // goes to the even neighbour, 1.
    check_all<float>(texts);
    check_all<double>(texts);
    check_all<long double>(texts);
    check_all<__float128>(texts);
}

// __float128 at the ends of its range, worked by hand: 2^-16494 is the smallest
// subnormal, 2^16384 the first power beyond the largest finite value.
TEST(FromCharsHex, Float128RangeEnds) {
    struct row {
        char const* text;
        std::errc ec;
        unsigned __int128 bits;
    };
    using u128 = unsigned __int128;
    // In these patterns 1 is the smallest subnormal, 0x7FFF << 112 is infinity, and one less than
    // that is the largest finite value. The long negative text shows how digits add to the
    // exponent: its 18 digits start with a 3 and so span 70 bits, which puts the leading bit at
    // 2^(69 + 16315) = 2^16384, just out of range.
    row const rows[] = {
        {"1p-16494", std::errc{}, 1},
        {"1p-16495", std::errc::result_out_of_range, 0},        // a tie: to even, zero
        {"1.0000001p-16495", std::errc{}, 1},                   // above the tie
        {"3p-16495", std::errc{}, 2},                           // a tie: to even, two
        {"-0.ffffp-16494", std::errc{}, u128{1} << 127 | 1},
        {"1p-16500", std::errc::result_out_of_range, 0},
        {"1p16384", std::errc::result_out_of_range, u128{0x7FFF} << 112},
        {"-35373e12dBb47765a8p16315", std::errc::result_out_of_range, u128{0xFFFF} << 112},
        {"1.ffffffffffffffffffffffffffff8p16383", std::errc::result_out_of_range, u128{0x7FFF} << 112},
        {"1.ffffffffffffffffffffffffffff7p16383", std::errc{}, (u128{0x7FFF} << 112) - 1},
    };
    for (auto const& r : rows) {
        __float128 got = 0;
        auto res = from_chars_erange(r.text, r.text + std::strlen(r.text), got, chars_format::hex);
        EXPECT_EQ(res.ec, r.ec) << r.text;
        EXPECT_EQ(res.ptr, r.text + std::strlen(r.text)) << r.text;
        EXPECT_EQ(test::hex128(bits_of(got)), test::hex128(r.bits)) << r.text;
    }
}

TEST(FromCharsHex, RandomTextsAgreeWithTheRuntime) {
    std::mt19937_64 rng(test::sample_seed + 20);
    char const digits[] = "0123456789abcdefABCDEF";
    for (std::size_t i = 0; i < test::samples(200000); ++i) {
        std::string t;
        if (rng() % 4 == 0) t += '-';
        std::size_t n = 1 + rng() % 40;
        // The modulus 22 covers the ten digits and both cases of a to f, and leaves out the
        // terminating null of the array.
        for (std::size_t k = 0; k < n; ++k) t += digits[rng() % 22];
        // The offset from the end is at most n - 1, so at least one digit stays in front of the
        // point and the point never lands before the sign. For "-abc" with n = 3 the results are
        // "-abc.", "-ab.c" and "-a.bc".
        if (rng() % 2) t.insert(t.size() - rng() % n, ".");
        // Odd rounds draw exponents from -300 to 299, even rounds from -33000 to 32999, which goes
        // past both ends of the widest types.
        int range = i % 2 ? 300 : 33000;
        t += "p" + std::to_string(static_cast<int>(rng() % (2 * range)) - range);
        ASSERT_TRUE(agrees_with_runtime<float>(t));
        ASSERT_TRUE(agrees_with_runtime<double>(t));
        ASSERT_TRUE(agrees_with_runtime<long double>(t));
        ASSERT_TRUE(agrees_with_runtime<__float128>(t));
    }
}

// Works like agrees_with_runtime, but takes both the value and the range verdict from the exact
// oracle. It has no exemption for __float128, so subnormal and overflowing results of that type
// are compared as well.
template <class T>
::testing::AssertionResult agrees_with_exact_scaling(std::string const& text) {
    std::vector<char> copy(text.begin(), text.end());
    T got = 0;
    auto r = from_chars_erange(copy.data(), copy.data() + copy.size(), got, chars_format::hex);
    test::exact_hex_result exact{};
    // This call also fills `exact`, so it has to come before out_of_range is read.
    T const want = test::exact_hex_value<T>(text, &exact);
    std::errc const want_ec = exact.out_of_range ? std::errc::result_out_of_range : std::errc{};
    if (bits_of(got) != bits_of(want) || r.ec != want_ec || r.ptr != copy.data() + copy.size())
        return ::testing::AssertionFailure() << "\"" << text << "\": got " << describe(got)
                                             << " ec " << static_cast<int>(r.ec) << ", want "
                                             << describe(want);
    return ::testing::AssertionSuccess();
}

TEST(FromCharsHex, RangeEndsAgreeWithExactScaling) {
    // 559240.53125 x 2^-149 rounds to 0x1.11112p-130, where the runtime's
    // strtof gives 0x1.1111p-130.
    float value = 0;
    char const text[] = "4444444p-156";
    auto const r = from_chars(text, text + sizeof text - 1, value, chars_format::hex);
    EXPECT_EQ(r.ec, std::errc{});
    // 0x111112 x 2^-150 equals 0x88889 x 2^-149, which is 559241 units of the smallest subnormal,
    // so ldexp builds the expected value without rounding.
    EXPECT_EQ(test::hex128(bits_of(value)), test::hex128(bits_of(std::ldexp(0x111112p0f, -150))));
    EXPECT_TRUE(agrees_with_exact_scaling<float>(text));

    // Random digits scaled into and around each type's subnormal range and
    // across its overflow threshold.
    std::mt19937_64 rng(test::sample_seed + 21);
    char const digits[] = "0123456789abcdefABCDEF";
    struct range {
        int low, high;
    };
    // The first row aims at the low ends of float, double and the two wide types in turn, the
    // second at their overflow thresholds. The digits shift the value further: 40 of them without
    // a point can add almost 160 to the binary exponent.
    range const ranges[] = {{-190, -110}, {-1130, -1000}, {-16520, -16360},
                            {100, 150},   {1000, 1050},   {16350, 16400}};
    for (std::size_t i = 0; i < test::samples(100000); ++i) {
        std::string t;
        if (rng() % 4 == 0) t += '-';
        std::size_t n = 1 + rng() % 40;
        for (std::size_t k = 0; k < n; ++k) t += digits[rng() % 22];
        if (rng() % 2) t.insert(t.size() - rng() % n, ".");
        // The 6 is the number of rows in `ranges` and must change with it.
        range const& e = ranges[i % 6];
        // `high` itself is not drawn, so the first range gives -190 to -111. Each range needs high
        // above low, or the modulus would be zero.
        t += "p" + std::to_string(e.low + static_cast<int>(rng() % static_cast<unsigned>(e.high - e.low)));
        ASSERT_TRUE(agrees_with_exact_scaling<float>(t));
        ASSERT_TRUE(agrees_with_exact_scaling<double>(t));
        ASSERT_TRUE(agrees_with_exact_scaling<long double>(t));
        ASSERT_TRUE(agrees_with_exact_scaling<__float128>(t));
    }
}

}  // namespace
}  // namespace quelm::charconv
