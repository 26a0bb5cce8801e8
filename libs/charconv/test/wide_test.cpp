// long double and __float128 text: shortest digits against the standard
// library and read back by the C runtime, minimal on random patterns, and
// the runtime's formatter for zero and precisions, always with '.'.

#include "test_support.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <gtest/gtest.h>

#include <quadmath.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quelm::charconv {
namespace {

using testing::ours;
using testing::standard;

// Checks long double and __float128 text for shortest digits, requested precisions, the room a
// call needs and the failures it reports. Values that literals cannot express are assembled from
// raw bits: long_double_from lays out the x87 format, 8 bytes of significand below 2 bytes of sign
// and exponent, with the padding zeroed. Text from ours() is compared with the standard library or
// literal texts, or read back by the C runtime and from_chars. Room tests call to_chars on small
// buffers instead. The out-of-memory test runs in a forked child, because its address-space cap
// would otherwise stay on the test process.
long double long_double_from(std::uint64_t significand, std::uint16_t sign_exponent) {
    long double v;
    std::memset(&v, 0, sizeof v);
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &sign_exponent, 2);
    return v;
}

std::vector<long double> long_double_sample() {
    std::vector<long double> values = {1.5L, 0.1L, 1.0L / 3, 1e20L, 123.0L,
                                       std::numeric_limits<long double>::max(),
                                       std::numeric_limits<long double>::min(),
                                       std::numeric_limits<long double>::denorm_min()};
    // Steps of 7 from the smallest subnormal power give 4690 powers of two, the last being
    // 2^16378.
    for (int e = -16445; e <= 16383; e += 7) values.push_back(std::ldexp(1.0L, e));
    std::mt19937_64 rng(23);
    for (int i = 0; i < 30000; ++i) {
        // The remainder stays below 0x7fff, the exponent of infinities and NaNs.
        auto const exponent = static_cast<std::uint16_t>(rng() % 0x7fff);
        std::uint64_t significand = rng();
        // x87 stores the leading bit of the significand explicitly. A non-zero exponent without it
        // is an invalid encoding, which prints as a NaN and would break the comparisons.
        if (exponent != 0) significand |= std::uint64_t{1} << 63;  // normal
        else significand &= ~(std::uint64_t{1} << 63);              // subnormal
        long double const v = long_double_from(significand, exponent | (i % 2 ? 0x8000 : 0));
        // Zero is left out because it takes another road: its scientific text has six decimals,
        // 0.000000e+00.
        if (v != 0) values.push_back(v);
    }
    return values;
}

// Plain == is enough here, as the sample has neither zeros nor NaNs. The two readers check each
// other: a text that strtold reads back and from_chars does not points at the reader, not at the
// printer.
TEST(WideShortest, LongDoubleMatchesStandardLibraryAndReadsBack) {
    for (long double v : long_double_sample()) {
        std::string const text = ours(v, chars_format::scientific);
        ASSERT_EQ(text, standard(v, chars_format::scientific)) << text;
        ASSERT_EQ(std::strtold(text.c_str(), nullptr), v) << text;
        std::string const fixed = ours(v, chars_format::fixed);
        ASSERT_EQ(std::strtold(fixed.c_str(), nullptr), v) << fixed;
        for (std::string const& t : {text, fixed, ours(v, chars_format::general)}) {
            long double back = 0;
            auto const p = from_chars(t.data(), t.data() + t.size(), back, chars_format::general);
            ASSERT_EQ(p.ec, std::errc{}) << t;
            ASSERT_EQ(back, v) << t << " read back by our from_chars";
        }
    }
}

