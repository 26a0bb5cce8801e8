// The roads older systems and other file systems take, reached by blanking
// entry points and injecting failures.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/file_status.hpp>
#include <quelm/filesystem/operations.hpp>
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

class Fallbacks : public ::testing::Test {
protected:
    // Looks the entry points up again as if the system lacked `missing`.
    static void start_without(std::initializer_list<char const*> missing) {
        for (char const* name : missing) win32::testing::blank_procedure(name);
        fs::detail::init_operations_entry_points();
        fs::detail::init_directory_read_level();
    }
    void TearDown() override {
        win32::testing::restore_procedures();
        win32::testing::clear_failures();
        fs::detail::init_operations_entry_points();
        fs::detail::init_directory_read_level();
        fs::detail::obj_dont_reparse_unsupported.store(false);
    }

    std::set<std::wstring> listed(fs::path const& p) {
        std::set<std::wstring> out;
        for (fs::directory_entry const& e : fs::directory_iterator(p)) out.insert(e.path().filename().native());
        return out;
    }

    temporary_tree tree;
};

}  // namespace

TEST_F(Fallbacks, StatusWithoutTheAttributeTagClass) {
    tree.file("f");
    tree.symlink("f", "link");
    tree.fifo("fifo");
    start_without({"GetFileInformationByHandleEx"});
    EXPECT_EQ(fs::detail::remove_strategy_level.load(), 0);
    error_code ec;
    EXPECT_EQ(fs::symlink_status(tree.wide("link"), ec).type(), fs::file_type::symlink_file);
    EXPECT_FALSE(ec);
    EXPECT_EQ(fs::symlink_status(tree.wide("link")).type(), fs::file_type::symlink_file);
    EXPECT_EQ(fs::status(tree.wide("link")).type(), fs::file_type::regular_file);
    EXPECT_EQ(fs::status(tree.wide("fifo")).type(), fs::file_type::reparse_file);
}

TEST_F(Fallbacks, DirectoriesAreReadThroughTheNativeCallAtLevelZero) {
    tree.directory("d");
    tree.file("d/f");
    tree.symlink("f", "d/link");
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
    EXPECT_EQ(seen, (std::set<std::wstring>{L"f", L"link"}));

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
    for (Case c : {Case{win32::ERROR_INVALID_PARAMETER, 3}, Case{win32::ERROR_NOT_SUPPORTED, 2}}) {
        fs::detail::init_directory_read_level();
        win32::HANDLE dir = win32::CreateFileW(tree.wide().c_str(), win32::FILE_LIST_DIRECTORY, 7, nullptr,
                                               win32::OPEN_EXISTING, win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(dir, win32::INVALID_HANDLE_VALUE);
        fs::directory_iterator it;
        fs::detail::directory_iterator_params params{dir, true};
        error_code ec;
        {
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
    EXPECT_EQ(seen, (std::set<std::wstring>{L"a", L"a\\b", L"a\\b\\f", L"link", L"link\\b", L"link\\b\\f"}));
}

TEST_F(Fallbacks, LinkCreatorsWithoutTheirEntryPoints) {
    tree.file("f");
    start_without({"CreateSymbolicLinkW", "CreateHardLinkW"});
    error_code ec;
    fs::create_symlink(tree.wide("f"), tree.wide("s"), ec);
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
        win32::testing::scoped_failure rejected("NtCreateFile",
                                                static_cast<win32::DWORD>(win32::STATUS_INVALID_PARAMETER));
        status = fs::detail::nt_create_file_at(h, dir.get(), L"f", 0, 0x80, 7, win32::FILE_OPEN,
                                               win32::FILE_OPEN_REPARSE_POINT);
    }
    EXPECT_EQ(status, win32::STATUS_SUCCESS) << "the retry without the attribute succeeds";
    EXPECT_TRUE(h.holds());
    EXPECT_TRUE(fs::detail::obj_dont_reparse_unsupported.load());

    start_without({"NtCreateFile"});
    fs::detail::handle_wrapper untouched;
    EXPECT_EQ(fs::detail::nt_create_file_at(untouched, dir.get(), L"f", 0, 0x80, 7, win32::FILE_OPEN, 0),
              win32::STATUS_NOT_IMPLEMENTED);
    EXPECT_FALSE(untouched.holds());
}
