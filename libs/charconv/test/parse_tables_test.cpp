// The generated parse tables, recomputed in C++ by other means: exact
// multi-word products checked against their defining inequalities, and the
// runtime's own parsers.

#include "wide_powers_of_ten.hpp"

#include <quelm/charconv/detail/from_chars_signed_integer.hpp>

#include <quadmath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint64_t const power_of_five[][2] = {
#include "power_of_five_table.inc"
};

using quelm::charconv::detail::float128_powers_of_ten;
using quelm::charconv::detail::long_double_powers_of_ten;

// Unsigned big integer in 32-bit words, least significant first.
using natural = std::vector<std::uint32_t>;

void trim(natural& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

natural from_words(std::uint64_t high, std::uint64_t low) {
    natural a = {static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32),
                 static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(high >> 32)};
    trim(a);
    return a;
}

natural multiply(natural const& a, natural const& b) {
    natural r(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            std::uint64_t t = static_cast<std::uint64_t>(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        r[i + b.size()] += static_cast<std::uint32_t>(carry);
    }
    trim(r);
    return r;
}

natural power(std::uint32_t base, int exponent) {
    natural r = {1};
    for (int i = 0; i < exponent; ++i) r = multiply(r, natural{base});
    return r;
}

natural power_of_two(int exponent) {
    natural r(static_cast<std::size_t>(exponent / 32 + 1), 0);
    r.back() = 1u << (exponent % 32);
    return r;
}

natural add_small(natural a, std::int64_t delta) {  // delta of -1 or +1, a > 0
    std::size_t i = 0;
    if (delta > 0) {
        for (; i < a.size() && ++a[i] == 0; ++i) {}
        if (i == a.size()) a.push_back(1);
    } else {
        for (; a[i]-- == 0; ++i) {}
    }
    trim(a);
    return a;
}

int compare(natural const& a, natural const& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int bit_length(natural const& a) {
    return a.empty() ? 0 : static_cast<int>(32 * (a.size() - 1)) + 32 - __builtin_clz(a.back());
}

// T[q], q >= 0: the truncated 128 leading bits of 5^q, so
// T x 2^s <= 5^q < (T + 1) x 2^s with s = bitlen(5^q) - 128 (or T = 5^q x 2^-s).
// T[q], q < 0: floor((floor(2^X / 5^-q) + 1) / 2^j) with X = z + 127 (q >= -27)
// or 2z + 128, j the halvings to bring it below 2^128. That holds exactly when
// (T x 2^j - 1) x 5^-q <= 2^X < ((T + 1) x 2^j - 1) x 5^-q.
TEST(ParseTables, PowersOfFiveMeetTheirDefinition) {
    ASSERT_EQ(sizeof power_of_five / sizeof power_of_five[0], 651u);
    for (int q = -342; q <= 308; ++q) {
        auto const* entry = power_of_five[q + 342];
        natural t = from_words(entry[0], entry[1]);
        ASSERT_EQ(bit_length(t), 128) << "q = " << q;
        if (q >= 0) {
            natural p = power(5, q);
            int s = bit_length(p) - 128;
            if (s <= 0) {
                ASSERT_EQ(compare(t, multiply(p, power_of_two(-s))), 0) << "q = " << q;
            } else {
                ASSERT_LE(compare(multiply(t, power_of_two(s)), p), 0) << "q = " << q;
                ASSERT_GT(compare(multiply(add_small(t, 1), power_of_two(s)), p), 0) << "q = " << q;
            }
            continue;
        }
        natural d = power(5, -q);
        int z = bit_length(d);
        int x = q >= -27 ? z + 127 : 2 * z + 128;
        // floor(2^X / d) + 1 has bitlen X - z + 1 or so; j brings it to 128 bits.
        int j = q >= -27 ? 0 : (x - z + 1) - 128;
        natural lower = multiply(add_small(multiply(t, power_of_two(j)), -1), d);
        natural upper = multiply(add_small(multiply(add_small(t, 1), power_of_two(j)), -1), d);
        natural two_x = power_of_two(x);
        bool fits = compare(lower, two_x) <= 0 && compare(two_x, upper) < 0;
        if (!fits && j > 0) {  // the quotient may be one bit shorter
            --j;
            lower = multiply(add_small(multiply(t, power_of_two(j)), -1), d);
            upper = multiply(add_small(multiply(add_small(t, 1), power_of_two(j)), -1), d);
            fits = compare(lower, two_x) <= 0 && compare(two_x, upper) < 0;
        }
        ASSERT_TRUE(fits) << "q = " << q;
    }
}

// 10^k rounded to __float128 and long double equals what the runtime's
// parsers make of "1ek"; up to 10^48 and 10^27 the powers are exact.
TEST(ParseTables, WidePowersOfTenAreTheNearestValues) {
    for (int k = 0; k <= 55; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", k);
        __float128 q = strtoflt128(text, nullptr);
        unsigned __int128 bits;
        std::memcpy(&bits, &q, sizeof bits);
        EXPECT_EQ(float128_powers_of_ten[k].high, static_cast<std::uint64_t>(bits >> 64)) << text;
        EXPECT_EQ(float128_powers_of_ten[k].low, static_cast<std::uint64_t>(bits)) << text;

        long double ld = std::strtold(text, nullptr);
        std::uint64_t significand;
        std::uint16_t exponent;
        std::memcpy(&significand, &ld, 8);
        std::memcpy(&exponent, reinterpret_cast<char const*>(&ld) + 8, 2);
        EXPECT_EQ(long_double_powers_of_ten[k].significand, significand) << text;
        EXPECT_EQ(long_double_powers_of_ten[k].exponent, exponent) << text;
    }
}

// log_b(2) within an ulp or two of the long double quotient, and every digit
// count it gives fits its width.
TEST(ParseTables, LogBaseOfTwoGivesSafeDigitCounts) {
    using quelm::charconv::detail::log_base_of_two;
    using quelm::charconv::detail::unchecked_digit_count;
    EXPECT_EQ(log_base_of_two[0], 1.0);
    EXPECT_EQ(log_base_of_two[14], 0.25);
    EXPECT_NEAR(log_base_of_two[8], 0.301029995664, 1e-12);
    for (unsigned b = 2; b <= 36; ++b) {
        long double exact = std::log(2.0L) / std::log(static_cast<long double>(b));
        EXPECT_NEAR(log_base_of_two[b - 2], static_cast<double>(exact), 4e-16 * exact) << b;
        for (int width : {63, 64, 127, 128}) {
            int n = unchecked_digit_count(width, b);
            natural largest = add_small(power(b, n), -1);
            EXPECT_LE(bit_length(largest), width) << "base " << b << " width " << width;
            EXPECT_GE(n, static_cast<int>(width * exact) - 1) << "base " << b << " width " << width;
        }
    }
}

}  // namespace
