/*
 * Pins down the compiler for plural-form rules, C-like integer expressions in n whose value picks
 * a plural form. Valid rules go through compile() and then evaluate() against a table of counts
 * and results. Malformed text, and text that is too deep or too long, must come back as an empty
 * result instead of a rule. For that reason a result is tested for truth before it is
 * dereferenced.
 */
#include <quelm/locale/gnu_gettext_lambda.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using quelm::locale::gnu_gettext::lambda::compile;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

// For 111, n%10 is 1 but n%100 is 11, so the first test fails and the result is 2. For 24, the
// last digit 4 is in 2..4 and 24 >= 20, giving 1; 12 fails that second range and gives 2.
char const* const slavic =
    "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2";
// Only the last two digits count above 2: 103 leaves 3 and gives form 3, 111 leaves 11 and gives
// 4, and 100 leaves 0, which fits neither range and gives 5.
char const* const arabic =
    "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5";

TEST(PluralExpr, EvaluatesRules) {
    struct Case {
        char const* rule;
        std::int64_t n;
        std::int64_t want;
    };
    // Division and remainder by zero yield 0 instead of trapping. Grouping shows in the values: "n
    // < 2 < 3" at 100 is (100 < 2) < 3, so 0 < 3 gives 1, and "2 * 3 % 4" is 6 % 4 = 2, not 2 * 3
    // = 6.
    Case const cases[] = {
        {"n != 1", 1, 0}, {"n != 1", 0, 1}, {"n != 1", 2, 1}, {"n != 1", -5, 1},
        {slavic, 1, 0}, {slavic, 21, 0}, {slavic, 101, 0},
        {slavic, 2, 1}, {slavic, 3, 1}, {slavic, 24, 1},
        {slavic, 0, 2}, {slavic, 5, 2}, {slavic, 11, 2}, {slavic, 12, 2}, {slavic, 111, 2},
        {arabic, 0, 0}, {arabic, 1, 1}, {arabic, 2, 2}, {arabic, 103, 3}, {arabic, 111, 4},
        {arabic, 100, 5},
        {"n/0", 7, 0}, {"n%0", 7, 0}, {"n/0", min64, 0}, {"n%(n-n)", -3, 0},
        {"-7 / 2", 0, -3}, {"-7 % 2", 0, -1}, {"7 % -2", 0, 1},
        // Most negative value by -1: the quotient wraps, the remainder is 0.
        {"n / -1", min64, min64}, {"n % -1", min64, 0}, {"n / -1", 5, -5},
        // Wrapping arithmetic.
        {"n + 1", max64, min64}, {"n - 1", min64, max64}, {"-n", min64, min64},
        {"n * 2", max64, -2}, {"n * n", 4294967296, 0},
        {"!!n", 42, 1}, {"!!n", 0, 0}, {"!n", -1, 0}, {"--n", 9, 9}, {"- -n", -9, -9},
        // Left-associative levels and precedence.
        {"n < 2 < 3", 100, 1}, {"n < 2 < 3", 0, 1}, {"10 - 4 - 3", 0, 3}, {"100 / 10 / 5", 0, 2},
        {"1 + 2 * 3", 0, 7}, {"(1 + 2) * 3", 0, 9}, {"2 * 3 % 4", 0, 2}, {"1 || 0 && 0", 0, 1},
        {"1 == 2 < 3", 0, 1}, {"n ? 1 : 0 ? 2 : 3", 0, 3}, {"n ? 1 : 0 ? 2 : 3", 5, 1},
        {"0 ? 1 : 2 ? 3 : 4", 0, 3}, {"n > 1 ? n > 2 ? 2 : 1 : 0", 3, 2},
        // Both operands of the logical operators are evaluated, with no effect.
        {"0 && n / 0", 1, 0}, {"1 || n % 0", 1, 1},
        // Literals saturate at 2^32 - 1.
        {"4294967295", 0, 4294967295}, {"4294967296", 0, 4294967295},
        {"99999999999999999999999999", 0, 4294967295}, {"007", 0, 7},
        // Blanks between tokens.
        {" \t\r\nn\t!=\n1\r ", 1, 0},
    };
    for (auto const& c : cases) {
        auto const rule = compile(c.rule);
        // ASSERT ends the test here because the next line dereferences the result; a wrong value
        // only fails its own row.
        ASSERT_TRUE(rule) << c.rule;
        EXPECT_EQ(rule->evaluate(c.n), c.want) << c.rule << " at n = " << c.n;
    }
}

TEST(PluralExpr, RefusesInvalidText) {
    char const* const cases[] = {
        "", " ", "+", "n +", "* n", "(n", "n)", "((n)", "n ? 1", "n ? 1 2", "n ? : 1", "n 1",
        "1 n", "+n", "n = 1", "n & 1", "n | 1", "n\v!= 1", "n\f", "N", "x", "n != 1;", "()",
        "n \x80", "1.5", "n<>1", "! ", "-",
    };
    for (char const* text : cases) EXPECT_FALSE(compile(text)) << '"' << text << '"';
    EXPECT_FALSE(compile(nullptr));
}

TEST(PluralExpr, BoundsNestingAndSize) {
    auto repeat = [](std::string const& s, int times) {
        std::string r;
        for (int i = 0; i < times; ++i) r += s;
        return r;
    };
    // Modest depths, as real rules have, compile.
    EXPECT_TRUE(compile((repeat("(", 20) + "n" + repeat(")", 20)).c_str()));
    EXPECT_TRUE(compile((repeat("!", 40) + "n").c_str()));
    EXPECT_TRUE(compile(("n" + repeat(" + n", 400)).c_str()));

    // Deep or huge rules give no rule instead of exhausting the stack.
    std::string const hostile[] = {
        repeat("(", 100000) + "n" + repeat(")", 100000),
        repeat("!", 100000) + "n",
        repeat("-", 100000) + "n",
        "n" + repeat("+n", 50000),
        repeat("n?", 50000) + "1" + repeat(":0", 50000),
    };
    // The long "+n" chain has no brackets yet is refused too, so length counts as well as nesting.
    // The message is cut to 20 characters since a text can run to 200001.
    for (auto const& text : hostile) EXPECT_FALSE(compile(text.c_str())) << text.substr(0, 20);
}

}  // namespace
