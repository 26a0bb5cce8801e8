/*
 * Runs the library's operations on real files in a temporary_tree and checks results and error
 * codes; the first test is string work alone, turning link targets into Win32 paths. The tree
 * names a file in two ways, wide() for the Windows form given to the library and posix() for the
 * host form, which lets a test compare both views. Failures arrive through an error_code argument
 * or a filesystem_error, with a Windows error number as the value.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

#include "substitute_name.hpp"
#include "support/temporary_tree.hpp"

namespace fs = quelm::filesystem;
using quelm::system::error_code;
using quelm::win32::test_support::temporary_tree;

namespace {
// Cuts each wide character to one byte, which is enough for the ASCII names in the failure
// messages here.
std::string narrow(std::wstring const& w) { return std::string(w.begin(), w.end()); }
}  // namespace

TEST(SubstituteName, BecomesTheWin32Form) {
    struct Case {
        std::wstring substitute;
        std::wstring want;
    };
    const Case cases[] = {
        {L"\\??\\D:\\data", L"D:\\data"},
        {L"\\??\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"\\??\\Volume{g}\\x", L"\\\\?\\Volume{g}\\x"},
        {L"\\GLOBAL??\\D:\\", L"D:\\"},
        {L"\\??\\GLOBAL\\Volume{g}", L"\\\\?\\Global\\Volume{g}"},
        {L"\\??\\global", L"\\\\?\\Global\\"},
        {L"\\??\\E:", L"E:"},
        {L"\\??\\\\\\\\x", L"\\\\?\\\\\\\\x"},  // three separators: no network name
        {L"\\??\\\\\\x", L"\\\\x"},
        {L"..\\lib", L"..\\lib"},
        {L"\\x", L"\\x"},
        {L"\\?x\\y", L"\\?x\\y"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(fs::detail::substitute_name_to_path(c.substitute), c.want) << narrow(c.substitute);
}

TEST(Links, ReadBackAbsoluteAsDrivePathsAndRelativeAsWritten) {
    temporary_tree tree;
    tree.directory("lib");
    tree.file("lib/f", "data");
    tree.directory("app");
    fs::create_directory_symlink(tree.wide("lib"), tree.wide("app\\abs"));
    fs::create_symlink(L"..\\lib", tree.wide("app\\rel"));
    EXPECT_EQ(fs::read_symlink(tree.wide("app\\abs")).native(), tree.wide("lib"));
    EXPECT_EQ(fs::read_symlink(tree.wide("app\\rel")).native(), L"..\\lib");
    EXPECT_EQ(tree.contents("app/rel/f"), "data") << "the relative target resolves from the link";

    fs::copy_symlink(tree.wide("app\\rel"), tree.wide("app\\rel2"));
    EXPECT_EQ(fs::read_symlink(tree.wide("app\\rel2")).native(), L"..\\lib");

    error_code ec;
    EXPECT_TRUE(fs::read_symlink(tree.wide("lib\\f"), ec).empty());
    EXPECT_EQ(ec.value(), 4390) << "a plain file is no reparse point";
    try {
        fs::create_symlink(L"D:\\elsewhere", tree.wide("app\\d"));
        ADD_FAILURE();
    } catch (fs::filesystem_error const& e) {
        EXPECT_EQ(e.code().value(), 50);
        EXPECT_EQ(e.path1().native(), L"D:\\elsewhere") << "target first";
        EXPECT_EQ(e.path2().native(), tree.wide("app\\d"));
        EXPECT_NE(std::string(e.what()).find("quelm::filesystem::create_symlink"), std::string::npos);
    }
}

TEST(Links, HardLinksCountAndAreEquivalent) {
    temporary_tree tree;
    tree.file("a", "abc");
    // Same contents as a but a separate file: equivalence is about identity, not bytes.
    tree.file("other", "abc");
    fs::create_hard_link(tree.wide("a"), tree.wide("b"));
    EXPECT_EQ(fs::hard_link_count(tree.wide("a")), 2u);
    EXPECT_TRUE(fs::equivalent(tree.wide("a"), tree.wide("b")));
    std::string const raw = tree.posix("a");
    std::wstring const posix(raw.begin(), raw.end());
    EXPECT_TRUE(fs::equivalent(tree.wide("a"), posix)) << "C:\\... and /... name one file";
    EXPECT_FALSE(fs::equivalent(tree.wide("a"), tree.wide("other")));

    error_code ec;
    EXPECT_FALSE(fs::detail::equivalent_v3(tree.wide("missing"), tree.wide("a"), &ec));
    EXPECT_FALSE(ec) << "v3: a missing path is equivalent to nothing";
    EXPECT_FALSE(fs::detail::equivalent_v4(tree.wide("missing"), tree.wide("a"), &ec));
    EXPECT_EQ(ec.value(), 2);
    EXPECT_FALSE(fs::detail::equivalent_v3(tree.wide("missing"), tree.wide("gone"), &ec));
    EXPECT_EQ(ec.value(), 2) << "v3 reports when neither exists";
}

TEST(Sizes, FilesDirectoriesAndEmptiness) {
    temporary_tree tree;
    tree.file("empty");
    tree.file("five", "12345");
    tree.directory("d");
    tree.directory("full");
    tree.file("full/x");
    error_code ec;
    EXPECT_EQ(fs::file_size(tree.wide("five")), 5u);
    EXPECT_EQ(fs::file_size(tree.wide("empty")), 0u);
    EXPECT_EQ(fs::file_size(tree.wide("d"), ec), ~std::uintmax_t{0});
    EXPECT_EQ(ec.value(), 50);
    EXPECT_EQ(fs::file_size(tree.wide("missing"), ec), ~std::uintmax_t{0});
    EXPECT_EQ(ec.value(), 2);
    EXPECT_GE(fs::hard_link_count(tree.wide("d")), 2u) << "a directory has 2 or more here";

    struct Case {
        char const* name;
        bool want;
    };
    // ec still holds 2 from the missing file above, so the first pass also shows that success
    // clears it. For a file, empty means zero bytes; for a directory, no entries.
    for (Case c : {Case{"empty", true}, Case{"five", false}, Case{"d", true}, Case{"full", false}}) {
        EXPECT_EQ(fs::is_empty(tree.wide(c.name), ec), c.want) << c.name;
        EXPECT_FALSE(ec) << c.name;
    }
}

TEST(Sizes, IsEmptyIsFalseWhenTheDirectoryCannotBeListed) {
    temporary_tree tree;
    error_code ec;
    // The tree is empty, so a working listing would give true. This object is declared after tree
    // and therefore destroyed before it, so the forced failure is over by the time tree is
    // destroyed.
    quelm::win32::testing::scoped_failure unreadable("GetFileInformationByHandleEx",
                                                     quelm::win32::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::is_empty(tree.wide(), ec)) << "an unreadable directory is not known to be empty";
    EXPECT_EQ(ec.value(), 5);
}

TEST(Times, LastWriteTimeRoundTripsTheFullRangeOnTmpfs) {
    struct statfs sfs;
    if (::statfs("/dev/shm", &sfs) != 0 || sfs.f_type != 0x01021994) GTEST_SKIP() << "no tmpfs at /dev/shm";
    ::setenv("TMPDIR", "/dev/shm", 1);
    // Built while TMPDIR is set, which puts the tree on the tmpfs checked above.
    temporary_tree tree;
    ::unsetenv("TMPDIR");
    tree.file("f");
    // File times count 100 ns steps from 1601 in a signed 64-bit value. -11644473600 is step 0,
    // and 910692730085 is the last whole second: adding 11644473600 gives 922337203685, and 10^7
    // times that is just under 2^63. The -1 must come back as a time, not as an error mark.
    for (std::time_t t : {std::time_t{0}, std::time_t{1700000000}, std::time_t{-1}, std::time_t{-11644473600},
                          std::time_t{910692730085}, std::time_t{-5000000000}}) {
        fs::last_write_time(tree.wide("f"), t);
        EXPECT_EQ(fs::last_write_time(tree.wide("f")), t);
    }
    error_code ec;
    // A known value goes in first, so that the failed write below can be seen to leave it alone.
    // 910692730086 is one second past the limit and would overflow.
    fs::last_write_time(tree.wide("f"), 42);
    fs::last_write_time(tree.wide("f"), 910692730086, ec);
    EXPECT_EQ(ec.value(), 13);
    EXPECT_EQ(fs::last_write_time(tree.wide("f")), 42) << "nothing was written";
    // One second before step 0 makes the file time -10000000: the write is accepted, and the read
    // is what fails.
    fs::last_write_time(tree.wide("f"), -11644473601);  // a file time before 1601
    EXPECT_EQ(fs::last_write_time(tree.wide("f"), ec), static_cast<std::time_t>(INT64_MIN));
    EXPECT_EQ(ec.value(), 13) << "a negative file time cannot be read back";
}

TEST(Times, CreationTimeIsTheBirthTimeOrNotSupported) {
    temporary_tree tree;
    tree.file("f");
    struct statx sx;
    // statx can succeed without supplying a birth time, so the mask decides; && keeps the mask
    // from being read when the call failed and left sx unset.
    bool const has_birth = ::statx(AT_FDCWD, tree.posix("f").c_str(), 0, STATX_BTIME, &sx) == 0 &&
                           (sx.stx_mask & STATX_BTIME);
    error_code ec;
    std::time_t t = fs::creation_time(tree.wide("f"), ec);
    if (has_birth) {
        EXPECT_FALSE(ec);
        EXPECT_EQ(t, sx.stx_btime.tv_sec);
    } else {
        EXPECT_EQ(ec.value(), 50);
    }
}
