// long double and __float128 decimal parsing against strtold and strtoflt128.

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

// Value and code against the runtime, for a text the whole of which is a
// number of the 128-bit grammar.
template <class T>
::testing::AssertionResult agrees_with_runtime(std::string const& text) {
    std::vector<char> copy(text.begin(), text.end());
    T got = 0;
    auto r = from_chars_erange(copy.data(), copy.data() + copy.size(), got);
    std::size_t consumed = 0;
    T want = test::runtime_parse<T>(text, &consumed);
    bool nonzero_text = text.find_first_of("123456789") < text.find_first_of("eE");
    bool want_range = is_infinite(want) || (want == 0 && nonzero_text);
    std::errc want_ec = want_range ? std::errc::result_out_of_range : std::errc{};
    if (bits_of(got) != bits_of(want) || r.ec != want_ec || consumed != text.size() ||
        r.ptr != copy.data() + copy.size())
        return ::testing::AssertionFailure()
               << "\"" << text << "\": got " << describe(got) << " ec " << static_cast<int>(r.ec)
               << " consumed " << (r.ptr - copy.data()) << ", want " << describe(want) << " ec "
               << static_cast<int>(want_ec);
    return ::testing::AssertionSuccess();
}

std::string random_digits(std::mt19937_64& rng, std::size_t n) {
    std::string s;
    s += static_cast<char>('1' + rng() % 9);
    while (s.size() < n) s += static_cast<char>('0' + rng() % 10);
    return s;
}

// The exact path takes one multiplication or division by a power of ten; it
// must round as the runtime does for every exponent near its range, with the
// significand sizes that reach its bounds.
template <class T>
void check_exact_path_range(int min_e, int max_e, int max_digits) {
    std::mt19937_64 rng(test::sample_seed + 10);
    for (int e = min_e; e <= max_e; ++e) {
        for (std::size_t i = 0; i < test::samples(300) + 10; ++i) {
            std::string t = random_digits(rng, 1 + rng() % max_digits) + "e" + std::to_string(e);
            ASSERT_TRUE(agrees_with_runtime<T>(t));
        }
    }
}

TEST(FromCharsWide, LongDoubleExactPathRoundsCorrectly) {
    check_exact_path_range<long double>(-40, 34, 20);
}

TEST(FromCharsWide, Float128ExactPathRoundsCorrectly) {
    check_exact_path_range<__float128>(-60, 55, 35);
}

TEST(FromCharsWide, HardCases) {
    std::vector<std::string> const texts = {
        // 2^64 + 1 and neighbours: a tie in long double.
        "18446744073709551617", "18446744073709551619", "18446744073709551617.00000000001",
        "10384593717069655257060992658440193",  // 2^113 + 1: a tie in __float128
        "0.1", "1e23", "1e4932", "1.18973149535723176502e4932", "1.18973149535723176508575932662800702e4932",
        "1.2e4932", "1e4933", "3.64519953188247460253e-4951", "1.8e-4951", "1.9e-4951",
        "6.4751751194380251109244389582276465525e-4966", "3.2e-4966", "3.3e-4966",
        "123456789012345678901234567890123456789e-5000",  // a __float128 subnormal
        "0.5000000000000000000000000000000000000001",     // digits above 2^128
        "340282366920938463463374607431768211457",        // 2^128 + 1
        "99999999999999999999999999999999999999999999999999e-20",
        "0.000000000000000000000000000000000000000000000000000000000000001",
        "1e-5000", "-1e5000", "1e-4990", "1e-5005", "1e-5004",
    };
    for (auto const& t : texts) {
        EXPECT_TRUE(agrees_with_runtime<long double>(t));
        EXPECT_TRUE(agrees_with_runtime<__float128>(t));
    }
}

// Near the smallest __float128 subnormals, values come back as themselves and
// not as zero.
TEST(FromCharsWide, Float128SmallestSubnormalsSurvive) {
    __float128 tiny;
    unsigned __int128 one = 1;
    std::memcpy(&tiny, &one, sizeof tiny);  // the smallest subnormal
    char buf[128];
    for (int k = 1; k <= 1000; k += 37) {
        quadmath_snprintf(buf, sizeof buf, "%.40Qe", tiny * k);
        __float128 got = 0;
        auto r = from_chars(buf, buf + std::strlen(buf), got);
        EXPECT_EQ(r.ec, std::errc{}) << buf;
        EXPECT_EQ(bits_of(got), bits_of(tiny * k)) << buf;
    }
}

