// float and double decimal parsing against strtof/strtod: hard cases, random
// shortest, long and near-halfway texts, and every rounding mode.

#include "parse_oracle.hpp"
#include "sample_size.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quelm::charconv {
namespace {

using test::bits_of;
using test::describe;

// Parses `text` with from_chars_erange on an exact-length copy and checks the
// value, the code and the consumed length against the runtime.
template <class T>
::testing::AssertionResult agrees_with_runtime(std::string const& text,
                                               chars_format fmt = chars_format::general) {
    std::vector<char> copy(text.begin(), text.end());
    T got = 0;
    auto r = from_chars_erange(copy.data(), copy.data() + copy.size(), got, fmt);
    std::size_t consumed = 0;
    T want = test::runtime_parse<T>(text, &consumed);
    bool want_range = std::isinf(want) || (want == 0 && text.find_first_of("123456789") != std::string::npos &&
                                           text.find_first_of("123456789") < text.find_first_of("eE"));
    std::errc want_ec = want_range ? std::errc::result_out_of_range : std::errc{};
    if (bits_of(got) != bits_of(want) || r.ec != want_ec ||
        static_cast<std::size_t>(r.ptr - copy.data()) != consumed)
        return ::testing::AssertionFailure()
               << "\"" << text << "\": got " << describe(got) << " ec " << static_cast<int>(r.ec)
               << " consumed " << (r.ptr - copy.data()) << ", want " << describe(want) << " ec "
               << static_cast<int>(want_ec) << " consumed " << consumed;
    return ::testing::AssertionSuccess();
}

TEST(FromCharsNarrow, HardCases) {
    char const* const texts[] = {
        "9007199254740993",             // 2^53 + 1: a tie, to even
        "9007199254740995",             // 2^53 + 3: a tie, up to even
        "9007199254740993.0000000001",  // just above the tie
        "1e23", "8.98846567431158e307", "1.7976931348623157e308", "1.7976931348623158e308",
        "1.7976931348623159e308",       // rounds to infinity
        "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
        "4.9e-324", "4.9406564584124654e-324", "2.4703282292062327e-324",  // below half: zero
        "2.4703282292062328e-324",      // above half: smallest subnormal
        "2.47032822920623272088284396434110686182529901307162382212792841250337753635104375932649918180817996189898282347722858865463328355177969898199387398005390939063150356595155702263922908583924491051844359318028499365361525003193704576782492193656236698636584807570015857692699037063119282795585513329278343384093519780155312465972635795746227664652728272200563740064854999770965994704540208281662262378573934507363390079677619305775067401763246736009689513405355374585166611342237666786041621596804619144672918403005300575308490487653917113865916462395249126236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551893136908362547791869486679949683240497058210285131854513962138377228261454376934125320985913276672363281255",  // just above half
        "0.1", "0.3", "3.14159265358979323846264338327950288", "123456789012345678901234567890",
        "1e-400", "1e400", "1e308", "1e-324", "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126",
        "0.000000000000000000000000000000000000000000001e45",
        "100000000000000000000000000000000000000000000000000000000000e-60",
        "7.2057594037927933e16", "179769313486231580793728971405301e276",
        "-0", "-1e-400", "1e+308", "0.0000000000000000000000000000000000000000000000000000001",
    };
    for (char const* t : texts) EXPECT_TRUE(agrees_with_runtime<double>(t));

    char const* const float_texts[] = {
        "16777217", "16777219", "3.4028235e38", "3.4028236e38", "3.40282357e38",
        "1.17549435e-38", "1.4e-45", "7.0064923216240854e-46", "7.006492321624086e-46",
        "1e39", "1e-46", "0.1", "1.000000059604644775390625", "1.000000059604644775390624",
        "1.0000000596046447753906251",
    };
    for (char const* t : float_texts) EXPECT_TRUE(agrees_with_runtime<float>(t));
}

// 769 digits of the halfway point between 1 and its successor... followed by a
// non-zero digit far beyond: only the exact comparison sees it.
TEST(FromCharsNarrow, LongHalfwayTextsDecidedByTheirLastDigit) {
    // 1 + 2^-53 exactly, the tie between 1 and the next double.
    std::string const tie = "1.00000000000000011102230246251565404236316680908203125";
    for (std::size_t zeros : {10u, 100u, 700u, 800u, 5000u}) {
        std::string up = tie + std::string(zeros, '0') + "1";
        std::string exact = tie + std::string(zeros, '0');
        EXPECT_TRUE(agrees_with_runtime<double>(up)) << zeros;
        EXPECT_TRUE(agrees_with_runtime<double>(exact)) << zeros;
        double d = 0;
        from_chars(up.data(), up.data() + up.size(), d);
        EXPECT_EQ(d, std::nextafter(1.0, 2.0)) << zeros;
    }
    // An 800-digit text whose first 769 digits are a subnormal halfway point.
    char buf[1200];
    long double half = (static_cast<long double>(4.9406564584124654e-324) * 3) / 2;
    std::snprintf(buf, sizeof buf, "%.780Le", half);
    std::string text = buf;
    std::string mantissa = text.substr(0, text.find('e'));
    std::string exponent = text.substr(text.find('e'));
    EXPECT_TRUE(agrees_with_runtime<double>(mantissa + exponent));
    EXPECT_TRUE(agrees_with_runtime<double>(mantissa + "00000000000000000001" + exponent));
}

// Exact halfway points near the ends of the range, with and without a far
// non-zero tail: they take the slow path with the most digits and the largest
// scaling powers in its big integers.
TEST(FromCharsNarrow, HalfwayTextsAtTheEndsOfTheRange) {
    std::mt19937_64 rng(test::sample_seed + 4);
    double const starts[] = {DBL_MAX, 0x1p-1022, 0x1p-1074, 0x1.5p-1050, 1e300, 1e-300, 1.0};
    char buf[1400];
    for (double start : starts) {
        double v = start;
        for (int i = 0; i < 40; ++i, v = std::nextafter(v, 0.0)) {
            double up = std::nextafter(v, INFINITY);
            // Above the largest double the next step is 2^1024: its tie overflows.
            long double mid = (static_cast<long double>(v) + (std::isinf(up) ? 0x1p1024L : up)) / 2;
            std::snprintf(buf, sizeof buf, "%.800Le", mid);  // exact, with zeros to spare
            std::string text = buf;
            std::size_t e = text.find('e');
            std::string tail = std::string(rng() % 300, '0') + "1";
            EXPECT_TRUE(agrees_with_runtime<double>(text));
            EXPECT_TRUE(agrees_with_runtime<double>(text.substr(0, e) + tail + text.substr(e)));
        }
    }
    float const float_starts[] = {FLT_MAX, 0x1p-126f, 0x1p-149f, 1e30f, 1.0f};
    for (float start : float_starts) {
        float v = start;
        for (int i = 0; i < 40; ++i, v = std::nextafter(v, 0.0f)) {
            float up = std::nextafter(v, INFINITY);
            double mid = (static_cast<double>(v) + (std::isinf(up) ? 0x1p128 : up)) / 2;
            std::snprintf(buf, sizeof buf, "%.200e", mid);
            std::string text = buf;
            std::size_t e = text.find('e');
            EXPECT_TRUE(agrees_with_runtime<float>(text));
            EXPECT_TRUE(agrees_with_runtime<float>(text.substr(0, e) + "0001" + text.substr(e)));
        }
    }
}

template <class T, class Bits>
T random_finite(std::mt19937_64& rng) {
    for (;;) {
        Bits bits = static_cast<Bits>(rng());
        T v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) return v;
    }
}

