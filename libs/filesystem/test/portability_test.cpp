/*
 * Checks the name predicates with one table and unique_path by its output, its use of the random
 * source and its errors. Every row of the table goes through all the predicates, so it also shows
 * how the rules nest. The unique_path tests lean on hooks in quelm::win32::testing: a running
 * count of random draws, and scoped_failure, which makes a named provider call fail with a given
 * status for as long as the object lives.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <quelm/filesystem/portability.hpp>
#include <quelm/filesystem/unique_path.hpp>
#include <quelm/win32/bcrypt.hpp>
#include <quelm/win32/testing.hpp>

namespace fs = quelm::filesystem;

TEST(Portability, NamesUnderEachRule) {
    struct Case {
        // A std::string, so that a row can hold an embedded zero; as a plain C string "a\0b" would
        // end after the 'a'.
        std::string name;
        bool windows, portable_posix, portable, directory, file;
    };
    // In these rows a portable name passes both the Windows and the POSIX rule and doesn't begin
    // with '.' or '-', except for "." and "..". A directory name also has no dot apart from those
    // two. A file name has at most one dot with at most three characters after it, so "abc.tx"
    // passes and "abc.text" fails.
    const Case cases[] = {
        {"a.txt", true, true, true, false, true},
        {"a.", false, true, false, false, false},
        {".", true, true, true, true, false},
        {"..", true, true, true, true, false},
        {" a", false, false, false, false, false},
        {"a ", false, false, false, false, false},
        {"a*b", true, false, false, false, false},
        {"a?b", true, false, false, false, false},
        {"a:b", false, false, false, false, false},
        {"a|b", false, false, false, false, false},
        {std::string("a\0b", 3), false, false, false, false, false},
        {"a\x1F", false, false, false, false, false},
        {"", false, false, false, false, false},
        {"-a", true, true, false, false, false},
        {".a", true, true, false, false, false},
        {"a-b.c_d", true, true, true, false, true},
        {"a b", true, false, false, false, false},
        {"abc", true, true, true, true, true},
        {"a.b", true, true, true, false, true},
        {"abc.text", true, true, true, false, false},
        {"a.b.c", true, true, true, false, false},
        {"abc.tx", true, true, true, false, true},
        {"caf\xC3\xA9", true, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs::windows_name(c.name), c.windows) << '"' << c.name << '"';
        // native shares the Windows column, so the two must agree on each name.
        EXPECT_EQ(fs::native(c.name), c.windows) << '"' << c.name << '"';
        EXPECT_EQ(fs::portable_posix_name(c.name), c.portable_posix) << '"' << c.name << '"';
        EXPECT_EQ(fs::portable_name(c.name), c.portable) << '"' << c.name << '"';
        EXPECT_EQ(fs::portable_directory_name(c.name), c.directory) << '"' << c.name << '"';
        EXPECT_EQ(fs::portable_file_name(c.name), c.file) << '"' << c.name << '"';
    }
}

TEST(UniquePath, ReplacesEachPercentWithAHexDigit) {
    std::wstring const model = L"x%y-%%%%";
    std::set<std::wstring> seen;
    for (int i = 0; i < 20; ++i) {
        std::wstring const name = fs::unique_path(fs::path(model)).native();
        // ASSERT rather than EXPECT, because the loop below indexes name by the length of model.
        ASSERT_EQ(name.size(), model.size());
        for (std::size_t k = 0; k < model.size(); ++k) {
            if (model[k] == L'%')
                EXPECT_NE(std::wstring(L"0123456789abcdef").find(name[k]), std::wstring::npos);
            else
                EXPECT_EQ(name[k], model[k]);
        }
        seen.insert(name);
    }
    // Five hex digits give 1,048,576 names, so 20 draws hold a duplicate about once in 5,500 runs;
    // the bound leaves room for that.
    EXPECT_GT(seen.size(), 15u) << "20 draws of 5 digits rarely collide";
    EXPECT_EQ(fs::unique_path(fs::path(L"plain")).native(), L"plain");
    // Starts with a failure stored, so the check below proves that success clears it.
    quelm::system::error_code ec(5, quelm::system::system_category());
    EXPECT_EQ(fs::unique_path(fs::path(), ec).native(), L"");
    EXPECT_FALSE(ec.failed()) << "cleared on success";
    EXPECT_EQ(fs::unique_path().native().size(), 19u);
}

TEST(UniquePath, ThirtyTwoDigitsComeFromEachDraw) {
    struct Case {
        std::size_t percents;
        unsigned long draws;
    };
    // The count is the number of percents divided by 32, rounded up: 33 takes a second draw, and a
    // model without percents takes none.
    const Case cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {40, 2}, {64, 2}, {65, 3}};
    for (const auto& c : cases) {
        // The counter keeps running across calls, so only the difference belongs to this one.
        unsigned long const before = quelm::win32::testing::bcrypt_random_draws();
        fs::path const name = fs::unique_path(fs::path(std::wstring(c.percents, L'%')));
        EXPECT_EQ(quelm::win32::testing::bcrypt_random_draws() - before, c.draws) << c.percents;
        EXPECT_EQ(name.size(), c.percents);
    }
}

TEST(UniquePath, EveryDigitValueOccursInEveryPosition) {
    // Both halves of a byte are used: a digit stuck at one value, or taken
    // from a byte that is never drawn, shows as a missing value.
    std::set<wchar_t> first, second;
    // A given value is absent from one position after 400 names with probability (15/16)^400; over
    // all 32 combinations that is about 2 in ten billion.
    for (int i = 0; i < 400; ++i) {
        std::wstring const name = fs::unique_path(fs::path(L"%%")).native();
        first.insert(name[0]);
        second.insert(name[1]);
    }
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(second.size(), 16u);
}

TEST(UniquePath, ProviderFailuresAreReportedWithoutAPartialResult) {
    namespace testing = quelm::win32::testing;
    struct Case {
        char const* call;
        quelm::win32::NTSTATUS status;
        int want;
    };
    // want is the error code that the NTSTATUS is translated to, which differs from the status
    // itself.
    const Case cases[] = {
        {"BCryptOpenAlgorithmProvider", quelm::win32::STATUS_NOT_FOUND, 1168},
        {"BCryptGenRandom", static_cast<quelm::win32::NTSTATUS>(0xC0000017u), 14},
        {"BCryptGenRandom", quelm::win32::STATUS_UNSUCCESSFUL, 50},
    };
    for (const auto& c : cases) {
        {
            // The inner scope ends this failure before the next one is set up for the throwing
            // overload.
            testing::scoped_failure failure(c.call, static_cast<quelm::win32::DWORD>(c.status));
            quelm::system::error_code ec;
            // The model needs a percent, since without one nothing is drawn and BCryptGenRandom
            // could not fail. The result is empty and not the literal "a" that precedes the digit.
            EXPECT_EQ(fs::unique_path(fs::path(L"a%"), ec).native(), L"") << c.call;
            EXPECT_EQ(ec.value(), c.want) << c.call;
            EXPECT_EQ(ec.category(), quelm::system::system_category());
        }
        testing::scoped_failure failure(c.call, static_cast<quelm::win32::DWORD>(c.status));
        try {
            fs::unique_path(fs::path(L"a%"));
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "no exception for " << c.call;
        } catch (fs::filesystem_error const& e) {
            EXPECT_EQ(e.code().value(), c.want);
            // The exception carries no path, not even the model.
            EXPECT_TRUE(e.path1().empty());
            EXPECT_EQ(std::string(e.what()).rfind("quelm::filesystem::unique_path: ", 0), 0u);
        }
    }
}