// Shortest: reads back, and no text with one digit less does.
void expect_shortest_float128(__float128 v) {
    std::string const text = ours(v, chars_format::scientific);
    ASSERT_TRUE(strtoflt128(text.c_str(), nullptr) == v) << text;
    __float128 back = 0;
    auto const p = from_chars(text.data(), text.data() + text.size(), back, chars_format::general);
    ASSERT_EQ(p.ec, std::errc{}) << text;
    ASSERT_TRUE(back == v) << text << " read back by our from_chars";
    std::size_t const e = text.find('e');
    // Skips the minus sign and shortens the length by one to match, so that the piece still ends
    // before the e.
    std::string const mantissa = text.substr(v < 0 ? 1 : 0, e - (v < 0 ? 1 : 0));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    if (digits.size() < 2) return;
    // The exponent of the last digit: 1.25e+03 has digits 125 and gives 3 - 3 + 1 = 1, that is
    // 125e1. Without its last digit the number is 12e2, hence the exponent + 1 used for both
    // candidates.
    int const exponent = std::atoi(text.c_str() + e + 1) - static_cast<int>(digits.size()) + 1;
    // The two candidates with one digit less around the value.
    __float128 const shorter = strtoflt128((digits.substr(0, digits.size() - 1) + "e" +
                                            std::to_string(exponent + 1)).c_str(), nullptr);
    __float128 const a = v < 0 ? -v : v;
    __float128 const down = shorter;
    std::string up_digits = digits.substr(0, digits.size() - 1);
    // Adds one to the shortened digits, carrying over nines: 19 becomes 20, and 99 becomes 00 and
    // then 100, one digit longer with the exponent unchanged.
    for (int i = static_cast<int>(up_digits.size()) - 1; i >= 0; --i) {
        if (up_digits[static_cast<std::size_t>(i)] != '9') {
            ++up_digits[static_cast<std::size_t>(i)];
            break;
        }
        up_digits[static_cast<std::size_t>(i)] = '0';
        if (i == 0) up_digits.insert(up_digits.begin(), '1');
    }
    __float128 const up = strtoflt128((up_digits + "e" + std::to_string(exponent + 1)).c_str(), nullptr);
    // The two candidates enclose the printed number. Reading never reverses order, so if neither
    // gives a, no other decimal of that length does; shorter ones are covered too, since zeros can
    // pad them.
    ASSERT_FALSE(down == a) << text << " has a shorter form below";
    ASSERT_FALSE(up == a) << text << " has a shorter form above";
}

TEST(WideShortest, Float128ReadsBackAndIsMinimal) {
    std::mt19937_64 rng(29);
    for (int i = 0; i < 20000; ++i) {
        unsigned __int128 const bits = (static_cast<unsigned __int128>(rng()) << 64) | rng();
        auto const v = testing::from_bits<__float128>(bits);
        if (isnanq(v) || isinfq(v) || v == 0) continue;
        expect_shortest_float128(v);
    }
    // The step of 3 meets both ends, the smallest subnormal and the largest power. Powers of two
    // matter because the gap to the next value below is mostly half the gap above.
    for (int e = -16494; e <= 16383; e += 3) expect_shortest_float128(ldexpq(1, e));
    using u128 = unsigned __int128;
    expect_shortest_float128(testing::from_bits<__float128>((u128{0x7ffe} << 112) | ((u128{1} << 112) - 1)));
    expect_shortest_float128(testing::from_bits<__float128>(u128{1} << 112));  // smallest normal
    expect_shortest_float128(testing::from_bits<__float128>(u128{1}));         // smallest subnormal
}

TEST(WideShortest, Examples) {
    struct Case {
        long double value;
        chars_format fmt;
        char const* text;
    };
    // General does not pick the shorter text: 100 and 120 get an exponent because their shortest
    // digits, 1 and 12, stop before the units, while 123 is written out. Among small values 0.01
    // stays fixed and 0.001 does not.
    Case const cases[] = {
        {1.5L, chars_format::general, "1.5"},     {1.5L, chars_format::scientific, "1.5e+00"},
        {0.01L, chars_format::general, "0.01"},   {0.0123L, chars_format::general, "0.0123"},
        {0.001L, chars_format::general, "1e-03"}, {123.0L, chars_format::general, "123"},
        {120.0L, chars_format::general, "1.2e+02"}, {100.0L, chars_format::general, "1e+02"},
        {1e20L, chars_format::general, "1e+20"},  {1e20L, chars_format::fixed, "100000000000000000000"},
        {-0.0L, chars_format::fixed, "-0"},       {0.0L, chars_format::general, "0"},
        {0.0L, chars_format::scientific, "0.000000e+00"},
        {-INFINITY, chars_format::general, "-inf"},
        {std::numeric_limits<long double>::max(), chars_format::scientific, "1.189731495357231765e+4932"},
    };
    for (auto const& c : cases) EXPECT_EQ(ours(c.value, c.fmt), c.text) << c.text;
    // Bit 63 is the integer bit and bit 62 the quiet bit: a leading 0xc has both, while the 0xa
    // below has a clear quiet bit and counts as signalling.
    EXPECT_EQ(ours(long_double_from(0xc000000000000000u, 0x7fff), chars_format::general), "nan");
    EXPECT_EQ(ours(long_double_from(0xc000000000000000u, 0xffff), chars_format::general), "-nan(ind)");
    EXPECT_EQ(ours(long_double_from(0xa000000000000000u, 0x7fff), chars_format::general), "nan(snan)");
    // Encodings without the integer bit are invalid operands: printed as NaNs.
    EXPECT_EQ(ours(long_double_from(0x0000000000000000u, 0x7fff), chars_format::general), "nan");
    // Here the exponent is that of an ordinary number, 0x3fff, and the missing integer bit alone
    // makes it a NaN.
    EXPECT_EQ(ours(long_double_from(0x4000000000000000u, 0x3fff), chars_format::scientific), "nan");
    __float128 const quiet = testing::from_bits<__float128>(static_cast<unsigned __int128>(0x7fff800000000000u) << 64);
    __float128 const signalling = testing::from_bits<__float128>(static_cast<unsigned __int128>(0xffff400000000000u) << 64);
    EXPECT_EQ(ours(quiet, chars_format::general), "nan");
    EXPECT_EQ(ours(-quiet, chars_format::general), "nan");  // no sign for __float128 NaNs
    EXPECT_EQ(ours(signalling, chars_format::general), "nan(snan)");
    __float128 const inf = testing::from_bits<__float128>(static_cast<unsigned __int128>(0x7fff) << 112);
    EXPECT_EQ(ours(-inf, chars_format::general), "-inf");
    EXPECT_EQ(ours(__float128(1) / 3, chars_format::general), "0.3333333333333333333333333333333333");
}