template <class T>
std::string shortest_text(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Shortest round-trip texts parse back to the very value; long texts and texts
// next to halfway points agree with the runtime.
TEST(FromCharsNarrow, RandomDoublesAgreeWithStrtod) {
    std::mt19937_64 rng(test::sample_seed);
    std::size_t const n = test::samples(400000);
    for (std::size_t i = 0; i < n; ++i) {
        double v = random_finite<double, std::uint64_t>(rng);
        std::string s = shortest_text(v);
        double got = 0;
        auto r = from_chars(s.data(), s.data() + s.size(), got);
        ASSERT_TRUE(r.ec == std::errc{} && bits_of(got) == bits_of(v) &&
                    r.ptr == s.data() + s.size())
            << s << " gave " << describe(got);
    }
    char buf[128];
    for (std::size_t i = 0; i < test::samples(300000); ++i) {
        double v = random_finite<double, std::uint64_t>(rng);
        std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(17 + rng() % 24), v);
        ASSERT_TRUE(agrees_with_runtime<double>(buf));
    }
    // Halfway points between neighbours, exact in long double, printed with
    // up to 40 digits and nudged in their last digit.
    for (std::size_t i = 0; i < test::samples(300000); ++i) {
        double v = std::fabs(random_finite<double, std::uint64_t>(rng));
        long double mid = (static_cast<long double>(v) + std::nextafter(v, INFINITY)) / 2;
        std::snprintf(buf, sizeof buf, "%.*Le", static_cast<int>(16 + rng() % 25), mid);
        ASSERT_TRUE(agrees_with_runtime<double>(buf));
    }
}

