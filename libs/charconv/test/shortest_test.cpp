// Shortest round-trip text of float and double.

#include "test_support.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quelm::charconv {
namespace {

using testing::from_bits;
using testing::ours;
using testing::standard;

// Checks the shortest text of float and double against the standard library, by reading it back
// with from_chars, and against literal texts and room sizes. Three of the double sweeps share
// interesting_doubles, a list of positive finite edge values, and add random finite values from
// fixed seeds, so a failure repeats. Text printed by ours() goes through expect_reads_back where
// the round trip matters. A fatal assertion in that helper ends the helper, not the sweep that
// called it. The room tests call to_chars directly because ours() hands it a large buffer.
std::vector<double> interesting_doubles() {
    std::vector<double> values;
    // From the smallest subnormal to the largest power a double holds, each exact. Above the
    // smallest normal value, the next double below a power of two is half as far away as the next
    // one above, so the range of decimals that read back is lopsided.
    for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));  // powers of two
    // 1e-5, 1e16 and 2^64 are the borders where general text changes form. 9007199254740993 is
    // 2^53 + 1, which no double holds, so the literal becomes 2^53.
    double const specials[] = {
        std::numeric_limits<double>::max(),        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), std::nextafter(std::numeric_limits<double>::min(), 0),
        1e-5, 1e16, 1e15, 1e22, 1e23, 0.1, 0.3, 1.0 / 3, 9007199254740993.0, 18446744073709551616.0,
        5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 123456789012345678.0};
    values.insert(values.end(), std::begin(specials), std::end(specials));
    for (int k = -323; k <= 308; ++k) {  // decimal powers and their neighbours
        // strtod gives the double nearest to the power. 1e-323 is two steps above zero and 1e308
        // lies below the maximum, so the neighbours stay non-zero and finite.
        double const v = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        values.push_back(v);
        values.push_back(std::nextafter(v, 0));
        values.push_back(std::nextafter(v, INFINITY));
    }
    return values;
}

// Parses with our own from_chars; the bits must come back.
template <class T>
void expect_reads_back(std::string const& text, T v) {
    T back{};
    auto const r = from_chars(text.data(), text.data() + text.size(), back, chars_format::general);
    ASSERT_EQ(r.ec, std::errc{}) << text;
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    // Compares bytes because == would take -0.0 for 0.0.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
}

TEST(ShortestDouble, ScientificMatchesStandardLibraryAndReadsBack) {
    std::vector<double> values = interesting_doubles();
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000000; ++i) values.push_back(testing::random_double(rng));
    for (double v : values) {
        for (double s : {v, -v}) {
            std::string const text = ours(s, chars_format::scientific);
            ASSERT_EQ(text, standard(s, chars_format::scientific)) << std::hexfloat << s;
            expect_reads_back(text, s);
        }
    }
}

// Makes no comparison with the standard library, whose fixed text can differ from 2^53 up. The
// listed values are positive, so general sees them without a sign and fixed with a minus; the
// random ones come with either sign.
TEST(ShortestDouble, GeneralAndFixedReadBack) {
    std::vector<double> values = interesting_doubles();
    std::mt19937_64 rng(8);
    for (int i = 0; i < 100000; ++i) values.push_back(testing::random_double(rng));
    for (double v : values) {
        expect_reads_back(ours(v, chars_format::general), v);
        expect_reads_back(ours(-v, chars_format::fixed), -v);
    }
}

TEST(ShortestFloat, ScientificMatchesStandardLibraryOnASample) {
    // The whole range is the exhaustive opt-in target; here every 251st
    // pattern and all powers of two.
    for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 251) {
        float const v = from_bits<float>(static_cast<std::uint32_t>(bits));
        std::string const text = ours(v, chars_format::scientific);
        ASSERT_EQ(text, standard(v, chars_format::scientific)) << std::hexfloat << v;
        // 251 and 7 share no factor, so one sample in seven is read back: patterns 0, 1757, 3514
        // and so on.
        if (bits % 7 == 0) {
            expect_reads_back(text, v);
            expect_reads_back(ours(v, chars_format::general), v);
        }
    }
    // 251 is an odd prime, so the stride above meets a single power of two, 2^124 with exponent
    // field 251; the others need this loop.
    for (int e = -149; e <= 127; ++e) {
        float const v = std::ldexp(1.0f, e);
        ASSERT_EQ(ours(v, chars_format::scientific), standard(v, chars_format::scientific)) << e;
    }
}

