// The roads older systems and other file systems take, reached by blanking
// entry points and injecting failures.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/file_status.hpp>
#include <quelm/filesystem/operations.hpp>
#include <sys/stat.h>

#include <quelm/filesystem/exception.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/testing.hpp>

#include "entry_points.hpp"
#include "status.hpp"
#include "support/temporary_tree.hpp"

namespace fs = quelm::filesystem;
namespace win32 = quelm::win32;
using fs::directory_options;
using quelm::system::error_code;
using quelm::win32::test_support::temporary_tree;

namespace {

// Blanked entry points, injected failures and the levels derived from them belong to the whole
// process, not to one test. Tests change them through start_without() or directly, and TearDown()
// puts them back even when a fatal assertion ends a test early.
class Fallbacks : public ::testing::Test {
protected:
    // Looks the entry points up again as if the system lacked `missing`.
    static void start_without(std::initializer_list<char const*> missing) {
        // Blanking has to come before the two init calls, since these look the functions up and
        // choose the levels from what they find.
        for (char const* name : missing) win32::testing::blank_procedure(name);
        fs::detail::init_operations_entry_points();
        fs::detail::init_directory_read_level();
    }
    void TearDown() override {
        // The real functions are restored before the init calls, or these would settle on the
        // reduced levels again and pass them on to the next test.
        win32::testing::restore_procedures();
        win32::testing::clear_failures();
        fs::detail::init_operations_entry_points();
        fs::detail::init_directory_read_level();
        // This flag is set when an open is refused, not by a lookup, so it is cleared separately
        // here.
        fs::detail::obj_dont_reparse_unsupported.store(false);
    }

    std::set<std::wstring> listed(fs::path const& p) {
        std::set<std::wstring> out;
        for (fs::directory_entry const& e : fs::directory_iterator(p)) out.insert(e.path().filename().native());
        return out;
    }

    // Each test gets a new fixture object and so a new tree, which lets tests reuse names such as
    // `f` and `d`.
    temporary_tree tree;
};

}  // namespace

TEST_F(Fallbacks, StatusWithoutTheAttributeTagClass) {
    tree.file("f");
    tree.symlink("f", "link");
    tree.fifo("fifo");
    // Both ways of asking for file information are taken away, by handle and by name, so the type
    // has to be found by other means. The same lookup puts the removal level at 0.
    start_without({"GetFileInformationByHandleEx", "GetFileInformationByName"});
    EXPECT_EQ(fs::detail::remove_strategy_level.load(), 0);
    error_code ec;
    EXPECT_EQ(fs::symlink_status(tree.wide("link"), ec).type(), fs::file_type::symlink_file);
    EXPECT_FALSE(ec);
    // The throwing overload must give the same answer as the one with an error_code.
    EXPECT_EQ(fs::symlink_status(tree.wide("link")).type(), fs::file_type::symlink_file);
    EXPECT_EQ(fs::status(tree.wide("link")).type(), fs::file_type::regular_file);
    // A fifo has no file type of its own here and is reported as a reparse file, also on this
    // road.
    EXPECT_EQ(fs::status(tree.wide("fifo")).type(), fs::file_type::reparse_file);
}

TEST_F(Fallbacks, DirectoriesAreReadThroughTheNativeCallAtLevelZero) {
    tree.directory("d");
    tree.file("d/f");
    tree.symlink("f", "d/link");
    // Only the call by handle is missing, so the level drops to 0 and the listing comes from
    // NtQueryDirectoryFile.
    start_without({"GetFileInformationByHandleEx"});
    EXPECT_EQ(fs::detail::directory_read_level.load(), 0);
    std::set<std::wstring> seen;
    for (fs::directory_entry const& e : fs::directory_iterator(tree.wide("d"))) {
        seen.insert(e.path().filename().native());
        if (e.path().filename().native() == L"link") {
            // The record carries no tag at this level: both statuses are found on demand.
            EXPECT_EQ(e.symlink_status().type(), fs::file_type::symlink_file);
            EXPECT_EQ(e.status().type(), fs::file_type::regular_file);
        }
    }
    // The comparison also shows that `.` and `..` are left out of the listing at this level.
    EXPECT_EQ(seen, (std::set<std::wstring>{L"f", L"link"}));

    // With the native call gone too, construction must report the failure and not pass the
    // directory off as empty.
    start_without({"GetFileInformationByHandleEx", "NtQueryDirectoryFile"});
    error_code ec;
    fs::directory_iterator it(tree.wide("d"), ec);
    EXPECT_EQ(ec.value(), 50) << "no way at all to read a directory";
}