// Small random integers and decimals with few digits: the exact path.
TEST(FromCharsNarrow, ShortDecimalsAgreeWithStrtod) {
    std::mt19937_64 rng(test::sample_seed + 1);
    char buf[64];
    for (std::size_t i = 0; i < test::samples(200000); ++i) {
        auto digits = static_cast<unsigned long long>(rng() % 100000000000000000ull);
        int exponent = static_cast<int>(rng() % 60) - 30;
        std::snprintf(buf, sizeof buf, "%llue%d", digits, exponent);
        ASSERT_TRUE(agrees_with_runtime<double>(buf));
        ASSERT_TRUE(agrees_with_runtime<float>(buf));
        std::snprintf(buf, sizeof buf, "%llu", digits >> (rng() % 64));
        ASSERT_TRUE(agrees_with_runtime<double>(buf));
    }
}

// A seeded sample of the float patterns: shortest and 9-digit texts read back,
// and midpoints between neighbours (exact in double) round as strtof rounds.
TEST(FromCharsNarrow, FloatSampleRoundTrips) {
    std::mt19937_64 rng(test::sample_seed + 2);
    char buf[1024];
    for (std::size_t i = 0; i < test::samples(1000000); ++i) {
        auto bits = static_cast<std::uint32_t>(rng());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        std::string s = shortest_text(v);
        float got = 0;
        auto r = from_chars(s.data(), s.data() + s.size(), got);
        ASSERT_TRUE(r.ec == std::errc{} && bits_of(got) == bits_of(v)) << s;
        std::snprintf(buf, sizeof buf, "%.8e", static_cast<double>(v));
        ASSERT_TRUE(agrees_with_runtime<float>(buf));
        if (i % 8 == 0) {
            double mid = (static_cast<double>(v) + std::nextafter(v, v < 0 ? -INFINITY : INFINITY)) / 2;
            std::snprintf(buf, sizeof buf, "%.120e", mid);
            ASSERT_TRUE(agrees_with_runtime<float>(buf));
        }
    }
}

class rounding_mode_scope {
public:
    explicit rounding_mode_scope(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~rounding_mode_scope() { std::fesetround(saved_); }

private:
    int saved_;
};

// The parse contract is round-to-nearest whatever the dynamic mode.
TEST(FromCharsNarrow, ResultsIgnoreTheRoundingMode) {
    std::vector<std::string> texts = {"0.1", "1e23", "3", "123456.789", "9007199254740993",
                                      "1e-320", "7e22", "2.5e-5", "1.7976931348623158e308",
                                      "33554431", "1.00000005960464477539062500001", "-0.3"};
    std::mt19937_64 rng(test::sample_seed + 3);
    char buf[64];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(buf, sizeof buf, "%llue%d", static_cast<unsigned long long>(rng() % 100000000000ull),
                      static_cast<int>(rng() % 40) - 20);
        texts.push_back(buf);
    }
    std::vector<double> nearest_d;
    std::vector<float> nearest_f;
    for (auto const& t : texts) {
        double d = 0;
        float f = 0;
        from_chars(t.data(), t.data() + t.size(), d);
        from_chars(t.data(), t.data() + t.size(), f);
        nearest_d.push_back(d);
        nearest_f.push_back(f);
        ASSERT_TRUE(agrees_with_runtime<double>(t));
    }
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        rounding_mode_scope scope(mode);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            double d = 0;
            float f = 0;
            from_chars(texts[i].data(), texts[i].data() + texts[i].size(), d);
            from_chars(texts[i].data(), texts[i].data() + texts[i].size(), f);
            EXPECT_EQ(bits_of(d), bits_of(nearest_d[i])) << texts[i] << " mode " << mode;
            EXPECT_EQ(bits_of(f), bits_of(nearest_f[i])) << texts[i] << " mode " << mode;
        }
    }
}

}  // namespace
}  // namespace quelm::charconv
