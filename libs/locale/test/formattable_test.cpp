/*
 * Checks which ICU numbers convert to an unsigned 64-bit integer, with read folding the returned
 * flag and the output variable into one string so that one comparison covers both.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include "formattable_to_uint64.hpp"

namespace {

using quelm::locale::util::try_formattable_to_uint64;

std::string read(icu::Formattable const& number) {
    // A refused number must leave the output as it was, so 77 is the marker that is looked for
    // after a failure.
    std::uint64_t value = 77;
    bool const ok = try_formattable_to_uint64(number, value);
    return ok ? "true " + std::to_string(value) : (value == 77 ? "false -" : "false changed");
}

// Takes decimal text because 18446744073709551615 fits neither a signed 64-bit integer nor,
// exactly, a double.
icu::Formattable decimal(char const* text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable f(icu::StringPiece(text), status);
    EXPECT_FALSE(U_FAILURE(status)) << text;
    return f;
}

TEST(FormattableToUint64, ReadsWholeNumbersInRange) {
    struct Case { icu::Formattable number; char const* want; };
    const Case cases[] = {
        {icu::Formattable(std::int64_t{42}), "true 42"},
        {icu::Formattable(0.0), "true 0"},
        {decimal("18446744073709551615"), "true 18446744073709551615"},
        {decimal("18446744073709551616"), "false -"},
        {decimal("-1"), "false -"},
        {icu::Formattable(2.5), "false -"},
        {icu::Formattable(1e19), "true 10000000000000000000"},
        {icu::Formattable(icu::UnicodeString(u"42")), "false -"},  // text is not a number
    };
    for (auto const& c : cases) EXPECT_EQ(read(c.number), c.want) << c.want;
}

}  // namespace