TEST(WidePrecision, ExactDigitsCorrectlyRounded) {
    struct Case {
        long double value;
        chars_format fmt;
        int precision;
        char const* text;
    };
    // 9.96 to one decimal rounds up into a new digit, giving 10.0 in fixed form and a raised
    // exponent in scientific form. 0.1L with 30 decimals shows the stored binary value rather than
    // zeros.
    Case const cases[] = {
        {9.96L, chars_format::scientific, 1, "1.0e+01"},
        {9.96L, chars_format::fixed, 1, "10.0"},
        {1e20L, chars_format::fixed, 2, "100000000000000000000.00"},
        {1e20L, chars_format::fixed, 0, "100000000000000000000"},
        {0.1L, chars_format::scientific, 30, "1.000000000000000000013552527156e-01"},
        {1.25L, chars_format::scientific, 1, "1.2e+00"},  // an exact tie goes to even
        {1.23456789L, chars_format::general, 3, "1.23"},
        {0.0L, chars_format::scientific, 2, "0.00e+00"},
    };
    for (auto const& c : cases) EXPECT_EQ(ours(c.value, c.fmt, c.precision), c.text) << c.text;
    EXPECT_EQ(ours(__float128(1) / 3, chars_format::fixed, 5), "0.33333");
    EXPECT_EQ(ours(__float128(2.5), chars_format::fixed, 0), "2");
}

TEST(WideText, UndefinedFormatsAreRejected) {
    // A format value outside the four defined ones reaches no formatter.
    char buffer[64];
    auto const odd = static_cast<chars_format>(8);
    // Value and room would do for a valid format, so the format alone causes the error; the second
    // call takes the overload with a precision.
    EXPECT_EQ(to_chars(buffer, buffer + 64, 1.5L, odd).ec, std::errc::invalid_argument);
    EXPECT_EQ(to_chars(buffer, buffer + 64, __float128(1.5), odd, 3).ec, std::errc::invalid_argument);
}

TEST(WideText, RoomRules) {
    char buffer[64];
    // A finite long double needs 18 characters of room and a __float128 33.
    EXPECT_EQ(to_chars(buffer, buffer + 17, 1.0L, chars_format::general).ec, std::errc::value_too_large);
    // The text is the single character 1, so the minimum is a fixed demand and not the text's
    // length.
    EXPECT_EQ(to_chars(buffer, buffer + 18, 1.0L, chars_format::general).ec, std::errc{});
    EXPECT_EQ(to_chars(buffer, buffer + 32, __float128(1), chars_format::general).ec, std::errc::value_too_large);
    EXPECT_EQ(to_chars(buffer, buffer + 33, __float128(1), chars_format::general).ec, std::errc{});
    // A shortest text that does not fit fails; it is never cut to fewer digits.
    auto r = to_chars(buffer, buffer + 20, 1.0L / 3, chars_format::scientific);
    // Room 20 meets the minimum of 18, but the text has 25 characters; with 25, below, it fits
    // exactly.
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buffer + 20);
    r = to_chars(buffer, buffer + 25, 1.0L / 3, chars_format::scientific);
    EXPECT_EQ(std::string(buffer, r.ptr), "3.3333333333333333334e-01");
    // __float128 non-finite values that do not fit point at first.
    __float128 const inf = testing::from_bits<__float128>(static_cast<unsigned __int128>(0x7fff) << 112);
    r = to_chars(buffer, buffer + 2, inf, chars_format::general);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buffer);
    EXPECT_EQ(to_chars(buffer, buffer, inf, chars_format::general).ptr, buffer);
    // The runtime's formatter: a text exactly as long as the room fits.
    std::string const text = ours(1.0L / 3, chars_format::scientific, 30);
    // Has no place for the closing null that C formatters write, and the call must succeed all the
    // same.
    std::vector<char> exact(text.size());
    r = to_chars(exact.data(), exact.data() + exact.size(), 1.0L / 3, chars_format::scientific, 30);
    EXPECT_EQ(r.ec, std::errc{});
    EXPECT_EQ(std::string(exact.data(), r.ptr), text);
    r = to_chars(exact.data(), exact.data() + exact.size() - 1, 1.0L / 3, chars_format::scientific, 30);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
}

