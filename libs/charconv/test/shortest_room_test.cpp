// Room boundaries of shortest float and double text: for every form, every
// digit count and every exponent width, the least room that succeeds is the
// documented one and never less than the text, every smaller room fails
// (writing nothing, but for hexadecimal text), and nothing is ever written
// at or past `last`.

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace quelm::charconv {
namespace {

int digit_count(long v) {
    v = std::labs(v);
    int n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
}

// The shortest decimal of a finite non-zero value: its digits and the
// scientific exponent X (value = d.ddd x 10^X), read off the standard
// library's scientific text.
struct shortest_digits {
    int count;
    int exponent;
};

template <class T>
shortest_digits digits_of(T value) {
    std::string const text = testing::standard(std::fabs(value), chars_format::scientific);
    std::size_t const e = text.find('e');
    int const count = static_cast<int>(e) - (e > 1 ? 1 : 0);
    return {count, std::atoi(text.c_str() + e + 1)};
}

template <class T>
struct limits;
template <>
struct limits<double> {
    static constexpr int max_digits = 17;
    static constexpr int fixed_minimum = 17;
    static constexpr int hex_digits = 17;
    static constexpr double fixed_lower = 1e-5;
    static constexpr double integer_lower = 1e16;
    static constexpr double integer_upper = 18446744073709551616.0;
    static constexpr int lowest_exponent = -324;
    static constexpr int highest_exponent = 308;
};
template <>
struct limits<float> {
    static constexpr int max_digits = 9;
    static constexpr int fixed_minimum = 9;
    static constexpr int hex_digits = 9;
    static constexpr float fixed_lower = 1e-5f;
    static constexpr float integer_lower = 1e7f;
    static constexpr float integer_upper = 4294967296.0f;
    static constexpr int lowest_exponent = -45;
    static constexpr int highest_exponent = 38;
};

// The documented least room: the scientific printer asks for 12 (20 for a
// double of more than 8 digits) plus the digits of the exponent of its
// last printed group; fixed shortest for 17 (float 9) and for the digits,
// the sign, 3 and the digits of the last digit's exponent; the integer road
// for its digits. Never less than the text itself.
template <class T>
long least_room(T value, chars_format fmt, long text_length) {
    using L = limits<T>;
    long const sign = std::signbit(value) ? 1 : 0;
    if (fmt == chars_format::hex) {
        // Hexadecimal text asks for room for all of the type's fraction
        // digits (17 for double, 9 for float), the exponent's digits, the
        // leading digit, the point and the 'p'.
        std::string const text = testing::ours(value, fmt);
        long const exponent_digits = static_cast<long>(text.size() - text.find('p')) - 2;
        return std::max(text_length, L::hex_digits + exponent_digits + 3 + sign);
    }
    shortest_digits const d = digits_of(value);
    int const k = d.exponent - d.count + 1;  // exponent of the last digit
    T const a = std::fabs(value);
    bool fixed_road = fmt == chars_format::fixed;
    if (fmt == chars_format::general) {
        if (a >= L::integer_lower && a < L::integer_upper) return text_length;
        fixed_road = a > L::fixed_lower && a < L::integer_lower;
    }
    long minimum;
    if (fixed_road) {
        long const needed = d.count + sign + 3 + (k != 0 ? digit_count(k) : 0);
        minimum = std::max<long>(L::fixed_minimum, needed);
    } else {
        bool const split = sizeof(T) == 8 && d.count > 8;
        int const group_exponent = split ? k + 8 : k;
        minimum = sign + (split ? 20 : 12) + (group_exponent != 0 ? digit_count(group_exponent) : 0);
    }
    return std::max(minimum, text_length);
}

// Prints into rooms 0 .. text length + 24 with guard bytes all around.
template <class T>
void check_every_room(T value, chars_format fmt) {
    std::string const text = testing::ours(value, fmt);
    ASSERT_NE(text, "<error>");
    auto const length = static_cast<long>(text.size());
    long const least = least_room(value, fmt, length);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 64);
    for (long room = 0; room <= std::max(least, length) + 24; ++room) {
        std::fill(buffer.begin(), buffer.end(), '#');
        char* first = buffer.data() + 8;
        char* last = first + room;
        to_chars_result const r = to_chars(first, last, value, fmt);
        for (char* p = buffer.data(); p < first; ++p) ASSERT_EQ(*p, '#') << "wrote before first";
        for (char* p = last; p < buffer.data() + buffer.size(); ++p)
            ASSERT_EQ(*p, '#') << text << " room " << room << ": wrote at or past last";
        if (room < least) {
            ASSERT_EQ(r.ec, std::errc::value_too_large) << text << " room " << room;
            ASSERT_EQ(r.ptr, last);
            if (fmt == chars_format::hex) continue;  // may leave digits behind
            for (char* p = first; p < last; ++p)
                ASSERT_EQ(*p, '#') << text << " room " << room << ": a failed call wrote";
        } else {
            ASSERT_EQ(r.ec, std::errc{}) << text << " room " << room << " least " << least;
            ASSERT_EQ(std::string(first, r.ptr), text) << "room " << room;
        }
    }
}

// A value whose shortest text has `count` digits and scientific exponent
// `exponent`: short ones from random digit strings, long ones from random bit
// patterns in the decade. False when no value of that shape was found.
template <class T>
bool find_value(int count, int exponent, std::mt19937_64& rng, T& found) {
    using bits_type = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    auto const read = [](std::string const& text) {
        return static_cast<T>(sizeof(T) == 4 ? std::strtof(text.c_str(), nullptr)
                                             : std::strtod(text.c_str(), nullptr));
    };
    auto const bits_of = [](T v) {
        bits_type b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    bits_type const low = bits_of(read("1e" + std::to_string(exponent)));
    bits_type const high = bits_of(read("1e" + std::to_string(exponent + 1)));
    for (int attempt = 0; attempt < 3000; ++attempt) {
        T v;
        if (attempt % 2 == 0) {
            std::string digits(static_cast<std::size_t>(count), '0');
            for (char& c : digits) c = static_cast<char>('0' + rng() % 10);
            digits.front() = static_cast<char>('1' + rng() % 9);
            digits.back() = static_cast<char>('1' + rng() % 9);
            v = read(digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent));
        } else {
            if (high <= low) continue;
            v = testing::from_bits<T>(static_cast<bits_type>(low + rng() % (high - low)));
        }
        if (v == 0 || std::isinf(v)) continue;
        shortest_digits const d = digits_of(v);
        if (d.count == count && d.exponent == exponent) {
            found = v;
            return true;
        }
    }
    return false;
}

template <class T>
void check_all_shapes(std::vector<int> const& exponents) {
    std::mt19937_64 rng(34);
    for (int count = 1; count <= limits<T>::max_digits; ++count) {
        for (int exponent : exponents) {
            T v;
            if (!find_value(count, exponent, rng, v)) {
                // Only the subnormals lack shapes, and the decades whose
                // float spacing is everywhere wider than 10^-7 of the value
                // have no nine-digit float.
                bool const may_lack = (sizeof(T) == 4 && count == 9) || exponent <= (sizeof(T) == 4 ? -38 : -308);
                ASSERT_TRUE(may_lack) << count << " digits, exponent " << exponent;
                continue;
            }
            for (T s : {v, -v}) {
                for (chars_format fmt : {chars_format::scientific, chars_format::general, chars_format::hex})
                    check_every_room(s, fmt);
                if (std::fabs(exponent) < 40) check_every_room(s, chars_format::fixed);
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(ShortestRoom, EveryDoubleDigitCountAndExponentWidth) {
    // Exponents of one, two and three digits on both sides, zero, and the
    // ends of the range; the split of more than 8 digits moves the printer's
    // own exponent by 8, so the exponents around +-8 and +-100 matter too.
    std::vector<int> exponents;
    for (int x = -20; x <= 20; ++x) exponents.push_back(x);
    for (int x : {-324, -323, -310, -308, -307, -300, -110, -109, -108, -101, -100, -99, -92, -91, 91,
                  92, 99, 100, 101, 107, 108, 109, 110, 300, 307, 308})
        exponents.push_back(x);
    check_all_shapes<double>(exponents);
}

TEST(ShortestRoom, EveryFloatDigitCountAndExponentWidth) {
    std::vector<int> exponents;
    for (int x = limits<float>::lowest_exponent; x <= limits<float>::highest_exponent; ++x)
        exponents.push_back(x);
    check_all_shapes<float>(exponents);
}

TEST(ShortestRoom, ReportedOverflows) {
    // Seventeen digits whose text is one character longer than the room the
    // printer used to ask for.
    for (std::uint64_t bits : {std::uint64_t{0x4100000001000000u}, std::uint64_t{0x40010000ffffffffu}}) {
        double const v = testing::from_bits<double>(bits);
        for (chars_format fmt : {chars_format::scientific, chars_format::general, chars_format::fixed,
                                 chars_format::hex}) {
            check_every_room(v, fmt);
            check_every_room(-v, fmt);
        }
    }
    char buffer[22];
    auto const r = to_chars(buffer, buffer + 21, 131072.00048828125, chars_format::scientific);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(to_chars(buffer, buffer + 22, 131072.00048828125, chars_format::scientific).ptr,
              buffer + 22);
    EXPECT_EQ(std::string(buffer, 22), "1.3107200048828125e+05");
}

}  // namespace
}  // namespace quelm::charconv
