/*
 * Checks how error_code, its categories and error_condition behave together, using small
 * categories defined here beside the system and generic ones. The first tests cover the failed
 * flag, the default code, the text of what() and the optional source location. The later ones
 * cover equality, which differs by operand: two codes must agree in value and category, while a
 * code and a condition may also match through the category's mapping. The last two run the lazily
 * built standard adapter under several threads and tell the special throwing code from an ordinary
 * one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <quelm/system/error_code.hpp>

using quelm::source_location;
using quelm::system::error_category;
using quelm::system::error_code;
using quelm::system::error_condition;
using quelm::system::generic_category;
using quelm::system::system_category;

namespace {

// A library's own category: id 0, compared by address.
class local_category final : public error_category {
public:
    char const* name() const noexcept override { return "local"; }
    std::string message(int value) const override { return "local " + std::to_string(value); }
};

// A category that decides itself what counts as failure: here only negatives.
class negative_fails_category : public error_category {
public:
    // Hands the base a nonzero id, unlike the other two categories here, which leave it at the
    // default.
    constexpr negative_fails_category() : error_category(0x1234) {}
    char const* name() const noexcept override { return "negative"; }
    std::string message(int) const override { return "negative"; }
    // Replaces the usual rule that nonzero means failure: 0 and 7 both count as success here and
    // -1 as failure.
    bool failed(int value) const noexcept override { return value < 0; }
};

// Its null name reaches the code that builds the what() text, which has to answer with an
// exception.
class nameless_category : public error_category {
public:
    char const* name() const noexcept override { return nullptr; }
    std::string message(int) const override { return "m"; }
};

// Fetches the expected system text at run time, so the tests don't depend on the wording the
// system supplies.
std::string system_text(int value) { return system_category().message(value); }

}  // namespace

// The categories are static so that they outlive the codes that refer to them. The value 7 shows
// that the category decides: it is a failure in local and none in negative.
TEST(ErrorCode, FailedFlagFollowsTheCategory) {
    static local_category local;
    static negative_fails_category negative;
    struct Case {
        error_code code;
        bool failed;
        char const* what;
    };
    const Case cases[] = {
        {error_code(), false, "default"},
        {error_code(0, generic_category()), false, "generic 0"},
        {error_code(5, system_category()), true, "system 5"},
        {error_code(0, local), false, "base failed() with 0"},
        {error_code(7, local), true, "base failed() with 7"},
        {error_code(0, negative), false, "own failed() with 0"},
        {error_code(7, negative), false, "own failed() says 7 is no failure"},
        {error_code(-1, negative), true, "own failed() with -1"},
    };
    // The named query and the explicit bool conversion must give the same answer; the row's text
    // identifies it when a check fails.
    for (auto const& c : cases) {
        EXPECT_EQ(c.code.failed(), c.failed) << c.what;
        EXPECT_EQ(static_cast<bool>(c.code), c.failed) << c.what;
    }
}

TEST(ErrorCode, DefaultIsSystemZero) {
    error_code code;
    EXPECT_EQ(code.value(), 0);
    EXPECT_EQ(code.category(), system_category());
    EXPECT_FALSE(code.has_location());
    EXPECT_EQ(code.what(), system_text(0) + " [system:0]");
}

TEST(ErrorCode, WhatShowsNameValueAndLocation) {
    static const source_location no_line("file.cpp", "f", 0, 0);
    static const source_location line_only("file.cpp", "", 12, 0);
    static const source_location full("file.cpp", "run", 12, 7);
    static const source_location no_names(nullptr, nullptr, 12, 7);
    static const source_location no_file(nullptr, "run", 12, 0);
    static local_category local;
    struct Case {
        error_code code;
        std::string want;
    };
    const Case cases[] = {
        {error_code(3, local), "local 3 [local:3]"},
        {error_code(2, system_category()), system_text(2) + " [system:2]"},
        {error_code(3, local, &no_line), "local 3 [local:3 at (unknown source location)]"},
        {error_code(3, local, &line_only), "local 3 [local:3 at file.cpp:12]"},
        {error_code(3, local, &full), "local 3 [local:3 at file.cpp:12:7 in function 'run']"},
        {error_code(-4, local, nullptr), "local -4 [local:-4]"},
        {error_code(3, local, &no_names), "local 3 [local:3 at :12:7]"},
        {error_code(3, local, &no_file), "local 3 [local:3 at :12 in function 'run']"},
    };
    for (auto const& c : cases) EXPECT_EQ(c.code.what(), c.want);
}

// Attaching a location must not disturb the failed state: value 5 still fails and value 0 still
// does not, though both carry the same record.
TEST(ErrorCode, LocationKeepsTheFailedFlag) {
    static const source_location here = QUELM_CURRENT_LOCATION;
    error_code failed(5, system_category(), &here);
    error_code fine(0, system_category(), &here);
    EXPECT_TRUE(failed.failed());
    EXPECT_FALSE(fine.failed());
    ASSERT_TRUE(failed.has_location());
    // Comparing addresses shows that the code refers to the caller's record and holds no copy, so
    // the record has to outlive the code.
    EXPECT_EQ(&failed.location(), &here);
    EXPECT_EQ(&fine.location(), &here);
}

TEST(ErrorCode, NullCategoryNameThrowsLogicError) {
    static nameless_category nameless;
    EXPECT_THROW(error_code(1, nameless).what(), std::logic_error);
}

// Both objects have the same type, name and id 0, so only their addresses tell them apart. A
// category with id 0 must also never equal the system category.
TEST(ErrorCategory, EqualityByIdOrAddress) {
    static local_category a, b;
    EXPECT_EQ(a, a);
    EXPECT_NE(a, b) << "two id-0 categories are different categories";
    EXPECT_NE(a, system_category());
    EXPECT_NE(system_category(), generic_category());
}

TEST(ErrorCode, ComparesWithConditions) {
    static local_category local;
    error_code not_found(2, system_category());  // ERROR_FILE_NOT_FOUND
    // The system category maps 2 to ENOENT; the second equivalent() also
    // accepts the condition in the system category itself.
    EXPECT_TRUE(not_found == error_condition(ENOENT, generic_category()));
    EXPECT_TRUE(not_found == error_condition(2, system_category()));
    // The same pair with the operands swapped, since the condition may stand on either side.
    EXPECT_TRUE(error_condition(ENOENT, generic_category()) == not_found);
    EXPECT_FALSE(not_found == error_condition(EACCES, generic_category()));
    // Unmapped numbers stay in the system category.
    error_code unmapped(10044, system_category());
    // With no mapping for 10044, the default condition keeps both the number and the system
    // category, which is why the equal number in the generic category does not match next.
    EXPECT_EQ(unmapped.default_error_condition(), error_condition(10044, system_category()));
    EXPECT_FALSE(unmapped == error_condition(10044, generic_category()));
    // The default code equals (0, system) and nothing generic but 0.
    EXPECT_TRUE(error_code() == error_condition(0, system_category()));
    // Holds because the system value 0 maps to the generic value 0.
    EXPECT_TRUE(error_code() == error_condition(0, generic_category()));
    // A category without overrides: only itself.
    EXPECT_TRUE(error_code(4, local) == error_condition(4, local));
    // The number 4 is the same on both sides, but local offers no mapping to the generic category,
    // so the categories keep them apart.
    EXPECT_FALSE(error_code(4, local) == error_condition(4, generic_category()));
}

// Two codes are compared without any mapping: 5 in the system category differs from 5 in the
// generic one, and 5 differs from 6 within local.
TEST(ErrorCode, EqualityBetweenCodes) {
    static local_category local;
    EXPECT_EQ(error_code(5, system_category()), error_code(5, system_category()));
    EXPECT_NE(error_code(5, system_category()), error_code(5, generic_category()));
    EXPECT_NE(error_code(5, local), error_code(6, local));
    EXPECT_EQ(error_code(), error_code(0, system_category()));
}

// Repeats the race 20 times because a clash in first use depends on timing. A category whose
// adapter already exists would no longer test its construction.
TEST(ErrorCategory, AdapterIsBuiltOnceUnderRaces) {
    for (int round = 0; round < 20; ++round) {
        auto* category = new local_category;  // fresh adapter storage each round
        // One slot per thread: each writes only its own element, so the vector needs no lock. The
        // index is captured by value because the loop goes on changing it.
        std::vector<std::error_category const*> seen(16);
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i)
            threads.emplace_back([&, i] { seen[i] = &category->to_std_category(); });
        // Joining first makes the writes visible to the reads below and ensures that no thread
        // still uses the category when it is deleted.
        for (auto& t : threads) t.join();
        std::set<std::error_category const*> distinct(seen.begin(), seen.end());
        // Equal addresses collapse in the set, so a size of 1 means that all 16 threads got the
        // same adapter.
        ASSERT_EQ(distinct.size(), 1u);
        EXPECT_STREQ((*distinct.begin())->name(), "local");
        // The adapter lives inside the category: nothing else to free.
        delete category;
    }
}

// An ordinary default-made code must not be taken for the special object, whatever the two
// contain.
TEST(ErrorCode, ThrowingCodeIsRecognisedByAddress) {
    error_code real;
    EXPECT_TRUE(quelm::system::is_throwing_code(quelm::system::throwing_code));
    EXPECT_FALSE(quelm::system::is_throwing_code(real));
}