TEST(ShortestDouble, FixedMatchesStandardLibraryBelowTwoToThe53) {
    // Above 2^53 the standard library prints the exact integer where we keep
    // the shortest digits and fill with zeros.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        double const v = testing::random_double(rng);
        if (std::fabs(v) >= 9007199254740992.0) continue;
        ASSERT_EQ(ours(v, chars_format::fixed), standard(v, chars_format::fixed)) << v;
    }
    for (double v : interesting_doubles()) {
        if (v < 9007199254740992.0) {
            ASSERT_EQ(ours(v, chars_format::fixed), standard(v, chars_format::fixed)) << v;
        }
    }
}

// Builds the expected text from the magnitude and expects general to match it. Few random patterns
// fall in the middle ranges: of 200000, roughly 6800 land between 1e-5 and 1e16 and 1000 between
// 1e16 and 2^64.
TEST(ShortestDouble, GeneralPicksFixedIntegerOrScientificByMagnitude) {
    std::mt19937_64 rng(13);
    for (int i = 0; i < 200000; ++i) {
        double const v = testing::random_double(rng);
        double const a = std::fabs(v);
        std::string want;
        if (a > 1e-5 && a < 1e16) {
            want = ours(v, chars_format::fixed);
        } else if (a >= 1e16 && a < 18446744073709551616.0) {
            want = testing::printf_text("%.0f", v);  // every digit of the integer
        } else {
            want = standard(v, chars_format::scientific);
        }
        ASSERT_EQ(ours(v, chars_format::general), want) << v;
    }
}

TEST(ShortestText, FixedExamples) {
    struct Case {
        double value;
        chars_format fmt;
        char const* text;
    };
    // Pairs on each side of a border show the switch: 1e-5 has an exponent and the next double up
    // has none; 1e16 is written out and 2^64 is not.
    Case const cases[] = {
        {1e-5, chars_format::general, "1e-05"},
        {std::nextafter(1e-5, 1.0), chars_format::general, "0.000010000000000000003"},
        {1e16, chars_format::general, "10000000000000000"},
        {18446744073709551616.0, chars_format::general, "1.8446744073709552e+19"},
        {-0.0, chars_format::general, "-0"},
        {-0.0, chars_format::fixed, "-0"},
        {-0.0, chars_format::scientific, "-0e+00"},
        {0.0, chars_format::hex, "0p+0"},
        {-0.0, chars_format::hex, "-0p+0"},
        {1.0, chars_format::scientific, "1e+00"},
        {1.0, chars_format::general, "1"},
        {0.3, chars_format::scientific, "3e-01"},
        {1.5, chars_format::fixed, "1.5"},
        {0.001, chars_format::fixed, "0.001"},
        {1e15, chars_format::fixed, "1000000000000000"},
        {5e-324, chars_format::general, "5e-324"},
        {1.7976931348623157e308, chars_format::general, "1.7976931348623157e+308"},
        {INFINITY, chars_format::general, "inf"},
        {-INFINITY, chars_format::scientific, "-inf"},
        {-INFINITY, chars_format::hex, "-inf"},
    };
    for (auto const& c : cases) EXPECT_EQ(ours(c.value, c.fmt), c.text) << c.value;
    // The shortest digits are a single 1 and the rest is filled with zeros; the exact value of
    // this double has other digits there.
    EXPECT_EQ(ours(1e300, chars_format::fixed), "1" + std::string(300, '0'));
    EXPECT_EQ(ours(1e-10f, chars_format::general), "1e-10");
    EXPECT_EQ(ours(std::numeric_limits<float>::denorm_min(), chars_format::general), "1e-45");
    EXPECT_EQ(ours(16777216.0f, chars_format::general), "16777216");
    EXPECT_EQ(ours(4294967296.0f, chars_format::general), "4.2949673e+09");
}

