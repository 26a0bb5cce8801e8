/*
 * These tests build small trees on disk, walk them with the library's flat and recursive directory
 * iterators, and compare names, depths and error codes with expected values. Paths go in as wide
 * strings with backslashes, while fixtures are made by their POSIX names, so each walk also
 * exercises the mapping between the two. Results are gathered into sets or sorted text because the
 * order of entries in a directory is not fixed. Failures come either from real file modes or from
 * injected call failures that last as long as a scoped object. Loops that use an error_code stop
 * on it as well as on the end iterator and check the code afterwards.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/file_status.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

#include "support/temporary_tree.hpp"

namespace fs = quelm::filesystem;
using fs::directory_options;
using quelm::system::error_code;
using quelm::win32::test_support::temporary_tree;

namespace {

// A recursive walk as "depth:relative path" lines, sorted, relative to `root`.
std::string walk(temporary_tree const& tree, directory_options opts) {
    // The iterator is used in its throwing form here, so a walk that fails ends the calling test
    // with an exception and does not return a shortened list.
    std::vector<std::string> lines;
    // The separator is part of the prefix, so cutting root.size() characters leaves no leading
    // backslash: with root `R\`, the path `R\a\f` becomes `a\f`, then `a/f`, and at depth 1 gives
    // the line "1:a/f".
    std::wstring const root = tree.wide() + L"\\";
    for (fs::recursive_directory_iterator it(tree.wide(), opts), end; it != end; ++it) {
        std::wstring rel = it->path().native().substr(root.size());
        std::replace(rel.begin(), rel.end(), L'\\', L'/');
        // Each wide character is narrowed on its own, which is exact only for ASCII names, so
        // fixtures passed to this helper must keep to those.
        lines.push_back(std::to_string(it.depth()) + ":" + std::string(rel.begin(), rel.end()));
    }
    // The lines are compared as text, so depth 0 comes before depth 1 whatever the names are. A
    // depth of 10 would sort before 2, which matters once a tree has more than ten levels.
    std::sort(lines.begin(), lines.end());
    std::string out;
    // Every line is followed by a space, the last one too, so expected strings have to end in a
    // space.
    for (auto const& l : lines) out += l + " ";
    return out;
}

// The same walk through std::filesystem, in the same form.
std::string peer_walk(temporary_tree const& tree, std::filesystem::directory_options opts) {
    std::vector<std::string> lines;
    // Paths already use forward slashes on this side, so cutting off the root is enough to match
    // the form that walk() returns.
    std::string const root = tree.posix() + "/";
    for (std::filesystem::recursive_directory_iterator it(tree.posix(), opts), end; it != end; ++it)
        lines.push_back(std::to_string(it.depth()) + ":" + it->path().string().substr(root.size()));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto const& l : lines) out += l + " ";
    return out;
}

// While it lives the process acts as an unprivileged user (the tests may run
// as root, whom no permission stops), for fixtures that must be unreadable.
class unprivileged {
public:
    // switched_ is true only if the process was root and the change succeeded. An ordinary user
    // fails the first test, seteuid is not called, and the destructor has nothing to undo.
    unprivileged() : switched_(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~unprivileged() {
        // Only the effective user was changed, so root can be taken back. If that fails the
        // process stops, since later tests would otherwise run as the wrong user.
        if (switched_ && ::seteuid(0) != 0) std::abort();
    }
    // A copy would switch back to root when it died, while the first object still promised an
    // unprivileged process.
    unprivileged(unprivileged const&) = delete;
    unprivileged& operator=(unprivileged const&) = delete;

private:
    bool switched_;
};

// The count includes `.`, `..` and the descriptor that opendir itself holds, so only the
// difference between two calls means anything. It is 0 if the directory cannot be opened.
std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace

TEST(DirectoryIterator, YieldsEachOfManyLongNamedEntriesOnce) {
    temporary_tree tree;
    // With one to four digits added, the names are 181 to 184 characters long and 5000 of them
    // come to over 900,000 characters. A reader with a buffer of limited size must refill it many
    // times without losing or repeating an entry at the seams.
    std::string const long_part(180, 'x');
    std::set<std::wstring> want;
    for (int i = 0; i < 5000; ++i) {
        std::string name = long_part + std::to_string(i);
        tree.file(name);
        want.insert(std::wstring(name.begin(), name.end()));
    }
    std::set<std::wstring> seen;
    for (fs::directory_entry const& e : fs::directory_iterator(tree.wide())) {
        // The comparison of sets at the end would hide a repeated entry, so the result of each
        // insertion is checked here.
        EXPECT_TRUE(seen.insert(e.path().filename().native()).second) << "an entry came twice";
        EXPECT_EQ(e.symlink_status().type(), fs::file_type::regular_file);
    }
    EXPECT_EQ(seen, want);
}

TEST(DirectoryIterator, ConstructionErrors) {
    temporary_tree tree;
    tree.directory("empty");
    tree.file("file");
    tree.directory("dir");
    tree.file("dir/inside");
    tree.symlink("dir", "dirlink");
    tree.symlink("file", "filelink");
    struct Case {
        std::wstring path;
        directory_options opts;
        // One string covers all outcomes, so a wrong category fails the case just as a wrong value
        // does.
        char const* want;  // "end", "entries", or the error as "category:value"
    };
    // Link rows differ by option: `dirlink` lists its target by default but gives 40 under
    // no_follow, while a link to a file gives 20, as a plain file does. A missing last name gives
    // 2, a missing parent gives 3, and the empty path counts with the latter.
    const Case cases[] = {
        {tree.wide("empty"), directory_options::none, "end"},
        {tree.wide("dir"), directory_options::none, "entries"},
        {tree.wide("dirlink"), directory_options::none, "entries"},
        {tree.wide("file"), directory_options::none, "generic:20"},
        {tree.wide("dirlink"), directory_options::no_follow, "generic:40"},
        {tree.wide("filelink"), directory_options::no_follow, "generic:20"},
        {tree.wide("missing"), directory_options::none, "system:2"},
        {tree.wide("missing\\below"), directory_options::none, "system:3"},
        {L"", directory_options::none, "system:3"},
    };
    for (auto const& c : cases) {
        error_code ec;
        fs::directory_iterator it(c.path, c.opts, ec);
        // The error is looked at first because being at the end does not tell an empty directory
        // from one that could not be opened.
        std::string got = ec ? std::string(ec.category().name()) + ":" + std::to_string(ec.value())
                             : it == fs::directory_iterator() ? "end" : "entries";
        EXPECT_EQ(got, c.want) << std::string(c.path.begin(), c.path.end());
    }
    static_assert(ELOOP == 40 && ENOTDIR == 20, "the table names this platform's errno values");
    try {
        // Without an error_code argument the same failure is thrown, and the message must name the
        // operation that failed.
        fs::directory_iterator it{fs::path(L"")};
        ADD_FAILURE();
    } catch (fs::filesystem_error const& e) {
        EXPECT_NE(std::string(e.what()).find("quelm::filesystem::directory_iterator::construct"),
                  std::string::npos);
    }
}

TEST(DirectoryIterator, SkipsPermissionDeniedOnlyWhenAsked) {
    temporary_tree tree;
    error_code ec;
    {
        // The refusal hits the opening of the directory itself. With the option it turns into an
        // empty listing: no error is set and the iterator already equals the end.
        quelm::win32::testing::scoped_failure denied("CreateFileW", quelm::win32::ERROR_ACCESS_DENIED);
        fs::directory_iterator it(tree.wide(), directory_options::skip_permission_denied, ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(it, fs::directory_iterator());
    }
    {
        quelm::win32::testing::scoped_failure denied("CreateFileW", quelm::win32::ERROR_ACCESS_DENIED);
        fs::directory_iterator it(tree.wide(), directory_options::none, ec);
        // Without the option the injected ERROR_ACCESS_DENIED comes through unchanged as 5.
        EXPECT_EQ(ec.value(), 5);
    }
}

TEST(DirectoryIterator, EscapesNamesThatWouldLeaveTheDirectory) {
    temporary_tree tree;
    tree.directory("d");
    tree.file("x", "outside");  // what `..\x` would reach unescaped
    // All four are legal file names on the POSIX side. Three hold a character that separates or
    // qualifies paths on the Windows side, and the last holds bytes that are not valid UTF-8.
    char const* const hostile[] = {"..\\x", "c:y", "\\etc", "bad\xfe\xff"};
    for (char const* name : hostile) tree.file(std::string("d/") + name, "inside");
    std::size_t count = 0;
    for (fs::directory_entry const& e : fs::directory_iterator(tree.wide("d"))) {
        ++count;
        // An unescaped `..\x` would be split at its backslash, and the parent would then be `d\..`
        // instead of `d`.
        EXPECT_EQ(e.path().parent_path().native(), tree.wide("d"));
        std::wstring const name = e.path().filename().native();
        for (wchar_t c : name) EXPECT_TRUE(c != L'\\' && c != L':' && c != L'/');
        // Escaping has to work in both directions: the name handed out by the listing must lead
        // back to the same file when it is opened.
        EXPECT_EQ(fs::status(e.path()).type(), fs::file_type::regular_file);
        // The entry's own path reaches the entry, not a file elsewhere.
        fs::directory_entry copy(e.path());
        EXPECT_EQ(copy.symlink_status().type(), fs::file_type::regular_file);
    }
    // A name that cannot be carried over directly must still be listed, not dropped.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(tree.contents("x"), "outside");
}

TEST(RecursiveIterator, LinkOptionsDecideWhatIsEntered) {
    temporary_tree tree;
    tree.directory("a");
    tree.file("a/f");
    tree.directory("a/empty");
    tree.fifo("a/fifo");  // looked at on the way, never opened for data
    tree.symlink("a", "link");
    tree.symlink("missing", "dangling");
    // `link` and `dangling` are listed at depth 0 but have no children, because links are not
    // entered by default.
    std::string const plain = "0:a 0:dangling 0:link 1:a/empty 1:a/f 1:a/fifo ";
    EXPECT_EQ(walk(tree, directory_options::none), plain);
    // Now the contents of `a` appear a second time under `link/`. The dangling link is still
    // listed; skipping applies to the attempt to enter it.
    EXPECT_EQ(walk(tree, directory_options::follow_directory_symlink | directory_options::skip_dangling_symlinks),
              "0:a 0:dangling 0:link 1:a/empty 1:a/f 1:a/fifo 1:link/empty 1:link/f 1:link/fifo ");

    // Following links without skipping dangling ones: the dangling link is an error.
    error_code ec;
    fs::recursive_directory_iterator it(tree.wide(), directory_options::follow_directory_symlink, ec), end;
    while (!ec && it != end) it.increment(ec);
    // The walk yields `dangling` first and fails on the increment that tries to enter it, with the
    // same 2 that a missing path gives.
    EXPECT_EQ(ec.value(), 2);
}

TEST(RecursiveIterator, PassesOverUnreadableDirectoriesOnlyWhenAsked) {
    temporary_tree tree;
    tree.directory("a");
    tree.file("a/f");
    tree.directory("locked");
    tree.file("locked/inner");
    tree.directory("z");
    tree.file("z/g");
    ::chmod(tree.posix().c_str(), 0755);
    ::chmod(tree.posix("locked").c_str(), 0);
    // The switch comes after the tree and its modes are set up, since the unprivileged user could
    // not change files owned by root. Being declared after `tree`, this object is destroyed first,
    // so root is back before the tree goes away. The top directory has mode 0755 so that this user
    // can still list it.
    unprivileged as_user;
    // Yielded, not entered, and the walk goes on past it, as std::filesystem does.
    std::string const expected = "0:a 0:locked 0:z 1:a/f 1:z/g ";
    EXPECT_EQ(walk(tree, directory_options::skip_permission_denied), expected);
    EXPECT_EQ(peer_walk(tree, std::filesystem::directory_options::skip_permission_denied), expected);
    // Without the option the walk ends, naming the directory it could not open.
    try {
        // The body is empty because the failure is thrown by the increment that tries to enter
        // `locked`.
        for (fs::recursive_directory_iterator it(tree.wide()), end; it != end; ++it) {
        }
        ADD_FAILURE() << "the unreadable directory was passed over";
    } catch (fs::filesystem_error const& e) {
        EXPECT_EQ(e.code().value(), 5);
        // The exception carries the path of the directory that refused, not the root where the
        // walk began.
        EXPECT_EQ(e.path1().native(), tree.wide("locked"));
    }
    error_code ec;
    fs::recursive_directory_iterator it(tree.wide(), directory_options::none, ec), end;
    while (!ec && it != end) it.increment(ec);
    EXPECT_EQ(ec.value(), 5);
}

TEST(RecursiveIterator, NoPushPopAndDepth) {
    temporary_tree tree;
    tree.directory("a");
    tree.directory("a/b");
    tree.file("a/b/deep");
    fs::recursive_directory_iterator it(tree.wide()), end;
    ASSERT_NE(it, end);
    EXPECT_EQ(it.depth(), 0);
    // Incrementing from a directory enters it, so the depth goes from 0 to 1.
    ++it;  // a/b
    EXPECT_EQ(it.depth(), 1);
    // This affects only the next increment: `a/b` has no sibling and `a` has none either, so
    // without entering `a/b` the walk is over.
    it.disable_recursion_pending();
    EXPECT_FALSE(it.recursion_pending());
    ++it;
    EXPECT_EQ(it, end) << "no_push: a/b was not entered";

    fs::recursive_directory_iterator again(tree.wide());
    ++again;
    ++again;
    ASSERT_EQ(again.depth(), 2);
    EXPECT_EQ(again->path().filename().native(), L"deep");
    // Leaving depth 2 returns to the level of `a/b`, which has nothing further, and then to that
    // of `a`, which has nothing either, so one pop reaches the end.
    again.pop();
    EXPECT_EQ(again, end) << "no parent level has another entry";
}

TEST(RecursiveIterator, PopMovesToTheParentsNextEntry) {
    temporary_tree tree;
    tree.directory("d");
    tree.file("d/1");
    tree.file("d/2");
    tree.file("z");
    std::set<std::wstring> seen;
    fs::recursive_directory_iterator it(tree.wide()), end;
    while (it != end) {
        seen.insert(it->path().filename().native());
        if (it.depth() == 1) {
            it.pop();
            // pop() has already moved on to the next entry of the parent level. Falling through to
            // the increment would skip that entry, or step past the end.
            continue;
        }
        ++it;
    }
    EXPECT_EQ(seen.count(L"z"), 1u);
    // Which of the two files comes first is not fixed, so the sum is checked: one was seen before
    // the pop and the other was left out.
    EXPECT_EQ(seen.count(L"1") + seen.count(L"2"), 1u) << "pop left d after its first entry";
}

TEST(RecursiveIterator, DetectsCyclesThroughFollowedLinks) {
    temporary_tree tree;
    tree.directory("a");
    tree.file("a/f");
    tree.symlink("..", "a/up");  // a/up -> the root: a cycle
    std::string got = walk(tree, directory_options::follow_directory_symlink);
    // `a/up` is listed but not entered, because it leads to a directory that the walk is already
    // inside. Otherwise the list would go on with `a/up/a`, `a/up/a/up` and so forth.
    EXPECT_EQ(got, "0:a 1:a/f 1:a/up ");
}

TEST(RecursiveIterator, HoldsOneDescriptorPerLevel) {
    temporary_tree tree;
    std::string p;
    for (int i = 0; i < 30; ++i) {
        // The path grows as `d`, `d/d`, `d/d/d`, and each directory is made before the one inside
        // it.
        p += (i ? "/" : "") + std::string("d");
        tree.directory(p);
    }
    tree.file(p + "/leaf");
    std::size_t const before = open_descriptors();
    fs::recursive_directory_iterator it(tree.wide()), end;
    while (it != end && it->path().filename().native() != L"leaf") ++it;
    ASSERT_NE(it, end);
    // The first `d` is at depth 0 and the thirtieth at 29, so the leaf is at 30. The root and
    // thirty directories are then open, which gives the limit of 31 below.
    EXPECT_EQ(it.depth(), 30);
    EXPECT_LE(open_descriptors() - before, 31u) << "more than one descriptor per open level";
}

TEST(RecursiveIterator, PopOnErrorMovesOnAndStillReports) {
    temporary_tree tree;
    // The two subtrees have the same shape, so the test holds whichever of them the walk meets
    // first.
    for (char const* d : {"d1", "d2"}) {
        tree.directory(d);
        tree.directory(std::string(d) + "/sub");
        tree.file(std::string(d) + "/sub/x");
    }
    for (directory_options opts : {directory_options::none, directory_options::pop_on_error}) {
        error_code ec;
        fs::recursive_directory_iterator it(tree.wide(), opts, ec), end;
        ASSERT_FALSE(ec);
        // Remembered so that the entry reached after the error can be shown to be the other top
        // directory.
        std::wstring const first = it->path().filename().native();
        it.increment(ec);  // into the first directory, onto its sub
        ASSERT_FALSE(ec);
        ASSERT_EQ(it.depth(), 1);
        {
            // The failure is put in place only now, because the two steps before it also open
            // directories. It covers the single increment that descends into `sub`.
            quelm::win32::testing::scoped_failure denied("NtCreateFile", 0xC0000022u);  // access denied
            it.increment(ec);  // sub cannot be opened
        }
        EXPECT_EQ(ec.value(), 5) << "the error is reported either way";
        if (opts == directory_options::none) {
            EXPECT_EQ(it, end);
        } else {
            ASSERT_NE(it, end) << "pop_on_error moves on to the next reachable entry";
            // `sub` was the only entry of its parent, so the next reachable one is a level up, at
            // depth 0.
            EXPECT_EQ(it.depth(), 0);
            EXPECT_NE(it->path().filename().native(), first);
        }
    }
    fs::recursive_directory_iterator thrower(tree.wide());
    ++thrower;
    // Construction and the first increment must succeed, so the failure is installed after them;
    // it then hits the opening of `sub`.
    quelm::win32::testing::scoped_failure denied("NtCreateFile", 0xC0000022u);
    try {
        ++thrower;
        ADD_FAILURE();
    } catch (fs::filesystem_error const& e) {
        EXPECT_NE(std::string(e.what()).find("filesystem::recursive_directory_iterator increment error"),
                  std::string::npos);
    }
}
