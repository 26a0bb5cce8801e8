// The header-level integer reader shared with the printers.

#include <quelm/charconv/detail/from_chars_signed_integer.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

namespace quelm::charconv::detail {
namespace {

TEST(FromCharsSignedInteger, Table) {
    struct row {
        char const* text;
        int base;
        std::errc ec;
        int consumed;
        std::int64_t value;  // when ec is zero
    };
    // On overflow the whole run of digits is still consumed, so the 23 nines stop only at the 'z'.
    // The negative limit reaches one further than the positive one. In base 2, "101102" ends at
    // the '2' and gives 10110, or 22. A lone sign consumes nothing, and bases outside 2 to 36 are
    // invalid arguments.
    row const rows[] = {
        {"0", 10, std::errc{}, 1, 0},
        {"-0", 10, std::errc{}, 2, 0},
        {"123x", 10, std::errc{}, 3, 123},
        {"-42", 10, std::errc{}, 3, -42},
        {"9223372036854775807", 10, std::errc{}, 19, INT64_MAX},
        {"-9223372036854775808", 10, std::errc{}, 20, INT64_MIN},
        {"9223372036854775808", 10, std::errc::result_out_of_range, 19, 0},
        {"-9223372036854775809", 10, std::errc::result_out_of_range, 20, 0},
        {"99999999999999999999999z", 10, std::errc::result_out_of_range, 23, 0},
        {"7fffffffffffffff", 16, std::errc{}, 16, INT64_MAX},
        {"-8000000000000000", 16, std::errc{}, 17, INT64_MIN},
        {"8000000000000000", 16, std::errc::result_out_of_range, 16, 0},
        {"zz", 36, std::errc{}, 2, 35 * 36 + 35},
        {"ZZ", 36, std::errc{}, 2, 35 * 36 + 35},
        {"101102", 2, std::errc{}, 5, 22},
        {"777", 8, std::errc{}, 3, 511},
        {"", 10, std::errc::invalid_argument, 0, 0},
        {"-", 10, std::errc::invalid_argument, 0, 0},
        {"+1", 10, std::errc::invalid_argument, 0, 0},
        {" 1", 10, std::errc::invalid_argument, 0, 0},
        {"a", 10, std::errc::invalid_argument, 0, 0},
        {"-g", 16, std::errc::invalid_argument, 0, 0},
        {"1", 1, std::errc::invalid_argument, 0, 0},
        {"1", 37, std::errc::invalid_argument, 0, 0},
    };
    for (auto const& r : rows) {
        std::string text = r.text;
        // No row expects 77, so finding it afterwards shows that a failed call left `out` alone.
        std::int64_t out = 77;
        auto res = from_chars_signed_integer(text.data(), text.data() + text.size(), out, r.base);
        EXPECT_EQ(res.ec, r.ec) << r.text;
        EXPECT_EQ(res.ptr - text.data(), r.consumed) << r.text;
        EXPECT_EQ(out, r.ec == std::errc{} ? r.value : 77) << r.text;
    }
}

// Every base against strtoll, on random magnitudes near and beyond the limits.
TEST(FromCharsSignedInteger, AgreesWithStrtoll) {
    std::mt19937_64 rng(7);
    char const digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int base = 2; base <= 36; ++base) {
        for (int i = 0; i < 2000; ++i) {
            std::string t = rng() % 2 ? "-" : "";
            std::size_t n = 1 + rng() % 70;
            // The first digit is drawn from 1 to base - 1, so the text has no leading zeros and
            // its length reflects its magnitude. With up to 70 digits, even base 2 gets past the
            // 64-bit limits.
            t += digits[1 + rng() % (base - 1)];
            while (t.size() < n + (t[0] == '-')) t += digits[rng() % base];
            // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE
            // would be taken for a new one.
            errno = 0;
            char* end = nullptr;
            long long want = std::strtoll(t.c_str(), &end, base);
            bool overflow = errno == ERANGE;
            std::int64_t got = 0;
            auto r = from_chars_signed_integer(t.data(), t.data() + t.size(), got, base);
            // The text holds only valid digits after its sign, so all of it must be consumed, even
            // when the value overflows.
            ASSERT_EQ(r.ptr, t.data() + t.size()) << t << " base " << base;
            ASSERT_EQ(r.ec == std::errc::result_out_of_range, overflow) << t << " base " << base;
            // On overflow strtoll returns the nearest limit, which from_chars_signed_integer does
            // not store, so the values are compared only when the number fits.
            if (!overflow) {
                ASSERT_EQ(got, want) << t << " base " << base;
            }
        }
    }
}

}  // namespace
}  // namespace quelm::charconv::detail