// The top fraction bit marks a quiet NaN. 0x7ff8000000000001 has it set and still prints
// nan(snan), because of the extra payload bit; with the quiet bit alone the sign chooses between
// nan and -nan(ind).
TEST(ShortestText, NanTextsFollowSignAndPayload) {
    struct Case {
        std::uint64_t bits;
        char const* text;
    };
    Case const doubles[] = {
        {0x7ff8000000000000u, "nan"},       {0xfff8000000000000u, "-nan(ind)"},
        {0x7ff8000000000001u, "nan(snan)"}, {0x7ff4000000000000u, "nan(snan)"},
        {0xfff0000000000001u, "-nan(snan)"},
    };
    for (auto const& c : doubles)
        for (chars_format fmt : {chars_format::general, chars_format::fixed,
                                 chars_format::scientific, chars_format::hex})
            EXPECT_EQ(ours(from_bits<double>(c.bits), fmt), c.text) << std::hex << c.bits;
    EXPECT_EQ(ours(from_bits<float>(std::uint32_t{0xffc00000u}), chars_format::general), "-nan(ind)");
    EXPECT_EQ(ours(from_bits<float>(std::uint32_t{0x7fa00000u}), chars_format::general), "nan(snan)");
}

// Room: the text of each case fits exactly `room` characters and fails with
// one fewer; the failure points at `last` and nothing is written there.
TEST(ShortestText, ExactRoomSucceedsAndOneLessFails) {
    struct Case {
        double value;
        chars_format fmt;
        long room;  // the least room the printer accepts
    };
    // The room can far exceed the text: 1.0 in scientific form is 5 characters and asks for 12.
    // 1e-300 asks for 12 plus the three digits of 300, hence 15.
    Case const cases[] = {
        {INFINITY, chars_format::general, 3},
        {-INFINITY, chars_format::general, 4},
        {from_bits<double>(std::uint64_t{0xfff8000000000000u}), chars_format::general, 9},
        {from_bits<double>(std::uint64_t{0x7ff0000000000001u}), chars_format::general, 9},
        {0.0, chars_format::scientific, 5},
        {-0.0, chars_format::scientific, 6},
        {0.0, chars_format::general, 1},
        {-0.0, chars_format::hex, 5},
        {1.0, chars_format::fixed, 17},      // fixed shortest asks for 17
        {1e16, chars_format::general, 17},   // integer road: exactly its digits
        {-1e16, chars_format::general, 18},
        {1.0, chars_format::scientific, 12},  // 12 plus the exponent's digits
        {1e-300, chars_format::scientific, 15},
        {0.1234567890123456, chars_format::scientific, 21},  // 16 digits: 20 + 1
        {-0.1234567890123456, chars_format::scientific, 22},
    };
    for (auto const& c : cases) {
        std::vector<char> buffer(static_cast<std::size_t>(c.room) + 1, '#');
        char* first = buffer.data();
        auto r = to_chars(first, first + c.room, c.value, c.fmt);
        EXPECT_EQ(r.ec, std::errc{}) << c.value << " room " << c.room;
        // The first call left its text here, so the guard has to be restored before the failing
        // call.
        std::fill(buffer.begin(), buffer.end(), '#');
        r = to_chars(first, first + c.room - 1, c.value, c.fmt);
        EXPECT_EQ(r.ec, std::errc::value_too_large) << c.value << " room " << c.room - 1;
        EXPECT_EQ(r.ptr, first + c.room - 1);
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.room - 1)], '#') << "wrote at last";
    }
    char one[1];
    // An empty range, where first and last are equal: the double call must report the failure and
    // the float call must return that same pointer.
    EXPECT_EQ(to_chars(one, one, 1.0, chars_format::general).ec, std::errc::value_too_large);
    EXPECT_EQ(to_chars(one, one, 1.0f, chars_format::general).ptr, one);
}

// 1.5 takes three characters, yet fixed shortest float asks for nine, the most digits a shortest
// float can have.
TEST(ShortestText, FloatFixedShortestNeedsNineCharacters) {
    char buffer[9];
    EXPECT_EQ(to_chars(buffer, buffer + 9, 1.5f, chars_format::fixed).ec, std::errc{});
    EXPECT_EQ(to_chars(buffer, buffer + 8, 1.5f, chars_format::fixed).ec,
              std::errc::value_too_large);
}

}  // namespace
}  // namespace quelm::charconv
