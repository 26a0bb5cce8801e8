/*
 * Checks two readers of decimal text, one for plain integers and one for unsigned whole numbers in
 * exponent form, by tables and by random comparison with the charconv library. Two small helpers
 * turn each result into a string that tells success, refusal after a write and refusal without a
 * write apart, and the tables compare those strings. The random tests call the readers directly
 * and use fixed seeds, so a failure repeats on the next run.
 */
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <quelm/charconv/detail/from_chars_signed_integer.hpp>
#include <quelm/charconv/from_chars.hpp>
#include <quelm/locale/util/decimal_text.hpp>

namespace {

using quelm::locale::util::try_parse_e_notation;
using quelm::locale::util::try_parse_integer;

// "true 42", "false 12" (value written but refused) or "false -" (untouched).
template <class T>
std::string parse(std::string const& text) {
    // 77 marks an untouched output. A refused text that had stored 77 would look untouched too, so
    // no table entry may depend on that value.
    T value = T(77);
    bool const ok = try_parse_integer(text, value);
    if (!ok && value == T(77)) return "false -";
    // to_string promotes an unsigned char to int, so the value appears as a number and not as a
    // character.
    return std::string(ok ? "true " : "false ") + std::to_string(value);
}

std::string e_notation(std::string const& text) {
    std::uint64_t value = 77;
    bool const ok = try_parse_e_notation(text, value);
    if (!ok && value == 77) return "false -";
    return std::string(ok ? "true " : "false ") + std::to_string(value);
}

TEST(TryParseInteger, SignedInt) {
    struct Case { char const* text; char const* want; };
    // A refusal can still leave a value behind: "12ab" stores 12 before the leftover letters
    // reject it, and "0x10" stores the 0 before the x. Overflow and a bad start store nothing. The
    // lowest int is accepted although its magnitude is one more than the highest int.
    const Case cases[] = {
        {"42", "true 42"}, {"+42", "true 42"}, {"0042", "true 42"}, {"-42", "true -42"},
        {"-2147483648", "true -2147483648"}, {"2147483647", "true 2147483647"},
        {"2147483648", "false -"}, {"-2147483649", "false -"}, {"99999999999999999999", "false -"},
        {"+-5", "false -"}, {"++5", "false -"}, {"-+5", "false -"}, {"+", "false -"},
        {"-", "false -"}, {"", "false -"}, {" 5", "false -"}, {"5 ", "false 5"},
        {"12ab", "false 12"}, {"0x10", "false 0"}, {"-0", "true 0"}, {"a", "false -"},
        {"21474836470", "false -"},
    };
    for (auto const& c : cases) EXPECT_EQ(parse<int>(c.text), c.want) << '"' << c.text << '"';
}

TEST(TryParseInteger, UnsignedTypesRefuseSigns) {
    struct Case { char const* text; char const* u32, *u8, *u64; };
    // Each text is read at three widths. A minus sign is refused by all of them, while a plus is
    // allowed. Leading zeros do not count toward overflow: the last row is longer than any 64-bit
    // number, yet is 255 even for an unsigned char.
    const Case cases[] = {
        {"-1", "false -", "false -", "false -"},
        {"4294967295", "true 4294967295", "false -", "true 4294967295"},
        {"4294967296", "false -", "false -", "true 4294967296"},
        {"255", "true 255", "true 255", "true 255"},
        {"256", "true 256", "false -", "true 256"},
        {"+3", "true 3", "true 3", "true 3"},
        {"18446744073709551615", "false -", "false -", "true 18446744073709551615"},
        {"18446744073709551616", "false -", "false -", "false -"},
        {"000000000000000000000000255", "true 255", "true 255", "true 255"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(parse<unsigned>(c.text), c.u32) << c.text;
        std::string u8 = parse<unsigned char>(c.text);
        EXPECT_EQ(u8, c.u8) << c.text;
        EXPECT_EQ(parse<std::uint64_t>(c.text), c.u64) << c.text;
    }
}

TEST(TryParseInteger, AgreesWithTheLibrarysIntegerReader) {
    // Random digit strings with an optional sign, read both ways.
    std::mt19937_64 rng(7);
    // Up to 21 digits reach past the 19 of the largest signed 64-bit value, so both readers meet
    // overflow as well. One sign draw in four gives a minus.
    std::uniform_int_distribution<int> length(1, 21), digit(0, 9), sign(0, 3);
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        int const s = sign(rng);
        if (s == 1) text += '-';
        for (int n = length(rng); n > 0; --n) text += char('0' + digit(rng));
        std::int64_t expected = 0;
        auto const r = quelm::charconv::detail::from_chars_signed_integer(
            text.data(), text.data() + text.size(), expected, 10);
        bool const in_int64 = r.ec == std::errc{};
        int as_int = 0;
        bool const int_ok = try_parse_integer(text, as_int);
        // A text too large for 64 bits is also too large for an int, so failure of the wide reader
        // must mean refusal here.
        ASSERT_EQ(int_ok, in_int64 && expected >= INT32_MIN && expected <= INT32_MAX) << text;
        if (int_ok) {
            ASSERT_EQ(as_int, expected) << text;
        }
        unsigned as_unsigned = 0;
        bool const unsigned_ok = try_parse_integer(text, as_unsigned);
        // The sign is tested separately because "-0" has the value 0, which is in range, yet the
        // unsigned reader refuses it.
        ASSERT_EQ(unsigned_ok, in_int64 && expected >= 0 && expected <= UINT32_MAX && s != 1) << text;
        if (unsigned_ok) {
            ASSERT_EQ(as_unsigned, std::uint64_t(expected)) << text;
        }
    }
}

TEST(TryParseENotation, Table) {
    struct Case { char const* text; char const* want; };
    // The exponent must cover every fraction digit: 1.5E1 shifts one digit and gives 15, while
    // 2.5E0 leaves a half and is refused. The result must not exceed 18446744073709551615, so
    // 123E17 passes and 1234E17 does not. A point needs digits on both sides, and the E must be a
    // capital. Without an E the text is read as an integer, so "12.5" stores 12 and is refused.
    const Case cases[] = {
        {"1E0", "true 1"}, {"1.5E1", "true 15"}, {"1.5E+3", "true 1500"},
        {"12E18", "true 12000000000000000000"}, {"1E19", "true 10000000000000000000"},
        {"5E19", "false -"}, {"2.5E0", "false -"}, {"1.5E-1", "false -"}, {"1.E2", "false -"},
        {"18446744073709551615", "true 18446744073709551615"},
        {"1.8446744073709551615E19", "true 18446744073709551615"},
        {"1.8446744073709551615E+19", "true 18446744073709551615"},  // ICU's own form
        {"1.8446744073709551616E19", "false -"}, {"2.0000000000000000000E19", "false -"},
        {"1.0000000000000000000E19", "true 10000000000000000000"},
        {"-5", "false -"}, {"12.5", "false 12"}, {"E5", "false -"}, {"0", "true 0"},
        {"42", "true 42"}, {"+7", "true 7"}, {"-", "false -"}, {"", "false -"},
        {"1E", "false 1"}, {"1E256", "false -"}, {"1E20", "false -"}, {"1.5E20", "false -"},
        {"0.5E1", "true 5"}, {"a.5E1", "false -"}, {"1.5E1E1", "false -"}, {"1.5e1", "false -"},
        {"123E17", "true 12300000000000000000"}, {"1234E17", "false -"},
        {"1.+5E2", "false -"},  // a sign inside the fraction is no digit
        {"4.2E01", "true 42"}, {"1.234E3", "true 1234"}, {"9.99E2", "true 999"},
    };
    for (auto const& c : cases) EXPECT_EQ(e_notation(c.text), c.want) << '"' << c.text << '"';
}

TEST(TryParseENotation, AgreesWithQuadPrecisionReading) {
    // Whole numbers below 2^64 are exact in __float128: what the helper
    // accepts must be the value from_chars reads, and the canonical forms of
    // a random value (plain and ICU's d.dddE+x) must be accepted.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 50000; ++i) {
        // Shifting by a random amount spreads the values over all lengths from one digit to
        // twenty; unshifted ones would nearly all be long.
        std::uint64_t const v = rng() >> (rng() % 64);
        std::string const plain = std::to_string(v);
        std::string icu = plain.substr(0, 1);
        // Trailing zeros go because the exponent already accounts for them: 1500 becomes 1.5E+3,
        // and 100 becomes 1E+2 with no point at all.
        std::string fraction = plain.substr(1);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) icu += "." + fraction;
        // The exponent comes from the full digit count, not from the shortened fraction; for 1500
        // it is 4 - 1 = 3.
        icu += "E+" + std::to_string(plain.size() - 1);
        for (std::string const& text : {plain, icu}) {
            std::uint64_t got = 0;
            ASSERT_TRUE(try_parse_e_notation(text, got)) << text;
            ASSERT_EQ(got, v) << text;
            __float128 q = 0;
            auto const r = quelm::charconv::from_chars(text.data(), text.data() + text.size(), q);
            ASSERT_EQ(r.ec, std::errc{}) << text;
            ASSERT_TRUE(q == static_cast<__float128>(v)) << text;
        }
    }
}

}  // namespace