TEST_F(Fallbacks, AnUnsupportedClassLowersTheLevelForEveryoneABadParameterOnlyHere) {
    tree.file("f");
    struct Case {
        win32::DWORD error;
        int level_after;
    };
    // Both errors make this directory fall from 3 to 2. ERROR_INVALID_PARAMETER may concern just
    // this directory, so the shared level stays 3, while ERROR_NOT_SUPPORTED lowers it to 2 for
    // later listings as well.
    for (Case c : {Case{win32::ERROR_INVALID_PARAMETER, 3}, Case{win32::ERROR_NOT_SUPPORTED, 2}}) {
        // Brings the shared level back to its starting value, so that one case does not affect the
        // next.
        fs::detail::init_directory_read_level();
        // The directory is opened beforehand and handed over in the parameters.
        // FILE_FLAG_BACKUP_SEMANTICS is needed because CreateFileW does not open directories
        // without it.
        win32::HANDLE dir = win32::CreateFileW(tree.wide().c_str(), win32::FILE_LIST_DIRECTORY, 7, nullptr,
                                               win32::OPEN_EXISTING, win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(dir, win32::INVALID_HANDLE_VALUE);
        fs::directory_iterator it;
        fs::detail::directory_iterator_params params{dir, true};
        error_code ec;
        {
            // The refusal covers the first read only; the attempt at the next level goes through,
            // so construction ends without an error.
            win32::testing::scoped_failure first_read("GetFileInformationByHandleEx", c.error);
            fs::detail::directory_iterator_construct(it, tree.wide(), directory_options::none, &params, &ec);
        }
        EXPECT_FALSE(ec) << c.error;
        ASSERT_NE(it, fs::directory_iterator()) << c.error;
        EXPECT_EQ(it->path().filename().native(), L"f");
        EXPECT_EQ(it.imp()->level, 2) << "this directory fell to the next level";
        EXPECT_EQ(fs::detail::directory_read_level.load(), c.level_after) << c.error;
    }
}

TEST_F(Fallbacks, RecursionWithoutRelativeOpensGoesByPath) {
    tree.directory("a");
    tree.directory("a/b");
    tree.file("a/b/f");
    tree.symlink("a", "link");
    start_without({"NtCreateFile"});
    std::set<std::wstring> seen;
    for (fs::recursive_directory_iterator it(tree.wide(), directory_options::follow_directory_symlink), end;
         it != end; ++it)
        seen.insert(it->path().native().substr(tree.wide().size() + 1));
    // The contents of `a` are found twice, under its own name and under `link`, so links are still
    // followed when each directory is opened by its full path.
    EXPECT_EQ(seen, (std::set<std::wstring>{L"a", L"a\\b", L"a\\b\\f", L"link", L"link\\b", L"link\\b\\f"}));
}

TEST_F(Fallbacks, LinkCreatorsWithoutTheirEntryPoints) {
    tree.file("f");
    start_without({"CreateSymbolicLinkW", "CreateHardLinkW"});
    error_code ec;
    fs::create_symlink(tree.wide("f"), tree.wide("s"), ec);
    // A missing entry point is reported as 50, the value of ERROR_NOT_SUPPORTED, and nothing may
    // be created.
    EXPECT_EQ(ec.value(), 50);
    fs::create_hard_link(tree.wide("f"), tree.wide("h"), ec);
    EXPECT_EQ(ec.value(), 50);
    EXPECT_FALSE(tree.exists("s") || tree.exists("h"));
}

TEST_F(Fallbacks, ARejectedDontReparseIsDroppedOnceAndForAll) {
    tree.file("f");
    fs::detail::handle_wrapper dir(win32::CreateFileW(tree.wide().c_str(), win32::FILE_LIST_DIRECTORY, 7,
                                                      nullptr, win32::OPEN_EXISTING,
                                                      win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    fs::detail::handle_wrapper h;
    win32::NTSTATUS status;
    {
        // The injected failure is used up by the first call, so the retry inside nt_create_file_at
        // reaches the real function. The cast is needed because NTSTATUS is signed and the failure
        // takes a DWORD.
        win32::testing::scoped_failure rejected("NtCreateFile",
                                                static_cast<win32::DWORD>(win32::STATUS_INVALID_PARAMETER));
        status = fs::detail::nt_create_file_at(h, dir.get(), L"f", 0, 0x80, 7, win32::FILE_OPEN,
                                               win32::FILE_OPEN_REPARSE_POINT);
    }
    EXPECT_EQ(status, win32::STATUS_SUCCESS) << "the retry without the attribute succeeds";
    EXPECT_TRUE(h.holds());
    // The refusal is remembered for the whole process, so later opens need not try the attribute
    // and fail first.
    EXPECT_TRUE(fs::detail::obj_dont_reparse_unsupported.load());

    start_without({"NtCreateFile"});
    fs::detail::handle_wrapper untouched;
    EXPECT_EQ(fs::detail::nt_create_file_at(untouched, dir.get(), L"f", 0, 0x80, 7, win32::FILE_OPEN, 0),
              win32::STATUS_NOT_IMPLEMENTED);
    // When the call is missing, the status says so and the wrapper passed in stays empty.
    EXPECT_FALSE(untouched.holds());
}

namespace {

// d with two files and an empty subdirectory: four entries.
void make_small_tree(temporary_tree const& tree) {
    // The four are `d` itself, `d/1`, `d/2` and `d/sub`, which is the number remove_all returns.
    // `d/2` is made read-only, so removing the tree has to deal with that as well.
    tree.directory("d");
    tree.file("d/1");
    tree.file("d/2");
    ::chmod(tree.posix("d/2").c_str(), 0444);
    tree.directory("d/sub");
}

}  // namespace

TEST_F(Fallbacks, ARefusedDeletionClassLowersTheRemoveLevelAndTheDeletionGoesOn) {
    // The cases below count down from 3, so this is the starting point they rely on.
    EXPECT_EQ(fs::detail::remove_strategy_level.load(), 3);
    struct Case {
        win32::DWORD error;
        unsigned refusals;
        int level_after;
    };
    // Each refusal costs one level: one leads from 3 to 2, and two lead from 3 through 2 to 1. The
    // removal must succeed at the level where it arrives.
    Case const cases[] = {{win32::ERROR_INVALID_PARAMETER, 1, 2},
                          {win32::ERROR_NOT_SUPPORTED, 2, 1},
                          {win32::ERROR_CALL_NOT_IMPLEMENTED, 2, 1}};
    for (Case c : cases) {
        // A lowered level lasts beyond the call that caused it, so each case has to start again
        // from 3.
        fs::detail::remove_strategy_level.store(3);
        tree.file("f");
        win32::testing::scoped_failure refused("SetFileInformationByHandle", c.error, c.refusals);
        error_code ec;
        EXPECT_TRUE(fs::remove(tree.wide("f"), ec)) << c.error;
        EXPECT_FALSE(ec) << c.error;
        EXPECT_FALSE(tree.exists("f"));
        EXPECT_EQ(fs::detail::remove_strategy_level.load(), c.level_after) << c.error;
    }
    {
        // The last case left the level at 1. No further way by handle remains below it, so this
        // refusal is returned to the caller and not retried.
        win32::testing::scoped_failure refused("SetFileInformationByHandle", win32::ERROR_NOT_SUPPORTED);
        tree.file("f");
        error_code ec;
        EXPECT_FALSE(fs::remove(tree.wide("f"), ec)) << "level 1 is the last by handle";
        EXPECT_EQ(ec.value(), 50);
    }
    make_small_tree(tree);
    error_code ec;
    EXPECT_EQ(fs::remove_all(tree.wide("d"), ec), 4u) << "level 1 removes trees too";
    EXPECT_FALSE(ec);
    {
        // A sharing violation says something about the file, not about what the system supports,
        // so it must not lower the level.
        win32::testing::scoped_failure shared("SetFileInformationByHandle", win32::ERROR_SHARING_VIOLATION);
        tree.file("g");
        EXPECT_FALSE(fs::remove(tree.wide("g"), ec));
        EXPECT_EQ(ec.value(), 32) << "other errors are reported, the level stays";
        EXPECT_EQ(fs::detail::remove_strategy_level.load(), 1);
    }
}

TEST_F(Fallbacks, WithoutDeletionByHandleNamesAreDeleted) {
    start_without({"SetFileInformationByHandle"});
    EXPECT_EQ(fs::detail::remove_strategy_level.load(), 0);
    make_small_tree(tree);
    tree.directory("target");
    tree.file("target/kept");
    tree.symlink(tree.posix("target"), "link");
    tree.file("readonly");
    ::chmod(tree.posix("readonly").c_str(), 0444);
    error_code ec;
    EXPECT_EQ(fs::remove_all(tree.wide("d"), ec), 4u);
    EXPECT_FALSE(ec);
    // A link to a directory counts as one entry: the link goes, and its target keeps its contents.
    EXPECT_EQ(fs::remove_all(tree.wide("link"), ec), 1u);
    EXPECT_TRUE(tree.exists("target/kept"));
    EXPECT_TRUE(fs::remove(tree.wide("readonly"), ec));
    // Unlike remove_all, remove does not empty a directory first, so it fails on `target`, which
    // still holds `kept`.
    EXPECT_FALSE(fs::remove(tree.wide("target"), ec));
    EXPECT_EQ(ec.value(), 145);
    // Removing something that does not exist counts zero entries and is no error.
    EXPECT_EQ(fs::remove_all(tree.wide("missing"), ec), 0u);
    EXPECT_FALSE(ec);
}

TEST_F(Fallbacks, WithoutRelativeOpensTreesAreRemovedByFullName) {
    start_without({"NtCreateFile"});
    make_small_tree(tree);
    tree.directory("target");
    tree.file("target/kept");
    tree.symlink(tree.posix("target"), "d/link");
    error_code ec;
    // The four entries of the small tree and the link make five. `target/kept` is not counted,
    // because the link is removed without being entered.
    EXPECT_EQ(fs::remove_all(tree.wide("d"), ec), 5u);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(tree.exists("target/kept"));
}

TEST_F(Fallbacks, WithoutRelativeOpensTreesAreCopiedByFullName) {
    start_without({"NtCreateFile"});
    make_small_tree(tree);
    tree.file("d/sub/x", "x");
    tree.symlink(".", "d/loop");
    error_code ec;
    // With copy_symlinks the link `loop` is copied as a link, so the copy does not descend into it
    // and comes to an end.
    fs::copy(tree.wide("d"), tree.wide("copy"), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tree.contents("copy/sub/x"), "x");
    EXPECT_TRUE(tree.exists("copy/2"));
    // Without that option the link is followed, and since it points to `.` it leads back into `d`.
    // The copy has to stop with an error instead of nesting `loop` in `loop`.
    fs::copy(tree.wide("d"), tree.wide("followed"), fs::copy_options::recursive, ec);
    EXPECT_EQ(ec.value(), 1921) << "the cycle is found on this road too";
}

TEST_F(Fallbacks, SharingViolationsAreReportedWithThePath) {
    make_small_tree(tree);
    error_code ec;
    {
        win32::testing::scoped_failure held("CreateFileW", win32::ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(fs::remove(tree.wide("d\\1"), ec));
        EXPECT_EQ(ec.value(), 32);
    }
    // Files go by their names, a directory with entries by handle: either
    // refusal names the entry.
    tree.file("d/sub/x");
    // Both rounds use the same tree. A refusal ends remove_all before `d/sub` is emptied, so the
    // second round still finds a directory with an entry that it must open.
    for (char const* call : {"NtDeleteFile", "NtCreateFile"}) {
        // The native status must reach the caller as the Win32 value 32, just as the refused
        // CreateFileW did above.
        win32::testing::scoped_failure held(call, 0xC0000043u);
        try {
            fs::remove_all(tree.wide("d"));
            FAIL() << "no error";
        } catch (fs::filesystem_error const& e) {
            EXPECT_EQ(e.code().value(), 32) << call;
            EXPECT_NE(e.path1().native(), tree.wide("d")) << "the entry that could not be deleted or opened";
        }
    }
    EXPECT_TRUE(tree.exists("d/sub/x"));
}

TEST_F(Fallbacks, FailuresWithoutALastErrorAreStillFailures) {
    tree.file("f");
    tree.file("g");
    struct Case {
        char const* call;
        std::function<void(error_code&)> run;
    };
    // The lambdas refer to the fixture's tree and run only inside the loop, once the failure of
    // the call named beside them is in place.
    Case const cases[] = {
        {"MoveFileExW", [&](error_code& ec) { fs::rename(tree.wide("f"), tree.wide("h"), ec); }},
        {"CopyFileExW", [&](error_code& ec) { fs::copy_file(tree.wide("f"), tree.wide("c"), ec); }},
        {"GetDiskFreeSpaceExW", [&](error_code& ec) { fs::space(tree.wide("f"), ec); }},
        {"GetFinalPathNameByHandleW", [&](error_code& ec) { fs::canonical(tree.wide("f"), ec); }},
        {"CreateDirectoryW", [&](error_code& ec) { fs::create_directory(tree.wide("n"), ec); }},
    };
    for (Case const& c : cases) {
        // The call reports failure but leaves no error value behind. Code that built its result
        // from the last error alone would take this for success.
        win32::testing::scoped_failure silent(c.call, win32::testing::failure_without_error);
        error_code ec;
        c.run(ec);
        // Only the presence of an error is checked, as the failed call gives no value to compare
        // with.
        EXPECT_TRUE(ec) << c.call;
    }
    EXPECT_TRUE(tree.exists("f"));
    EXPECT_FALSE(tree.exists("h") || tree.exists("c") || tree.exists("n"));
}
