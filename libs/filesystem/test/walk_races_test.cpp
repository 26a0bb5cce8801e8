// Trees changed by someone else while a walk is inside them: a name swapped
// for a link to outside between the listing and the open. A stand-in for the
// relative open makes the swap at the exact moment, then opens as asked.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/directory_query.hpp>

#include "entry_points.hpp"
#include "support/descriptor_limit.hpp"
#include "support/temporary_tree.hpp"

namespace fs = quelm::filesystem;
namespace win32 = quelm::win32;
using fs::copy_options;
using quelm::system::error_code;
using quelm::win32::test_support::temporary_tree;

namespace {

// Runs `action` once, just before the first relative open of `name` (or
// the one after `skip` others).
struct swap_before_open {
    static inline std::wstring name;
    static inline std::function<void()> action;
    static inline bool done = false;
    static inline int skip = 0;

    static win32::NTSTATUS call(win32::HANDLE* h, win32::ACCESS_MASK access, win32::OBJECT_ATTRIBUTES* attributes,
                                win32::IO_STATUS_BLOCK* io, win32::LARGE_INTEGER* size, win32::ULONG file_attributes,
                                win32::ULONG share, win32::ULONG disposition, win32::ULONG options,
                                win32::LPVOID ea, win32::ULONG ea_length) noexcept {
        win32::UNICODE_STRING const* n = attributes ? attributes->ObjectName : nullptr;
        if (!done && n && std::wstring_view(n->Buffer, n->Length / sizeof(wchar_t)) == name && skip-- == 0) {
            done = true;
            action();
        }
        return win32::NtCreateFile(h, access, attributes, io, size, file_attributes, share, disposition, options, ea,
                                   ea_length);
    }
};

class WalkRaces : public ::testing::Test {
protected:
    void SetUp() override {
        tree.directory("outside");
        tree.file("outside/secret", "keep");
    }
    void TearDown() override { fs::detail::init_operations_entry_points(); }

    // A chain of `depth` directories "d" below `top`, made relative to each
    // other (the path outgrows what the system takes whole).
    void chain(std::string const& top, int depth) {
        int fd = ::open(tree.posix(top).c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            ::close(::openat(fd, "f", O_CREAT | O_WRONLY, 0644));
            ::mkdirat(fd, "d", 0777);
            int const next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        ::close(fd);
    }

    // Before `name` is opened, `entry` is moved aside to `aside` and a link
    // to outside takes its name.
    void swap_for_link(std::wstring const& name, std::string const& entry, std::string const& aside, int skip = 0) {
        swap_before_open::name = name;
        swap_before_open::done = false;
        swap_before_open::skip = skip;
        swap_before_open::action = [this, entry, aside] {
            ASSERT_EQ(std::rename(tree.posix(entry).c_str(), tree.posix(aside).c_str()), 0);
            tree.symlink(tree.posix("outside"), entry);
        };
        fs::detail::entry_points.nt_create_file = &swap_before_open::call;
    }

    std::set<std::string> outside() const {
        std::set<std::string> names;
        if (DIR* d = ::opendir(tree.posix("outside").c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    bool is_link(std::string const& name) const {
        struct stat st;
        return ::lstat(tree.posix(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    temporary_tree tree;
};

}  // namespace

TEST_F(WalkRaces, ASourceDirectorySwappedForALinkIsCopiedAsTheLink) {
    tree.directory("s");
    tree.directory("s/sub");
    tree.file("s/sub/f", "1");
    swap_for_link(L"sub", "s/sub", "s/moved");
    error_code ec;
    fs::copy(tree.wide("s"), tree.wide("copy"), copy_options::recursive | copy_options::copy_symlinks, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(swap_before_open::done);
    EXPECT_TRUE(is_link("copy/sub")) << "what the name held when it was opened";
    EXPECT_FALSE(tree.exists("copy/secret"));
    EXPECT_EQ(outside(), std::set<std::string>{"secret"});
}

TEST_F(WalkRaces, ATargetDirectorySwappedForALinkStillReceivesTheCopy) {
    tree.directory("s");
    tree.directory("s/sub");
    tree.file("s/sub/f", "1");
    tree.file("s/sub/g", "2");
    // The copy made copy/sub and went in; it is then moved and replaced.
    swap_for_link(L"f", "copy/sub", "copy/moved");
    error_code ec;
    fs::copy(tree.wide("s"), tree.wide("copy"), copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(swap_before_open::done);
    EXPECT_EQ(tree.contents("copy/moved/f"), "1");
    EXPECT_EQ(tree.contents("copy/moved/g"), "2");
    EXPECT_EQ(outside(), std::set<std::string>{"secret"}) << "nothing written through the link";
}

TEST_F(WalkRaces, ADirectorySwappedForALinkIsRemovedAsTheLink) {
    tree.directory("d");
    tree.directory("d/sub");
    tree.file("d/sub/f");
    swap_for_link(L"sub", "d/sub", "moved");
    error_code ec;
    EXPECT_EQ(fs::remove_all(tree.wide("d"), ec), 2u);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(swap_before_open::done);
    EXPECT_FALSE(tree.exists("d"));
    EXPECT_TRUE(tree.exists("moved/f"));
    EXPECT_EQ(outside(), std::set<std::string>{"secret"});
}

// Levels let their handles go when descriptors run short and are found again
// by their names on the way back: a level swapped for a link meanwhile is not
// the directory it was, and nothing is done through it.
TEST_F(WalkRaces, ALevelFoundAgainMustBeTheDirectoryItWas) {
    tree.directory("t");
    tree.directory("t/m");
    chain("t/m", 200);
    // Before the second open of m, the one that finds it again.
    swap_for_link(L"m", "t/m", "t/moved", 1);
    error_code ec;
    {
        quelm::win32::test_support::descriptor_limit few(48);
        fs::remove_all(tree.wide("t"), ec);
    }
    EXPECT_TRUE(swap_before_open::done) << "m was found again by its name";
    EXPECT_EQ(outside(), std::set<std::string>{"secret"}) << "nothing removed through the link";
    EXPECT_TRUE(is_link("t/m") || !tree.exists("t/m"));

    tree.directory("s");
    tree.directory("s/m");
    chain("s/m", 200);
    swap_for_link(L"m", "s/m", "s/moved", 1);
    {
        quelm::win32::test_support::descriptor_limit few(48);
        fs::copy(tree.wide("s"), tree.wide("copy"), copy_options::recursive, ec);
    }
    EXPECT_TRUE(swap_before_open::done);
    EXPECT_EQ(ec.value(), 3) << "the source level is no longer there as it was";
    EXPECT_FALSE(tree.exists("copy/m/secret")) << "nothing copied from outside";
    EXPECT_EQ(outside(), std::set<std::string>{"secret"});
}
