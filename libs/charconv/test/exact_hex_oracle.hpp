#pragma once

// An exact oracle for hexadecimal texts: the hexadecimal digits are the
// significand's bits, so the correctly rounded value follows from integer
// work alone (no runtime parser, some of which misround subnormals).

#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quelm::charconv::test {

template <class T>
struct binary_format;
template <>
struct binary_format<float> {
    static constexpr int precision = 24, min_exponent = -126, max_exponent = 127;
};
template <>
struct binary_format<double> {
    static constexpr int precision = 53, min_exponent = -1022, max_exponent = 1023;
};
template <>
struct binary_format<long double> {
    static constexpr int precision = 64, min_exponent = -16382, max_exponent = 16383;
};
template <>
struct binary_format<__float128> {
    static constexpr int precision = 113, min_exponent = -16382, max_exponent = 16383;
};

struct exact_hex_result {
    bool out_of_range;  // overflow to infinity, or a non-zero text rounded to zero
};

// Reads the hexadecimal text (no "0x"; an optional '-', digits with at most
// one '.', an optional "p" exponent) and rounds it to nearest, ties to even.
template <class T>
T exact_hex_value(std::string_view text, exact_hex_result* result = nullptr) {
    using format = binary_format<T>;
    std::size_t i = 0;
    bool const negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    auto const digit_value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<int> digits;  // from the first non-zero digit on
    long long fraction_digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && !point) {
            point = true;
            continue;
        }
        int const v = digit_value(text[i]);
        if (v < 0) break;
        if (point) ++fraction_digits;
        if (!digits.empty() || v != 0) digits.push_back(v);
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'p' || text[i] == 'P')) {
        ++i;
        bool const minus = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 1000000000000LL) exponent = exponent * 10 + (text[i] - '0');
        if (minus) exponent = -exponent;
    }
    auto const finish = [&](T magnitude, bool out_of_range) {
        if (result) result->out_of_range = out_of_range;
        return negative ? -magnitude : magnitude;
    };
    if (digits.empty()) return finish(T(0), false);

    // Bit j (0 = the leading one) of the significand M = the digits read as
    // one integer; value = M x 2^(exponent - 4 x fraction_digits).
    int const lead_bits = digits[0] >= 8 ? 4 : digits[0] >= 4 ? 3 : digits[0] >= 2 ? 2 : 1;
    long long const length = 4 * static_cast<long long>(digits.size()) - (4 - lead_bits);
    auto const bit = [&](long long j) {
        long long const g = j + (4 - lead_bits);
        return (digits[static_cast<std::size_t>(g / 4)] >> (3 - g % 4)) & 1;
    };
    long long const top = length - 1 + exponent - 4 * fraction_digits;  // value in [2^top, 2^(top+1))
    T const infinity = static_cast<T>(__builtin_huge_val());
    if (top > format::max_exponent) return finish(infinity, true);
    long long const keep = std::min<long long>(format::precision, top - format::min_exponent + format::precision);
    if (keep < 0) return finish(T(0), true);

    unsigned __int128 q = 0;
    for (long long j = 0; j < keep; ++j) q = q << 1 | (j < length ? static_cast<unsigned>(bit(j)) : 0u);
    bool const round = keep < length && bit(keep) != 0;
    bool sticky = false;
    for (long long j = keep + 1; j < length && !sticky; ++j) sticky = bit(j) != 0;
    if (round && (sticky || (q & 1) != 0)) ++q;
    if (q == 0) return finish(T(0), true);
    if (q == static_cast<unsigned __int128>(1) << keep && top + 1 > format::max_exponent)
        return finish(infinity, true);
    int const scale = static_cast<int>(top - keep + 1);  // weight of q's last bit
    T magnitude;
    if constexpr (std::is_same_v<T, __float128>) {
        magnitude = scalbnq(static_cast<__float128>(q), scale);
    } else {
        magnitude = std::ldexp(static_cast<T>(q), scale);
    }
    return finish(magnitude, false);
}

}  // namespace quelm::charconv::test