template <class T>
std::string print(T v, int digits) {
    char buf[256];
    if constexpr (std::is_same_v<T, __float128>) {
        quadmath_snprintf(buf, sizeof buf, "%.*Qe", digits, v);
    } else {
        std::snprintf(buf, sizeof buf, "%.*Le", digits, v);
    }
    return buf;
}

template <class T>
T random_finite(std::mt19937_64& rng) {
    for (;;) {
        unsigned char bytes[16] = {};
        std::uint64_t a = rng(), b = rng();
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
        if constexpr (std::is_same_v<T, long double>) {
            // Canonical forms only: the integer bit is set exactly when the
            // exponent field is not zero (no unnormals, no pseudo-denormals).
            bool subnormal = (bytes[8] | (bytes[9] & 0x7F)) == 0;
            bytes[7] = static_cast<unsigned char>(subnormal ? bytes[7] & 0x7F : bytes[7] | 0x80);
        }
        T v;
        std::memcpy(&v, bytes, sizeof v);
        if (!is_infinite(v) && v == v) return v;
    }
}

template <class T>
T next_up(T v) {
    if constexpr (std::is_same_v<T, __float128>) {
        return nextafterq(v, __builtin_infq());
    } else {
        return std::nextafter(v, LDBL_MAX);
    }
}

// Random values printed with enough digits to read back, with more, and near
// the halfway points between neighbours; random digit strings of every length
// with exponents across the whole range.
template <class T>
void check_random_texts(int round_trip_digits, std::size_t n) {
    std::mt19937_64 rng(test::sample_seed + 11);
    for (std::size_t i = 0; i < n; ++i) {
        T v = random_finite<T>(rng);
        switch (i % 4) {
        case 0: {
            std::string t = print(v, round_trip_digits - 1);
            T got = 0;
            auto r = from_chars(t.data(), t.data() + t.size(), got);
            ASSERT_TRUE(r.ec == std::errc{} && bits_of(got) == bits_of(v)) << t;
            break;
        }
        case 1:
            ASSERT_TRUE(agrees_with_runtime<T>(print(v, round_trip_digits + static_cast<int>(rng() % 20))));
            break;
        case 2: {
            if (v < 0) v = -v;
            T up = next_up(v);
            if (is_infinite(up)) break;
            // Up to 40 digits of the midpoint: near the tie, on either side.
            T mid = v + (up - v) / 2;  // rounds, but lands next to the tie
            ASSERT_TRUE(agrees_with_runtime<T>(print(mid, 30 + static_cast<int>(rng() % 12))));
            break;
        }
        default: {
            std::string t = random_digits(rng, 1 + rng() % 60);
            t.insert(1 + rng() % t.size(), ".");
            t += "e" + std::to_string(static_cast<int>(rng() % 9960) - 4990);
            ASSERT_TRUE(agrees_with_runtime<T>(t));
        }
        }
    }
}

TEST(FromCharsWide, RandomLongDoublesAgreeWithStrtold) {
    check_random_texts<long double>(21, test::samples(1000000));
}

TEST(FromCharsWide, RandomFloat128sAgreeWithStrtoflt128) {
    check_random_texts<__float128>(36, test::samples(1000000));
}

// Texts of 1023 and 1024 characters or more take the runtime fallback through
// a stack copy and a heap copy; both read the whole text.
TEST(FromCharsWide, FallbackCopiesOnStackAndHeap) {
    for (std::size_t length : {1022u, 1023u, 1024u, 1025u, 100000u}) {
        std::string t = "1.";
        std::mt19937_64 rng(length);
        while (t.size() < length - 5) t += static_cast<char>('0' + rng() % 10);
        t += "e-17";
        ASSERT_EQ(t.size(), length - 1);
        t += '3';  // e-173
        EXPECT_TRUE(agrees_with_runtime<long double>(t)) << length;
        EXPECT_TRUE(agrees_with_runtime<__float128>(t)) << length;
    }
}

}  // namespace
}  // namespace quelm::charconv