// Rooms of the text's length less one, the length and one more, for texts
// on both sides of the formatter's 1024-character scratch block.
template <class T>
void expect_exact_fit_fits(T value, chars_format fmt, int precision) {
    std::string const text = ours(value, fmt, precision);
    ASSERT_NE(text, "<error>");
    for (long room : {static_cast<long>(text.size()) - 1, static_cast<long>(text.size()),
                      static_cast<long>(text.size()) + 1}) {
        // The one extra character is a guard at last, checked after failures as well as successes.
        std::vector<char> buffer(static_cast<std::size_t>(room) + 1, '#');
        char* const first = buffer.data();
        auto const r = to_chars(first, first + room, value, fmt, precision);
        ASSERT_EQ(buffer.back(), '#') << "wrote at last, room " << room;
        if (room < static_cast<long>(text.size())) {
            ASSERT_EQ(r.ec, std::errc::value_too_large) << "room " << room;
            ASSERT_EQ(r.ptr, first + room);
        } else {
            ASSERT_EQ(r.ec, std::errc{}) << text.size() << " characters, room " << room;
            ASSERT_EQ(std::string(first, r.ptr), text);
        }
    }
}

TEST(WidePrecision, EveryExactFitFits) {
    struct Case {
        chars_format fmt;
        int precision;  // text length, for 1/3: precision + 2 (fixed), + 6 (scientific)
    };
    // The precisions put the text at 1023, 1024 and 1025 characters for positive values: 1022 + 2
    // in fixed form, 1018 + 6 in scientific. The minus sign of the third value moves each by one.
    Case const cases[] = {
        {chars_format::fixed, 40},        {chars_format::fixed, 1021},
        {chars_format::fixed, 1022},      {chars_format::fixed, 1023},
        {chars_format::fixed, 3000},      {chars_format::scientific, 40},
        {chars_format::scientific, 1017}, {chars_format::scientific, 1018},
        {chars_format::scientific, 1019}, {chars_format::scientific, 3000},
    };
    for (auto const& c : cases) {
        expect_exact_fit_fits(1.0L / 3, c.fmt, c.precision);
        expect_exact_fit_fits(__float128(1) / 3, c.fmt, c.precision);
        expect_exact_fit_fits(-1.0L / 3, c.fmt, c.precision);
    }
    // General text strips its zeros: the smallest values have the longest.
    for (int precision : {40, 1017, 1018, 1019, 3000}) {
        // 1.0L / 3 ends after 65 decimals, so its general text could not grow past them. 2^-16445
        // has 11495 significant digits; at precision 1017 the digits, a point and e-4951 make up
        // to 1024 characters.
        expect_exact_fit_fits(std::numeric_limits<long double>::denorm_min(), chars_format::general, precision);
        expect_exact_fit_fits(ldexpq(1, -16494), chars_format::general, precision);
    }
}

