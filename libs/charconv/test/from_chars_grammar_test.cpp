// What each type accepts, how much it consumes and what it stores, for every
// chars_format.

#include "parse_oracle.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace quelm::charconv {
namespace {

using test::bits_of;
using test::describe;

// An expected outcome: the code, the characters consumed, and the value the
// text stands for ("inf", "-inf", "nan", "-nan", "snan" or a number exact in
// every type), or null when from_chars_erange must leave the value alone.
struct outcome {
    std::errc ec;
    int consumed;
    // Null goes only with the invalid_argument rows of the table. The out-of-range rows carry a
    // value too, because from_chars_erange still stores the infinity or zero there.
    char const* value;
};

// One text and format with two expected outcomes, since the two groups of types part ways on some
// texts. "1e5" in fixed format gives 1 with one character consumed for float and double, but
// invalid_argument with nothing consumed for the wide types.
struct grammar_case {
    char const* text;
    chars_format fmt;
    outcome narrow;  // float and double
    outcome wide;    // long double and __float128
};

constexpr auto ok = std::errc{};
constexpr auto bad = std::errc::invalid_argument;
constexpr auto range = std::errc::result_out_of_range;
constexpr auto G = chars_format::general;
constexpr auto F = chars_format::fixed;
constexpr auto S = chars_format::scientific;
constexpr auto H = chars_format::hex;

// A row reads as text, format, narrow outcome, wide outcome. For "1e" in general format the narrow
// types step back and consume only the "1", while the wide types also consume the "e". A failing
// row may still consume characters: the wide types stop after the 2 characters of "in", so do not
// take zero for granted with invalid_argument.
grammar_case const grammar[] = {
    // No number at all.
    {"", G, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"-", G, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"+1", G, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {" 1", G, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {".", G, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"-.", F, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {".e5", G, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"e5", S, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"", H, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"-", H, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"+1", H, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"x1", H, {bad, 0, nullptr}, {bad, 0, nullptr}},
    // Plain numbers and where they end.
    {".5", G, {ok, 2, "0.5"}, {ok, 2, "0.5"}},
    {"5.", F, {ok, 2, "5"}, {ok, 2, "5"}},
    {"-0", G, {ok, 2, "-0"}, {ok, 2, "-0"}},
    {"-0.000", F, {ok, 6, "-0"}, {ok, 6, "-0"}},
    {"007.50", G, {ok, 6, "7.5"}, {ok, 6, "7.5"}},
    {"1.5.3", G, {ok, 3, "1.5"}, {ok, 3, "1.5"}},
    {"12x", F, {ok, 2, "12"}, {ok, 2, "12"}},
    {"1-2", G, {ok, 1, "1"}, {ok, 1, "1"}},
    // Exponent parts by format.
    {"1e5", G, {ok, 3, "100000"}, {ok, 3, "100000"}},
    {"1E+05", G, {ok, 5, "100000"}, {ok, 5, "100000"}},
    {"25e-2", S, {ok, 5, "0.25"}, {ok, 5, "0.25"}},
    {"1e5", F, {ok, 1, "1"}, {bad, 0, nullptr}},
    {"15", S, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"0", S, {bad, 0, nullptr}, {bad, 0, nullptr}},
    {"1e", G, {ok, 1, "1"}, {ok, 2, "1"}},
    {"1e+", G, {ok, 1, "1"}, {ok, 3, "1"}},
    {"1e", S, {bad, 0, nullptr}, {ok, 2, "1"}},
    {"1.0000000000000000000000000000000000000000000001e", G, {ok, 48, "1"}, {ok, 49, "1"}},
    {"0e5", G, {ok, 3, "0"}, {ok, 3, "0"}},
    {"0E5", G, {ok, 3, "0"}, {ok, 3, "0"}},
    {"1e0000005", G, {ok, 9, "100000"}, {ok, 9, "100000"}},
    {"5e-0000001", G, {ok, 10, "0.5"}, {ok, 10, "0.5"}},
    // Out of range: the signed infinity or zero is stored by from_chars_erange.
    {"1e5000", G, {range, 6, "inf"}, {range, 6, "inf"}},
    {"-1e5000", S, {range, 7, "-inf"}, {range, 7, "-inf"}},
    {"1e-5000", G, {range, 7, "0"}, {range, 7, "0"}},
    {"-1e-6000", G, {range, 8, "-0"}, {range, 8, "-0"}},
    {"1e99999999999", G, {range, 13, "inf"}, {range, 13, "inf"}},
    {"1e-99999999999", G, {range, 14, "0"}, {range, 14, "0"}},
    {"0e99999999999", G, {ok, 13, "0"}, {ok, 13, "0"}},
    // Infinities and NaNs.
    {"inf", G, {ok, 3, "inf"}, {ok, 3, "inf"}},
    {"INF", F, {ok, 3, "inf"}, {ok, 3, "inf"}},
    {"-Infinity", G, {ok, 9, "-inf"}, {ok, 4, "-inf"}},
    {"infinit", G, {ok, 3, "inf"}, {ok, 3, "inf"}},
    {"in", G, {bad, 0, nullptr}, {bad, 2, nullptr}},
    {"inx", G, {bad, 0, nullptr}, {bad, 2, nullptr}},
    {"nan", G, {ok, 3, "nan"}, {ok, 3, "nan"}},
    {"-NaN", S, {ok, 4, "-nan"}, {ok, 4, "-nan"}},
    {"nan(abc_1)", G, {ok, 10, "nan"}, {bad, 4, nullptr}},
    {"nan(a-b)", G, {ok, 3, "nan"}, {bad, 4, nullptr}},
    {"nan(", G, {ok, 3, "nan"}, {bad, 4, nullptr}},
    {"nan(ind)", G, {ok, 8, "nan"}, {ok, 8, "nan"}},
    {"nan(snan)", G, {ok, 9, "nan"}, {ok, 9, "snan"}},
    {"nan(s", G, {ok, 3, "nan"}, {ok, 4, "snan"}},
    {"inf", H, {ok, 3, "inf"}, {ok, 3, "inf"}},
    {"-nan", H, {ok, 4, "-nan"}, {ok, 4, "-nan"}},
    // Hexadecimal text: no prefix, 'p' exponent, 'e' is a digit.
    {"1.8p1", H, {ok, 5, "3"}, {ok, 5, "3"}},
    {"-0.1p-2", H, {ok, 7, "-0.015625"}, {ok, 7, "-0.015625"}},
    {"1e5", H, {ok, 3, "485"}, {ok, 3, "485"}},
    {"0x1", H, {ok, 1, "0"}, {ok, 1, "0"}},
    {"FFp", H, {ok, 3, "255"}, {ok, 3, "255"}},
    {"0p5", H, {ok, 3, "0"}, {ok, 3, "0"}},
    {".8", H, {ok, 2, "0.5"}, {ok, 2, "0.5"}},
};

// Compares a stored value with the row's text. want.value must not be null, as a std::string is
// built from it; check_grammar tests that first. The function returns void because ASSERT_TRUE
// needs it, and a failed ASSERT_TRUE leaves only this function, so the caller goes on with its
// remaining checks.
template <class T>
void check_value(outcome const& want, T got, std::string const& where) {
    std::string v = want.value;
    bool negative = v[0] == '-';
    std::string body = negative ? v.substr(1) : v;
    // NaNs take their own branch, which checks only that the value is a NaN of the right sign.
    // "nan" and "snan" are therefore treated alike here; the exact patterns are compared in
    // NanPatterns.
    if (body == "nan" || body == "snan") {
        ASSERT_TRUE(std::isnan(static_cast<long double>(got))) << where << describe(got);
        EXPECT_EQ(std::signbit(static_cast<long double>(got)), negative) << where;
        return;
    }
    T expected = body == "inf" ? test::runtime_parse<T>("inf") : test::runtime_parse<T>(body);
    // The sign was cut off before parsing and is put back by negation, which also works for zero:
    // "-0" is parsed as "0" and then negated to negative zero.
    if (negative) expected = -expected;
    // Bits are compared because == would accept 0 where -0 is wanted.
    EXPECT_EQ(bits_of(got), bits_of(expected)) << where << " got " << describe(got);
}

// Runs the whole table for one type. The outcome column is chosen by `wide` and not derived from
// T, so each caller must pass the flag that fits its type.
template <class T>
void check_grammar(char const* type_name, bool wide) {
    for (auto const& c : grammar) {
        outcome const& want = wide ? c.wide : c.narrow;
        std::string const text = c.text;
        // An exact-length heap copy, so that reading past `last` is caught.
        auto* copy = new char[text.size() + 1];
        std::memcpy(copy, text.data(), text.size());
        std::string const where = std::string(type_name) + " \"" + text + "\" fmt " +
                                  std::to_string(static_cast<unsigned>(c.fmt)) + ": ";

        // No row expects 42, so a value that still has these bits after a call was not written.
        T const sentinel = static_cast<T>(42);
        T value = sentinel;
        auto r = from_chars_erange(copy, copy + text.size(), value, c.fmt);
        EXPECT_EQ(r.ec, want.ec) << where;
        EXPECT_EQ(r.ptr - copy, want.consumed) << where;
        if (want.value) {
            check_value(want, value, where);
        } else {
            // A null expected value means that the sentinel must have survived the failed call.
            EXPECT_EQ(bits_of(value), bits_of(sentinel)) << where << "value was written";
        }

        // from_chars stores on success only; the string-view form is the same.
        T kept = sentinel;
        // The view refers to the same buffer as the first call, which is why s.ptr can be compared
        // with r.ptr directly below.
        auto s = from_chars(core::basic_string_view<char>(copy, text.size()), kept, c.fmt);
        EXPECT_EQ(s.ec, want.ec) << where;
        EXPECT_EQ(s.ptr, r.ptr) << where;
        if (want.ec == std::errc{}) {
            EXPECT_EQ(bits_of(kept), bits_of(value)) << where;
        } else {
            // This is where the two functions differ. For "1e5000" both report result_out_of_range
            // after 6 characters, but `value` is now infinity while `kept` must still be 42.
            EXPECT_EQ(bits_of(kept), bits_of(sentinel)) << where << "from_chars wrote on failure";
        }
        // The checks in this loop are EXPECT and not ASSERT, so control gets here after a mismatch
        // as well. An ASSERT would return early and leak the buffer.
        delete[] copy;
    }
}

TEST(FromCharsGrammar, Float) { check_grammar<float>("float", false); }
TEST(FromCharsGrammar, Double) { check_grammar<double>("double", false); }
TEST(FromCharsGrammar, LongDouble) { check_grammar<long double>("long double", true); }
TEST(FromCharsGrammar, Float128) { check_grammar<__float128>("__float128", true); }

// When first lies beyond last, the range must count as empty: invalid_argument, with ptr equal to
// first. One narrow and one wide type are tried. Both pointers lie within the same array, so
// comparing them is well defined.
TEST(FromCharsGrammar, ReversedRangeIsNoNumber) {
    char const text[] = "12";
    double d = 7;
    long double ld = 7;
    auto r = from_chars(text + 2, text, d);
    EXPECT_EQ(r.ec, std::errc::invalid_argument);
    EXPECT_EQ(r.ptr, text + 2);
    auto w = from_chars(text + 2, text, ld);
    EXPECT_EQ(w.ec, std::errc::invalid_argument);
    EXPECT_EQ(w.ptr, text + 2);
}

// The NaN bit patterns each road stores.
TEST(FromCharsGrammar, NanPatterns) {
    // The expected patterns are held as 128-bit integers so that one field type fits all four
    // formats.
    struct nan_case {
        char const* text;
        chars_format fmt;
        unsigned __int128 float_bits, double_bits, long_double_bits, float128_bits;
    };
    using u128 = unsigned __int128;
    // The quiet bit is the top fraction bit. For float, 0x7FC00000 has it set, while 0x7FA00000
    // has it clear and the next bit set, which makes a signaling NaN. The long double patterns
    // also set the explicit integer bit above the fraction, hence 0xC000... for quiet and
    // 0xA000... for signaling.
    nan_case const cases[] = {
        {"nan", chars_format::general, 0x7FC00000, 0x7FF8000000000000ull,
         u128{0x7FFF} << 64 | 0xC000000000000000ull, u128{0x7FFF800000000000ull} << 64},
        {"-nan", chars_format::hex, 0xFFC00000, 0xFFF8000000000000ull,
         u128{0xFFFF} << 64 | 0xC000000000000000ull, u128{0xFFFF800000000000ull} << 64},
        {"nan(snan)", chars_format::hex, 0x7FA00000, 0x7FF4000000000000ull,
         u128{0x7FFF} << 64 | 0xA000000000000000ull, u128{0x7FFF400000000000ull} << 64},
    };
    for (auto const& c : cases) {
        char const* end = c.text + std::strlen(c.text);
        // These start without a value, so a row belongs in the table only if all four types accept
        // its text: from_chars stores nothing on failure, and the comparisons would then read
        // indeterminate values.
        float f;
        double d;
        long double ld;
        __float128 q;
        from_chars(c.text, end, f, c.fmt);
        from_chars(c.text, end, d, c.fmt);
        from_chars(c.text, end, ld, c.fmt);
        from_chars(c.text, end, q, c.fmt);
        // The decimal road of float and double reads every NaN as quiet.
        if (c.fmt == chars_format::hex || !std::strstr(c.text, "snan")) {
            // All three rows get here, the first because its text has no "snan", the others
            // because their format is hex. A "nan(snan)" row in general format would be checked
            // for the wide types only.
            EXPECT_EQ(bits_of(f), c.float_bits) << c.text;
            EXPECT_EQ(bits_of(d), c.double_bits) << c.text;
        }
        EXPECT_EQ(bits_of(ld), c.long_double_bits) << c.text;
        EXPECT_EQ(bits_of(q), c.float128_bits) << c.text;
    }
}

}  // namespace
}  // namespace quelm::charconv
