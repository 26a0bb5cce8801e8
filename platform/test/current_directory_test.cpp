/*
 * Checks the current directory, full path and environment variable calls against the POSIX state
 * beneath them. The directory tests run inside a fresh temporary directory and compare the Windows
 * view with getcwd. The size rules recur throughout: a call that lacks room returns the size with
 * the terminator, and one that succeeds returns the length without it. The current directory and
 * the environment belong to the whole process, so each test puts back or removes what it changed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <quelm/win32/current_directory.hpp>
#include <quelm/win32/environment.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/path_translation.hpp>

using namespace quelm::win32;

namespace {

std::string posix_cwd() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Asks for the size first, then fetches the text. The first answer counts the terminator and the
// second does not, hence got + 1 == need; the resize drops the terminator's slot.
std::wstring current_directory() {
    DWORD need = GetCurrentDirectoryW(0, nullptr);
    std::wstring text(need, L'\0');
    DWORD got = GetCurrentDirectoryW(need, &text[0]);
    EXPECT_EQ(got + 1, need);
    text.resize(got);
    return text;
}

// A fresh directory below the temporary directory, entered for the test and
// left (and removed) afterwards.
class InFreshDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the chdir, since TearDown needs the old directory to return to.
        saved_ = posix_cwd();
        char pattern[] = "/tmp/quelm_cwd_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory before deleting it, so that the process is not left standing in a
        // removed one.
        ASSERT_EQ(::chdir(saved_.c_str()), 0);
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string saved_;
    std::string dir_;
};

}  // namespace

TEST_F(InFreshDirectory, CurrentDirectoryHasTheCDriveFormAndTheWindowsSizes) {
    std::wstring const want = windows_path_from_posix(dir_);
    ASSERT_EQ(want.substr(0, 3), L"C:\\");
    auto const length = static_cast<DWORD>(want.size());
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), length + 1);
    // The '#' filling makes a stray write visible when the call is given one character too few.
    std::wstring buffer(length + 1, L'#');
    EXPECT_EQ(GetCurrentDirectoryW(length, &buffer[0]), length + 1) << "one short: size needed";
    EXPECT_EQ(buffer, std::wstring(length + 1, L'#')) << "nothing written when too small";
    EXPECT_EQ(GetCurrentDirectoryW(length + 1, &buffer[0]), length);
    EXPECT_EQ(buffer, want + L'\0');
}

TEST_F(InFreshDirectory, SetCurrentDirectoryTakesWindowsForms) {
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    ASSERT_EQ(::mkdir("sub/deeper", 0700), 0);
    std::wstring const base = current_directory();
    EXPECT_TRUE(SetCurrentDirectoryW(L"sub\\.\\deeper"));
    EXPECT_EQ(posix_cwd(), dir_ + "/sub/deeper");
    // A drive letter without a backslash is relative to the current directory on that drive: from
    // sub/deeper, two steps up lead back to the fresh directory.
    EXPECT_TRUE(SetCurrentDirectoryW(L"C:..\\.."));
    EXPECT_EQ(posix_cwd(), dir_);
    EXPECT_TRUE(SetCurrentDirectoryW((base + L"\\sub").c_str()));
    EXPECT_EQ(posix_cwd(), dir_ + "/sub");
}

TEST_F(InFreshDirectory, SetCurrentDirectoryFailuresAreWindowsErrors) {
    ASSERT_EQ(::close(::creat("file", 0600)), 0);
    struct Case {
        wchar_t const* path;
        DWORD error;
    };
    const Case cases[] = {
        {L"missing", ERROR_FILE_NOT_FOUND},
        {L"file", ERROR_DIRECTORY},
        {L"D:\\", ERROR_PATH_NOT_FOUND},
        {L"\\\\srv\\share", ERROR_BAD_NETPATH},
        {L"\\\\?\\C:\\tmp\\..", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(SetCurrentDirectoryW(c.path));
        EXPECT_EQ(GetLastError(), c.error) << "path length " << std::wstring(c.path).size();
    }
    // None of the refused paths may have moved the process.
    EXPECT_EQ(posix_cwd(), dir_);
}

TEST_F(InFreshDirectory, RemovedCurrentDirectoryIsNotFound) {
    ASSERT_EQ(::mkdir("gone", 0700), 0);
    ASSERT_EQ(::chdir("gone"), 0);
    // A directory can be removed while a process stands in it; getcwd then fails. TearDown still
    // works because its paths are absolute.
    ASSERT_EQ(::rmdir((dir_ + "/gone").c_str()), 0);
    SetLastError(0);
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(InFreshDirectory, FullPathNameResolvesAgainstTheCurrentDirectory) {
    std::wstring const base = current_directory();
    std::wstring const want = base + L"\\x\\y";
    auto const length = static_cast<DWORD>(want.size());
    // x\.\z\..\y reduces to x\y by text alone; none of these names exist in the fresh directory.
    EXPECT_EQ(GetFullPathNameW(L"x\\.\\z\\..\\y", 0, nullptr, nullptr), length + 1);
    std::wstring buffer(length + 1, L'#');
    LPWSTR file_part = nullptr;
    EXPECT_EQ(GetFullPathNameW(L"x/./z/../y", length + 1, &buffer[0], &file_part), length);
    EXPECT_EQ(buffer, want + L'\0');
    // The file part is the last component, here the single character y, so it starts one before
    // the end.
    EXPECT_EQ(file_part, &buffer[0] + length - 1);
    buffer.assign(8, L'#');
    EXPECT_EQ(GetFullPathNameW(L"D:\\a\\", 8, &buffer[0], &file_part), 5u);
    EXPECT_EQ(std::wstring(buffer.c_str()), L"D:\\a\\");
    // A path that ends in a separator has no file part, so the pointer left over from the earlier
    // call must be cleared.
    EXPECT_EQ(file_part, nullptr);
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameW(L"", 8, &buffer[0], nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(GetEnvironmentVariable, UsesTheWindowsSizeConventions) {
    ASSERT_EQ(::setenv("QUELM_TEST_VALUE", "a\xC3\xA9\xFF", 1), 0);
    ASSERT_EQ(::setenv("QUELM_TEST_EMPTY", "", 1), 0);
    ::unsetenv("QUELM_TEST_MISSING");
    // The byte pair C3 A9 decodes to one character, while the lone FF is not valid UTF-8 and is
    // kept as DCFF. That makes 3 characters, or 4 with the terminator.
    std::wstring const want = L"a\x00E9\xDCFF";
    EXPECT_EQ(GetEnvironmentVariableW(L"QUELM_TEST_VALUE", nullptr, 0), 4u);
    wchar_t buffer[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
    // Room for 3 is one short: the needed size comes back and the buffer stays untouched.
    EXPECT_EQ(GetEnvironmentVariableW(L"QUELM_TEST_VALUE", buffer, 3), 4u);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(GetEnvironmentVariableW(L"QUELM_TEST_VALUE", buffer, 4), 3u);
    EXPECT_EQ(std::wstring(buffer), want);
    EXPECT_EQ(GetEnvironmentVariableW(L"QUELM_TEST_EMPTY", nullptr, 0), 1u);
    // An empty variable also returns 0, but it writes a terminator; a missing one is told apart by
    // its last error.
    EXPECT_EQ(GetEnvironmentVariableW(L"QUELM_TEST_EMPTY", buffer, 8), 0u);
    EXPECT_EQ(buffer[0], L'\0');
    for (wchar_t const* name : {L"QUELM_TEST_MISSING", L"", L"QUELM=X"}) {
        SetLastError(0);
        EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 8), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    }
    ::unsetenv("QUELM_TEST_VALUE");
    ::unsetenv("QUELM_TEST_EMPTY");
}
