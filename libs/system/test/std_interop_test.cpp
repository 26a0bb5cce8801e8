/*
 * Checks that the library's codes, conditions and categories work with those of the <system_error>
 * header in both directions. Going out, a code takes its category's standard counterpart: the
 * standard generic category itself, or an adapter that forwards name, message and condition
 * mapping. Coming in, a standard code is held whole under the interop category, so it can be
 * shown, compared and converted back without loss. The closing test runs mixed comparisons in both
 * operand orders and requires them to agree with the converted forms.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <quelm/system/error_code.hpp>

using quelm::system::error_code;
using quelm::system::error_condition;
using quelm::system::generic_category;
using quelm::system::system_category;

TEST(StdInterop, GenericCodeMeetsStdErrcBothWays) {
    error_code ours(ENOENT, generic_category());
    std::error_code standard = ours;
    // The addresses are equal because the generic category converts to the standard object and not
    // to an adapter around it.
    EXPECT_EQ(&standard.category(), &std::generic_category());
    EXPECT_EQ(standard, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(ours == std::errc::no_such_file_or_directory);
    // And back: a code holding the standard one still compares by condition.
    error_code back = std::error_code(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_TRUE(back == error_condition(ENOENT, generic_category()));
    EXPECT_TRUE(back == std::errc::no_such_file_or_directory);
    EXPECT_FALSE(back == std::errc::permission_denied);
}

// A Windows number crosses into the standard type unchanged and gains its portable meaning from
// the adapter's mapping: 5 becomes EACCES, which is permission_denied.
TEST(StdInterop, SystemCodeMapsToStdConditions) {
    std::error_code standard = error_code(5, system_category());  // access denied
    EXPECT_STREQ(standard.category().name(), "system");
    EXPECT_EQ(standard, std::errc::permission_denied);
    EXPECT_NE(standard, std::errc::no_such_file_or_directory);
    // The text must come from the library's category, since the standard system category may
    // number its errors differently.
    EXPECT_EQ(standard.message(), system_category().message(5));
    std::error_condition condition = standard.default_error_condition();
    EXPECT_EQ(condition, std::errc::permission_denied);
    // Timeouts in Windows numbering map to this platform's ETIMEDOUT.
    EXPECT_EQ(std::error_code(error_code(1460, system_category())), std::errc::timed_out);
    // 10035 maps to EWOULDBLOCK, the value behind operation_would_block.
    EXPECT_EQ(std::error_code(error_code(10035, system_category())),
              std::errc::operation_would_block);
}

// Standard categories are compared by address, so a second adapter for the same category would
// make equal codes differ.
TEST(StdInterop, SystemAdapterIsOnePerLibraryCopy) {
    EXPECT_EQ(&system_category().to_std_category(), &system_category().to_std_category());
    EXPECT_EQ(&generic_category().to_std_category(), &std::generic_category());
}

TEST(StdInterop, HeldStdCodeShowsItsOwnCategory) {
    std::error_code held = std::make_error_code(std::errc::invalid_argument);
    error_code code = held;
    EXPECT_TRUE(code.failed());
    EXPECT_EQ(code.category(), quelm::system::detail::interop_category());
    // The value is composed from the category's address, the text shows the raw one.
    auto address = reinterpret_cast<std::uintptr_t>(&std::generic_category());
    // The remainder is at most 2097142, so the product plus EINVAL stays below the int limit of
    // 2147483647 and the result is positive. The address makes equal numbers from different
    // categories likely to yield different values.
    auto composed = static_cast<int>(static_cast<std::uint32_t>(address % 2097143) * 1000u + EINVAL);
    EXPECT_EQ(code.value(), composed);
    EXPECT_EQ(code.what(), held.message() + " [std:generic:" + std::to_string(EINVAL) + "]");
    // Holding a standard code does not in itself mean failure: a standard code of value 0 stays a
    // success.
    EXPECT_FALSE(error_code(std::error_code()).failed());
    // Converting back must return the held code with its own category and raw value, not the
    // composed number.
    EXPECT_EQ(std::error_code(code), held);
}

TEST(StdInterop, ForeignCategoryRoundTrip) {
    // Static because its adapter is stored inside it and the standard codes below refer to that
    // adapter. Only value 1 maps to a generic condition, EPERM; other values stand for themselves.
    static struct : quelm::system::error_category {
        char const* name() const noexcept override { return "mine"; }
        std::string message(int v) const override { return "mine " + std::to_string(v); }
        error_condition default_error_condition(int v) const noexcept override {
            return v == 1 ? error_condition(EPERM, generic_category()) : error_condition(v, *this);
        }
    } mine;
    std::error_code standard = error_code(1, mine);
    EXPECT_STREQ(standard.category().name(), "mine");
    EXPECT_EQ(standard.message(), "mine 1");
    // Matches only through the override: the adapter passes on the condition for 1, which is EPERM
    // in the generic category.
    EXPECT_EQ(standard, std::errc::operation_not_permitted);
    EXPECT_NE(standard, std::errc::permission_denied);
    // The adapter maps back to our category: compare as our codes would.
    EXPECT_TRUE(standard.category().equivalent(standard, 1));
    // Both conversions reach the same adapter, so category address and value agree.
    EXPECT_EQ(standard, std::error_code(error_code(1, mine)));
}

TEST(StdInterop, MixedComparisonsCompileInEveryDirectionAndAgree) {
    struct code_case {
        char const* what;
        error_code ours;
        std::error_code standard;
        bool equal;
    };
    // Equality needs the same value and the same category after conversion. The held rows use the
    // standard system category, which must survive inside error_code for the comparison to
    // succeed.
    const code_case codes[] = {
        {"generic, same value", error_code(ENOENT, generic_category()),
         std::error_code(ENOENT, std::generic_category()), true},
        {"generic, other value", error_code(ENOENT, generic_category()),
         std::error_code(EACCES, std::generic_category()), false},
        {"a held standard code", error_code(std::error_code(EIO, std::system_category())),
         std::error_code(EIO, std::system_category()), true},
        {"a held standard code, other value",
         error_code(std::error_code(EIO, std::system_category())),
         std::error_code(EINTR, std::system_category()), false},
        // Windows numbers against errno numbers: other categories.
        {"system against the standard system", error_code(5, system_category()),
         std::error_code(5, std::system_category()), false},
    };
    // Each row is tried with either operand first, with == and !=, and once after an explicit
    // conversion. An overload missing or ambiguous in one direction would stop the test from
    // compiling.
    for (auto const& c : codes) {
        EXPECT_EQ(c.ours == c.standard, c.equal) << c.what;
        EXPECT_EQ(c.standard == c.ours, c.equal) << c.what;
        EXPECT_EQ(c.ours != c.standard, !c.equal) << c.what;
        EXPECT_EQ(c.standard != c.ours, !c.equal) << c.what;
        EXPECT_EQ(static_cast<std::error_code>(c.ours) == c.standard, c.equal) << c.what;
    }

    struct condition_case {
        char const* what;
        std::error_code standard;
        error_condition ours;
        bool equal;
    };
    // Conditions match by meaning, so an errno number in the standard system category equals the
    // generic condition. In the last row both numbers are 5, but one is an errno value and the
    // other a Windows number, so they must differ.
    const condition_case conditions[] = {
        {"generic code, generic condition", std::error_code(EACCES, std::generic_category()),
         error_condition(EACCES, generic_category()), true},
        {"errno code of the standard system category",
         std::error_code(EACCES, std::system_category()),
         error_condition(EACCES, generic_category()), true},
        {"other value", std::error_code(EACCES, std::generic_category()),
         error_condition(ENOENT, generic_category()), false},
        {"a condition of the Windows numbers", std::error_code(5, std::generic_category()),
         error_condition(5, system_category()), false},
    };
    for (auto const& c : conditions) {
        EXPECT_EQ(c.standard == c.ours, c.equal) << c.what;
        EXPECT_EQ(c.ours == c.standard, c.equal) << c.what;
        EXPECT_EQ(c.standard != c.ours, !c.equal) << c.what;
        EXPECT_EQ(c.ours != c.standard, !c.equal) << c.what;
        // The direct comparison must give the same answer as one made wholly with standard types.
        EXPECT_EQ(c.standard == static_cast<std::error_condition>(c.ours), c.equal) << c.what;
    }
}