TEST(WidePrecision, HugePrecisionsFailFastOrNeedNoMoreDigits) {
    char buffer[100];
    for (chars_format fmt : {chars_format::fixed, chars_format::scientific}) {
        auto r = to_chars(buffer, buffer + 100, 1.0L, fmt, 1000000000);
        EXPECT_EQ(r.ec, std::errc::value_too_large);
        EXPECT_EQ(r.ptr, buffer + 100);
        // The largest 32-bit int: precision + 2 cannot be held in that type, and the expected
        // result is the same failure.
        r = to_chars(buffer, buffer + 100, __float128(1), fmt, 2147483647);
        EXPECT_EQ(r.ec, std::errc::value_too_large);
        // At least precision + 2 characters: a leading digit, the point, the digits.
        EXPECT_EQ(to_chars(buffer, buffer + 60, 1.0L, fmt, 59).ec, std::errc::value_too_large);
    }
    EXPECT_EQ(ours(1.0L, chars_format::fixed, 58), "1." + std::string(58, '0'));
    // No value has more significant digits than the largest one with the
    // lowest bit of the range: a general text keeps all of them under any
    // larger precision.
    long double const widest = std::nextafter(2 * std::numeric_limits<long double>::min(), 0.0L);
    // The value is (2^64 - 1) x 2^-16445, with 11514 significant digits. 20000 is more than that,
    // so this text is exact and a larger precision adds nothing.
    std::string const long_double_text = testing::printf_text("%.20000Lg", widest);
    EXPECT_EQ(ours(widest, chars_format::general, 2147483647), long_double_text);
    EXPECT_EQ(ours(1.5L, chars_format::general, 2147483647), "1.5");
    __float128 const widest128 = nextafterq(2 * ldexpq(1, -16382), 0);
    std::vector<char> text(30000);
    int const n = quadmath_snprintf(text.data(), text.size(), "%.20000Qg", widest128);
    ASSERT_GT(n, 11000);
    EXPECT_EQ(ours(widest128, chars_format::general, 2147483647), std::string(text.data(), static_cast<std::size_t>(n)));
}

TEST(WideText, FormatDefaultsToGeneral) {
    char buffer[64];
    // The text has no closing null, so the returned pointer marks its end. The buffer is read
    // after the call, since arguments are evaluated before the constructor runs.
    EXPECT_EQ(std::string(buffer, to_chars(buffer, buffer + 64, 0.25f).ptr), ours(0.25f, chars_format::general));
    EXPECT_EQ(std::string(buffer, to_chars(buffer, buffer + 64, 1e300).ptr), "1e+300");
    EXPECT_EQ(std::string(buffer, to_chars(buffer, buffer + 64, 1.0L / 3).ptr), ours(1.0L / 3, chars_format::general));
    EXPECT_EQ(std::string(buffer, to_chars(buffer, buffer + 64, __float128(2) / 3).ptr),
              ours(__float128(2) / 3, chars_format::general));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child whose address space is capped just above what it already maps,
// so that the runtime formatter cannot get memory for a billion digits: the
// call must fail, never report an empty or cut text as success. (Sanitizers
// reserve far more address space than any cap leaves.)
template <class T>
int print_under_memory_cap(T value, chars_format fmt) {
    int const precision = 1000000000;
    // Enough for sign, digits, point and exponent, so a failure cannot come from the room.
    std::size_t const room = static_cast<std::size_t>(precision) + 64;
    // Mapped before the cap, which it would exceed, and counted in the pages read below.
    // MAP_NORESERVE and untouched pages keep a billion characters from costing real memory.
    void* block = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return 3;
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // Status 3 means the set-up failed, apart from 1 for a false success and 2 for a wrong end
    // pointer.
    if (pages == 0) return 3;
    // Leaves 256 MiB above the present size, far below the billion bytes that the digits take.
    rlimit const cap{static_cast<rlim_t>(pages) * 4096 + (256u << 20), static_cast<rlim_t>(pages) * 4096 + (256u << 20)};
    if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
    char* const first = static_cast<char*>(block);
    auto const r = to_chars(first, first + room, value, fmt, precision);
    if (r.ec == std::errc{}) return 1;  // success with a text the formatter could not make
    return r.ptr == first + room ? 0 : 2;
}

TEST(WidePrecision, FormatterOutOfMemoryIsAFailure) {
    for (chars_format fmt : {chars_format::scientific, chars_format::fixed}) {
        for (int type = 0; type < 2; ++type) {
            pid_t const child = fork();
            ASSERT_NE(child, -1);
            // _exit leaves without flushing the output buffers or running the exit handlers copied
            // from the parent, which would otherwise happen twice.
            if (child == 0) _exit(type == 0 ? print_under_memory_cap(1.0L / 3, fmt)
                                            : print_under_memory_cap(__float128(1) / 3, fmt));
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A child killed by a signal, for example after a crash in the formatter, fails here.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << (type == 0 ? "long double" : "__float128") << " format "
                                              << static_cast<int>(fmt);
        }
    }
}
#endif

}  // namespace
}  // namespace quelm::charconv
