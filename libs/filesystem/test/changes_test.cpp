/*
 * Runs the library's operations that change or resolve paths, largely on real temporary trees, and
 * checks the outcome through POSIX calls or the tree's own helpers. Paths go in as wide
 * Windows-style strings from tree.wide(), while fixtures are prepared and inspected under their
 * POSIX names. Most failures are compared as Windows error numbers through system_error(). Tests
 * that change the working directory or environment variables put them back for those that follow.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

#include "support/descriptor_limit.hpp"
#include "support/temporary_tree.hpp"

namespace fs = quelm::filesystem;
namespace win32 = quelm::win32;
using fs::copy_options;
using quelm::system::error_code;
using quelm::win32::test_support::descriptor_limit;
using quelm::win32::test_support::temporary_tree;

namespace {

// The value remove_all and space give for a failure. As a signed size it is -1, which resize_file
// must refuse.
constexpr std::uintmax_t all_ones = static_cast<std::uintmax_t>(-1);

// Gives -1 for an error of another category, so a comparison with a Windows number checks the
// category as well. An expected 0 thus also demands that a cleared code is in the system category.
int system_error(error_code const& ec) {
    return ec.category() == quelm::system::system_category() ? ec.value() : -1;
}

// Looks at the entry itself without following a link, so S_ISLNK works on the result. A path that
// cannot be read gives 0, which does not pass for a link.
mode_t mode_of(std::string const& posix) {
    struct stat st;
    return ::lstat(posix.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Whether the process may ignore permissions, which makes mode-000 tests moot.
bool privileged() { return ::geteuid() == 0; }

// A chain of `depth` directories named "d" below `top` (made by raw calls
// relative to each other: the path outgrows what the system takes whole),
// each level with a file "f" and an empty directory "e" beside the next. The
// number of entries, `top` included.
std::uintmax_t make_chain(std::string const& top, int depth) {
    ::mkdir(top.c_str(), 0777);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
        ::close(::openat(fd, "f", O_CREAT | O_WRONLY, 0644));
        ::mkdirat(fd, "e", 0777);
        ::mkdirat(fd, "d", 0777);
        // The next level is opened before this one is closed, so no more than two directory
        // descriptors are held here at any depth.
        int const next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    // Each level adds f, e and d, and the 1 is top: a depth of 300 gives 901.
    return 1 + 3 * static_cast<std::uintmax_t>(depth);
}

}  // namespace

// The return value says whether a directory was made, the code whether that is a failure. An
// existing directory gives false with no error, a file in the way false with 183, and a missing
// parent false with 3.
TEST(CreateDirectory, ReportsOnlyWhatIsNoDirectory) {
    temporary_tree tree;
    tree.directory("d");
    tree.file("f");
    error_code ec;
    EXPECT_TRUE(fs::create_directory(tree.wide("new"), ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(fs::create_directory(tree.wide("d"), ec));
    EXPECT_FALSE(ec) << "an existing directory is no failure";
    EXPECT_FALSE(fs::create_directory(tree.wide("f"), ec));
    EXPECT_EQ(system_error(ec), 183);
    EXPECT_FALSE(fs::create_directory(tree.wide("missing\\x"), ec));
    EXPECT_EQ(system_error(ec), 3);

    ::chmod(tree.posix("d").c_str(), 0750);
    // The new directory takes over the permissions of the second path: d was set to 0750, so both
    // sides of the comparison come to 0750.
    EXPECT_TRUE(fs::create_directory(tree.wide("like_d"), tree.wide("d"), ec));
    EXPECT_EQ(mode_of(tree.posix("like_d")) & 0777, 0750 & ~0u & mode_of(tree.posix("d")) & 0777);
}

TEST(CreateDirectories, CreatesTheChainAndNamesBothPathsOnFailure) {
    temporary_tree tree;
    error_code ec;
    EXPECT_TRUE(fs::create_directories(tree.wide("a\\b\\c"), ec));
    EXPECT_FALSE(ec);
    EXPECT_TRUE(tree.exists("a/b/c"));
    // Nothing is left to create, which gives false without an error.
    EXPECT_FALSE(fs::create_directories(tree.wide("a\\b\\c"), ec));
    EXPECT_FALSE(ec);
    // The `.` element asks for no directory of its own, and the result is true because x and y are
    // new.
    EXPECT_TRUE(fs::create_directories(tree.wide("x\\.\\y"), ec));
    EXPECT_TRUE(tree.exists("x/y"));

    // The file blocks the chain halfway. The exception keeps both the path asked for and the head
    // that could not be made, so a caller can tell which element stood in the way.
    tree.file("a/file");
    try {
        fs::create_directories(tree.wide("a\\file\\sub"));
        FAIL() << "no error";
    } catch (fs::filesystem_error const& e) {
        EXPECT_EQ(e.path1().native(), tree.wide("a\\file\\sub"));
        EXPECT_EQ(e.path2().native(), tree.wide("a\\file")) << "the head whose creation failed";
        EXPECT_EQ(system_error(e.code()), 183);
        EXPECT_NE(std::string(e.what()).find("quelm::filesystem::create_directories"), std::string::npos);
    }
    // An empty path is turned down with a portable condition, hence the comparison with std::errc
    // in place of a Windows number.
    EXPECT_FALSE(fs::create_directories(L"", ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST(Remove, DeletesOneEntryAndLinksThemselves) {
    temporary_tree tree;
    tree.directory("empty");
    tree.directory("full");
    tree.file("full/f");
    tree.file("readonly");
    ::chmod(tree.posix("readonly").c_str(), 0444);
    tree.file("locked");
    ::chmod(tree.posix("locked").c_str(), 0);
    tree.directory("target");
    tree.file("target/kept");
    tree.symlink(tree.posix("target"), "link");
    error_code ec;
    EXPECT_FALSE(fs::remove(tree.wide("missing"), ec));
    EXPECT_FALSE(ec);
    EXPECT_TRUE(fs::remove(tree.wide("empty"), ec));
    // A directory with an entry in it is refused, and the entry must still be there afterwards.
    EXPECT_FALSE(fs::remove(tree.wide("full"), ec));
    EXPECT_EQ(system_error(ec), 145);
    EXPECT_TRUE(tree.exists("full/f"));
    // Modes 0444 and 0 do not hold back removal: on POSIX, deleting needs write permission on the
    // directory, not on the file.
    for (char const* name : {"readonly", "locked", "link"}) {
        EXPECT_TRUE(fs::remove(tree.wide(name), ec)) << name;
        EXPECT_FALSE(ec) << name;
        EXPECT_FALSE(tree.exists(name)) << name;
    }
    EXPECT_TRUE(tree.exists("target/kept"));
}

// A directory link spelled with trailing separators names the link itself
// for every query and operation, as without them; a file so spelled names
// nothing. Nothing below the link's target is ever removed.
TEST(TrailingSeparators, NameADirectoryLinkItselfEverywhere) {
    temporary_tree tree;
    tree.directory("target");
    tree.directory("target/sub");
    tree.file("target/sub/kept", "k");
    tree.file("target/top", "t");
    tree.file("file", "f");
    // Looks at both levels below the target, since a removal that followed the link could take
    // top, sub/kept or both.
    auto target_intact = [&] {
        return tree.contents("target/sub/kept") == "k" && tree.contents("target/top") == "t";
    };
    // Unlinks first because the link may or may not have survived the step before. That the unlink
    // can fail does not matter.
    auto remake_link = [&] {
        ::unlink(tree.posix("link").c_str());
        tree.symlink(tree.posix("target"), "link");
    };
    // The empty suffix is the baseline whose answers the other spellings must match.
    for (std::wstring const suffix : {L"", L"\\", L"/", L"\\.", L"\\\\", L"/.", L"//"}) {
        std::string const shown(suffix.begin(), suffix.end());
        remake_link();
        std::wstring const link = tree.wide("link") + suffix;
        error_code ec;
        EXPECT_EQ(fs::symlink_status(link, ec).type(), fs::file_type::symlink_file) << shown;
        EXPECT_FALSE(ec) << shown;
        EXPECT_TRUE(fs::is_symlink(link)) << shown;
        EXPECT_EQ(fs::status(link).type(), fs::file_type::directory_file) << shown << ": followed, the target";
        EXPECT_EQ(fs::read_symlink(link, ec).native(), tree.wide("target")) << shown;
        EXPECT_FALSE(ec) << shown;
        fs::copy_symlink(link, tree.wide("copied"), ec);
        EXPECT_FALSE(ec) << shown;
        EXPECT_EQ(fs::read_symlink(tree.wide("copied")).native(), tree.wide("target")) << shown;
        ::unlink(tree.posix("copied").c_str());
        // A raw rename puts the link back below, so that the removal finds it under its first
        // name.
        fs::rename(link, tree.wide("moved"), ec);
        EXPECT_FALSE(ec) << shown;
        EXPECT_TRUE(fs::is_symlink(tree.wide("moved"))) << shown << ": the link moved, not its target";
        EXPECT_TRUE(tree.exists("target/top")) << shown;
        ::rename(tree.posix("moved").c_str(), tree.posix("link").c_str());
        EXPECT_TRUE(fs::remove(link, ec)) << shown;
        EXPECT_FALSE(ec) << shown;
        EXPECT_FALSE(fs::is_symlink(tree.wide("link"))) << shown;
        EXPECT_TRUE(target_intact()) << shown;
        remake_link();
        // 1 counts the link alone. Following it would bring in target, sub, kept and top as well.
        EXPECT_EQ(fs::remove_all(link, ec), 1u) << shown;
        EXPECT_FALSE(ec) << shown;
        EXPECT_FALSE(fs::is_symlink(tree.wide("link"))) << shown;
        EXPECT_TRUE(target_intact()) << shown;
    }
    // A file spelled as a directory is no file at all, for removal too.
    for (std::wstring const suffix : {L"\\", L"/"}) {
        // Dropping the separator would make these calls delete the file, so its content is checked
        // after both removals.
        std::wstring const file = tree.wide("file") + suffix;
        error_code ec;
        EXPECT_EQ(fs::symlink_status(file, ec).type(), fs::file_type::file_not_found);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::remove(file, ec));
        EXPECT_EQ(fs::remove_all(file, ec), 0u);
        EXPECT_EQ(tree.contents("file"), "f");
    }
    EXPECT_TRUE(target_intact());
}

// Counts include the top directory: d with 1, 2 and sub makes 4, and a link counts 1 whatever its
// target holds. For ordinary users the locked tree then fails partway, and a second call removes
// the rest.
TEST(RemoveAll, CountsWhatItDeletes) {
    temporary_tree tree;
    tree.file("single");
    tree.directory("d");
    tree.file("d/1");
    tree.file("d/2");
    tree.directory("d/sub");
    tree.directory("target");
    tree.file("target/kept");
    tree.symlink(tree.posix("target"), "link");
    tree.directory("locked");
    tree.file("locked/f");
    ::chmod(tree.posix("locked/f").c_str(), 0);
    tree.directory("locked/sub");
    tree.file("locked/sub/x");
    ::chmod(tree.posix("locked/sub").c_str(), 0300);  // writable, not listable
    tree.directory("locked/unlistable_but_empty");
    ::chmod(tree.posix("locked/unlistable_but_empty").c_str(), 0300);
    error_code ec;
    struct Case {
        char const* name;
        std::uintmax_t count;
    };
    for (Case c : {Case{"missing", 0}, Case{"single", 1}, Case{"d", 4}, Case{"link", 1}}) {
        EXPECT_EQ(fs::remove_all(tree.wide(c.name), ec), c.count) << c.name;
        EXPECT_FALSE(ec) << c.name;
        EXPECT_FALSE(tree.exists(c.name)) << c.name;
    }
    EXPECT_TRUE(tree.exists("target/kept"));
    // Root can list a mode 0300 directory regardless, so the failing pass is for other users only.
    // There sub cannot be read and still holds x, so the walk ends with error 5.
    if (!privileged()) {
        EXPECT_EQ(fs::remove_all(tree.wide("locked"), ec), all_ones);
        EXPECT_EQ(system_error(ec), 5);
        ::chmod(tree.posix("locked/sub").c_str(), 0700);
    }
    // What the failed walk took already (in the order of the listing) is not
    // counted again; an empty directory needs no listing to go.
    std::uintmax_t const left = 1 + (tree.exists("locked/f") ? 1 : 0) + 2 +
                                (tree.exists("locked/unlistable_but_empty") ? 1 : 0);
    // The 1 is locked itself and the 2 are sub and x, which the first pass could not take. With f
    // and the empty directory, if still there, the count lies between 3 and 5. For an ordinary
    // user this works only because sub was made listable above.
    EXPECT_EQ(fs::remove_all(tree.wide("locked"), ec), left) << "mode 000 files go too";
    EXPECT_FALSE(ec);
    EXPECT_FALSE(tree.exists("locked"));
}

// stuck can be listed but not changed, so f cannot be deleted. The exception must name f, the
// entry that failed, and not the d that was passed in. The mode goes back to 0700 at the end
// because an ordinary user could not clear the tree otherwise.
TEST(RemoveAll, StopsAtAnEntryItCannotDelete) {
    if (privileged()) GTEST_SKIP() << "permissions do not bind this process";
    temporary_tree tree;
    tree.directory("d");
    tree.directory("d/stuck");
    tree.file("d/stuck/f");
    ::chmod(tree.posix("d/stuck").c_str(), 0500);  // listable, nothing deletable in it
    try {
        fs::remove_all(tree.wide("d"));
        FAIL() << "no error";
    } catch (fs::filesystem_error const& e) {
        EXPECT_EQ(system_error(e.code()), 5);
        EXPECT_EQ(e.path1().native(), tree.wide("d\\stuck\\f"));
    }
    ::chmod(tree.posix("d/stuck").c_str(), 0700);
    EXPECT_TRUE(tree.exists("d/stuck/f"));
}

namespace {

// A tree whose names and links try to lead its walkers outside it, next to
// a sentinel that must survive.
struct hostile_tree {
    temporary_tree tree;
    hostile_tree(int depth) {
        tree.directory("outside");
        tree.file("outside/sentinel", "keep");
        tree.directory("h");
        // Legal POSIX names that Windows rules would read in another way: a separator or a colon
        // inside, bytes that are not UTF-8, trailing dots.
        for (char const* name : {"h/back\\slash", "h/co:lon", "h/..\\x", "h/\xff\xfe", "h/dots..."})
            tree.file(name, "x");
        // If its backslash were taken for a separator, this single name would lead out of h to the
        // real outside directory. The two sentinels hold different text, so a mix-up shows.
        tree.directory("h/..\\outside");
        tree.file("h/..\\outside/sentinel", "theirs");
        // A walk that followed these four would reach the whole file system, the outside
        // directory, or h itself over and over.
        tree.symlink("/", "h/root");
        tree.symlink(tree.posix("outside"), "h/out");
        tree.symlink(".", "h/loop");
        tree.symlink("../h", "h/up");
        // The chain hangs off h and has a link out of the tree at its very bottom, so links must
        // still be told apart at the last level.
        std::string deep = "h";
        for (int i = 0; i < depth; ++i) {
            deep += "/d";
            tree.directory(deep);
        }
        tree.file(deep + "/bottom", "b");
        tree.symlink(tree.posix("outside/sentinel"), deep + "/to_sentinel");
    }
    // A walk holds a descriptor or two per level: as many as the hard limit
    // allows. Whether the deep tree fits then.
    static bool descriptors_suffice(int depth) {
        // Raises the soft limit to the hard one, which stays in force for the process, and reads
        // it back in case the raise was refused. With two descriptors per level and 200 to spare,
        // 2,000 levels need a limit above 4,200.
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > rlim_t(2 * depth + 200);
    }
    void expect_outside_intact() const {
        EXPECT_EQ(tree.contents("outside/sentinel"), "keep");
    }
};

}  // namespace

// A tree in memory where the system has one (deep trees cost little there).
struct memory_tree_place {
    // Setting TMPDIR affects only what reads it later, so this object has to be declared before
    // the temporary_tree. Being destroyed after it, it restores the variable once the tree object
    // is gone.
    memory_tree_place() {
        if (char const* v = std::getenv("TMPDIR")) saved = v, had = true;
        struct stat st;
        if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~memory_tree_place() {
        if (had) ::setenv("TMPDIR", saved.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    std::string saved;
    // Tells a TMPDIR that was unset from one that was empty, since the destructor must unset the
    // first and set the second.
    bool had = false;
};

TEST(DeepTrees, AreRemovedAndCopiedAtAnyDepth) {
    memory_tree_place in_memory;
    temporary_tree tree;
    // 4,200 times `/d` makes 8,400 bytes, beyond the 4,096 that Linux takes in one path, so the
    // entries at the bottom cannot be reached by their full names. make_chain gives 1 + 3 * 4,200
    // = 12,601 entries.
    constexpr int depth = 4200;  // deeper than paths reach, and than any limit once set
    std::uintmax_t const entries = make_chain(tree.posix("peer"), depth);
    std::error_code peer_ec;
    // An identical chain goes through std::filesystem first, which confirms the count
    // independently of the library under test.
    EXPECT_EQ(std::filesystem::remove_all(tree.posix("peer"), peer_ec), entries) << "std::filesystem does";
    make_chain(tree.posix("a"), depth);
    error_code ec;
    fs::copy(tree.wide("a"), tree.wide("b"), copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(fs::remove_all(tree.wide("a"), ec), entries);
    EXPECT_FALSE(ec) << ec.message();
    // Removing the copy doubles as its check, since an entry left out would lower the count.
    EXPECT_EQ(fs::remove_all(tree.wide("b"), ec), entries) << "the copy holds the whole tree";
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(tree.exists("a") || tree.exists("b"));
    std::filesystem::remove_all(tree.posix("a"), peer_ec);  // what a failure left
    std::filesystem::remove_all(tree.posix("b"), peer_ec);
}

TEST(DeepTrees, DescriptorsRunningShortAreNoFailure) {
    temporary_tree tree;
    constexpr int depth = 300;
    std::uintmax_t const entries = make_chain(tree.posix("a"), depth);
    error_code ec;
    {
        // With 48 descriptors for 300 levels, a walk that held one per level would run out. The
        // block keeps the limit to the copy and the first removal.
        descriptor_limit few(48);  // far fewer than the levels
        fs::copy(tree.wide("a"), tree.wide("b"), copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(fs::remove_all(tree.wide("a"), ec), entries);
        EXPECT_FALSE(ec) << ec.message();
    }
    // Removing b outside the block must give the same 901 entries that make_chain reported for a.
    EXPECT_EQ(fs::remove_all(tree.wide("b"), ec), entries) << "every level copied once";
    EXPECT_FALSE(tree.exists("a") || tree.exists("b"));
}

TEST(HostileTree, RemoveAllStaysInside) {
    hostile_tree h(2000);
    // Has to come before the walk, because it also raises the limit that the walk runs under.
    bool const enough = hostile_tree::descriptors_suffice(2000);
    error_code ec;
    std::uintmax_t const n = fs::remove_all(h.tree.wide("h"), ec);
    // Even a walk cut short must leave the sentinel alone, so that is checked before the skip
    // leaves the test.
    if (!enough) {
        EXPECT_TRUE(!ec || system_error(ec) == 4) << "out of descriptors, the walk stops cleanly";
        h.expect_outside_intact();
        GTEST_SKIP() << "too few descriptors for 2,000 levels";
    }
    EXPECT_FALSE(ec) << ec.message();
    // h itself, its 5 oddly named files, the `..\outside` directory with its sentinel, 4 links,
    // 2,000 levels, then bottom and to_sentinel: 2,014 in all. Each link counts once, without what
    // it points to.
    EXPECT_EQ(n, 1u + 5 + 2 + 4 + 2000 + 2);
    EXPECT_FALSE(h.tree.exists("h"));
    h.expect_outside_intact();
}

TEST(HostileTree, RecursiveCopyStaysInsideAndRemovesCleanly) {
    hostile_tree h(2000);
    bool const enough = hostile_tree::descriptors_suffice(2000);
    error_code ec;
    // copy_symlinks makes this tree fit to copy: if links were followed, the one to / would draw
    // in the whole file system.
    fs::copy(h.tree.wide("h"), h.tree.wide("copy"), copy_options::recursive | copy_options::copy_symlinks, ec);
    if (!enough) {
        EXPECT_TRUE(!ec || system_error(ec) == 4) << "out of descriptors, the walk stops cleanly";
        h.expect_outside_intact();
        GTEST_SKIP() << "too few descriptors for 2,000 levels";
    }
    EXPECT_FALSE(ec) << ec.message();
    // Names must come through byte for byte, with the backslash and the bytes that are not UTF-8
    // intact.
    EXPECT_EQ(h.tree.contents("copy/..\\x"), "x");
    EXPECT_EQ(h.tree.contents("copy/\xff\xfe"), "x");
    EXPECT_EQ(h.tree.contents("copy/..\\outside/sentinel"), "theirs");
    std::string deep = "copy";
    // copy, 2,000 times `/d` and `/to_sentinel` make 4 + 4,000 + 12 = 4,016 bytes. With a short
    // root that still fits into one Linux path, so the bottom can be inspected by its full name.
    for (int i = 0; i < 2000; ++i) deep += "/d";
    EXPECT_EQ(h.tree.contents(deep + "/bottom"), "b");
    EXPECT_TRUE(S_ISLNK(mode_of(h.tree.posix(deep + "/to_sentinel"))));
    // Equal counts show that the copy is complete. The two arguments may be evaluated in either
    // order, which does not matter as the trees are separate.
    EXPECT_EQ(fs::remove_all(h.tree.wide("copy"), ec), fs::remove_all(h.tree.wide("h"), ec));
    h.expect_outside_intact();
}

TEST(Copy, FollowingLinksEndsAtACycleAndNeverCopiesItsOwnOutput) {
    temporary_tree tree;
    tree.directory("a");
    tree.file("a/f", "1");
    tree.symlink(".", "a/loop");
    error_code ec;
    // loop leads back to a, so following it would give a/loop/loop and so on without end.
    fs::copy(tree.wide("a"), tree.wide("out"), copy_options::recursive, ec);
    EXPECT_EQ(system_error(ec), 1921) << "the cycle is reported, not walked";

    tree.directory("s");
    tree.file("s/f", "1");
    tree.directory("s/sub");
    tree.file("s/sub/g", "2");
    // The target lies inside the source, so the walk can come across the b it is filling. It must
    // pass it by, or s/b/b would appear.
    fs::copy(tree.wide("s"), tree.wide("s\\b"), copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tree.contents("s/b/sub/g"), "2");
    EXPECT_FALSE(tree.exists("s/b/b"));
}

// The cases share one tree and run in order. The first replaces b, so the later ones find "A"
// there, and the last asks a directory to take the place of that file.
TEST(Rename, ReplacesFilesButNeverDirectories) {
    temporary_tree tree;
    struct Case {
        char const* from;
        char const* to;
        int error;
    };
    tree.file("a", "A");
    tree.file("b", "B");
    tree.directory("d");
    tree.directory("e");
    tree.directory("full");
    tree.file("full/x");
    Case const cases[] = {
        // A directory asked to replace a directory is refused access, as
        // MoveFileExW with MOVEFILE_REPLACE_EXISTING answers on Windows.
        {"a", "b", 0}, {"d", "e", 5}, {"d", "full", 5}, {"b", "d", 5}, {"missing", "z", 2}, {"d", "b", 183},
    };
    for (Case c : cases) {
        error_code ec;
        fs::rename(tree.wide(c.from), tree.wide(c.to), ec);
        EXPECT_EQ(system_error(ec), c.error) << c.from << " -> " << c.to;
    }
    // b was the source of one refused rename and the target of another, and neither may have
    // changed it.
    EXPECT_EQ(tree.contents("b"), "A");
    EXPECT_TRUE(tree.exists("e") && tree.exists("d"));
}

TEST(Rename, MovesFilesAcrossFileSystems) {
    struct statvfs shm;
    if (::statvfs("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    temporary_tree tree;
    struct stat a, b;
    // On a single file system a plain rename would do and the move across would go untested, so
    // the device numbers must differ.
    if (::stat(tree.root().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "the temporary directory is on /dev/shm's file system";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/dev/shm/quelm-fs-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    std::string const other = pattern;
    // The drive form of a POSIX path. Widening it byte by byte works because the path is plain
    // ASCII.
    std::wstring const other_wide = L"C:" + std::wstring(other.begin(), other.end());
    tree.file("f", "moved");
    ::chmod(tree.posix("f").c_str(), 0640);
    tree.directory("d");
    error_code ec;
    // rename(2) cannot cross file systems, so the file has to be made anew on the other side. Mode
    // 0640 must come along with the content.
    fs::rename(tree.wide("f"), other_wide + L"\\f", ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(tree.exists("f"));
    EXPECT_EQ(mode_of(other + "/f") & 0777, 0640u);
    fs::rename(other_wide + L"\\f", tree.wide("back"), ec);
    EXPECT_EQ(tree.contents("back"), "moved");
    fs::rename(tree.wide("d"), other_wide + L"\\d", ec);
    EXPECT_EQ(system_error(ec), 17) << "directories do not move across volumes";
    // This directory lies outside the temporary tree, so the test has to remove it itself.
    fs::remove_all(other_wide, ec);
    EXPECT_FALSE(ec);
}

TEST(ResizeFile, TruncatesExtendsAndReports) {
    temporary_tree tree;
    tree.file("f", "0123456789");
    error_code ec;
    fs::resize_file(tree.wide("f"), 4, ec);
    EXPECT_EQ(tree.contents("f"), "0123");
    fs::resize_file(tree.wide("f"), 6, ec);
    // Growing fills up with zero bytes. The length of 6 is given because the literal alone would
    // end at the first of them.
    EXPECT_EQ(tree.contents("f"), std::string("0123\0\0", 6));
    fs::resize_file(tree.wide("f"), 0, ec);
    EXPECT_EQ(tree.contents("f"), "");
    fs::resize_file(tree.wide("missing"), 1, ec);
    EXPECT_EQ(system_error(ec), 2);
    fs::resize_file(tree.wide("f"), all_ones, ec);
    EXPECT_EQ(system_error(ec), 131) << "beyond the largest signed size";
    tree.directory("d");
    fs::resize_file(tree.wide("d"), 1, ec);
    EXPECT_EQ(system_error(ec), 5);
}

TEST(Space, GivesTheVolumeFigures) {
    temporary_tree tree;
    tree.file("f");
    struct statvfs vs;
    ASSERT_EQ(::statvfs(tree.root().c_str(), &vs), 0);
    for (char const* name : {"", "f"}) {
        error_code ec;
        fs::space_info const s = fs::space(tree.wide(name), ec);
        EXPECT_FALSE(ec) << name;
        // f_blocks counts units of f_frsize, not of f_bsize, and is widened before the
        // multiplication so that a narrow type cannot overflow. Only the capacity is compared,
        // since free space may change between the two calls.
        EXPECT_EQ(s.capacity, std::uintmax_t{vs.f_blocks} * vs.f_frsize) << name;
    }
    error_code ec;
    fs::space_info const s = fs::space(tree.wide("missing"), ec);
    EXPECT_EQ(system_error(ec), 2);
    // A failure sets all three figures to all ones, which cannot be mistaken for the 0 of a full
    // volume.
    EXPECT_EQ(s.capacity, all_ones);
    EXPECT_EQ(s.free, all_ones);
    EXPECT_EQ(s.available, all_ones);
}

TEST(CurrentPath, SetsAndReadsWhileTheInitialPathStays) {
    temporary_tree tree;
    fs::path const initial = fs::initial_path();
    fs::path const before = fs::current_path();
    EXPECT_EQ(initial.native(), before.native());
    fs::current_path(tree.wide());
    EXPECT_EQ(fs::current_path().native(), tree.wide());
    EXPECT_EQ(fs::initial_path().native(), initial.native());
    error_code ec;
    fs::current_path(tree.wide("missing"), ec);
    EXPECT_EQ(system_error(ec), 2);
    // The working directory belongs to the whole process, so it goes back before the tree it
    // points into is destroyed.
    fs::current_path(before);
}

TEST(TempDirectoryPath, TakesTheFirstVariableNamingADirectory) {
    temporary_tree tree;
    tree.directory("local");
    tree.directory("local/Temp");
    tree.directory("tmp");
    // All five are saved and unset first, since a value from the caller's environment could change
    // the answers below.
    char const* names[] = {"TMPDIR", "TMP", "TEMP", "LOCALAPPDATA", "USERPROFILE"};
    std::string saved[5];
    bool had[5];
    for (int i = 0; i < 5; ++i) {
        char const* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(fs::temp_directory_path().native(), L"C:\\tmp") << "nothing set";
    ::setenv("TEMP", tree.posix("missing").c_str(), 1);
    ::setenv("TMP", "", 1);
    ::setenv("LOCALAPPDATA", tree.posix("local").c_str(), 1);
    // TEMP names a missing directory and TMP is empty, so both are passed over, and LOCALAPPDATA
    // counts with Temp added to it. `local\Temp` is 10 characters long, hence the cut.
    std::wstring const local = fs::temp_directory_path().native();
    EXPECT_EQ(local.substr(local.size() - 10), L"local\\Temp");
    ::setenv("TMPDIR", tree.posix("tmp").c_str(), 1);
    // LOCALAPPDATA still names a usable directory here, so this also shows that TMPDIR goes before
    // it.
    EXPECT_EQ(fs::temp_directory_path().native(), tree.wide("tmp")) << "a POSIX path, in the drive form";

    // TMPDIR's names are converted as every name from the system: a `\` in
    // one is no separator, and a relative value becomes a full path.
    tree.directory("a\\b");
    tree.file("a\\b/marker");
    tree.directory("a");
    tree.directory("a/b");
    ::setenv("TMPDIR", tree.posix("a\\b").c_str(), 1);
    fs::path const escaped = fs::temp_directory_path();
    // The backslash inside the name arrives as U+F05C. The literal is split because the b would
    // otherwise be read as another hex digit of the escape.
    EXPECT_EQ(escaped.native(), tree.wide("") + L"\\a\xF05C" L"b");
    // The marker lies in the directory named `a\b` and not in the b inside a, so U+F05C must be
    // turned back into a backslash on the way to the system.
    EXPECT_TRUE(fs::exists(escaped / L"marker")) << "the directory named, not a\\b";
    fs::path const here = fs::current_path();
    // A relative TMPDIR is completed from the working directory, so the tree's root has to be
    // current during the call. It is put back before the result is checked.
    fs::current_path(tree.wide());
    ::setenv("TMPDIR", "tmp", 1);
    fs::path const relative = fs::temp_directory_path();
    fs::current_path(here);
    EXPECT_TRUE(relative.is_absolute()) << std::string(relative.string());
    EXPECT_EQ(relative.native(), tree.wide("tmp"));
    // A variable that was unset must not come back as an empty one. The checks above are EXPECT
    // and not ASSERT, so a failed one still lets this loop run.
    for (int i = 0; i < 5; ++i) {
        if (had[i]) ::setenv(names[i], saved[i].c_str(), 1);
        else ::unsetenv(names[i]);
    }
}

TEST(Absolute, ComposesWithTheBase) {
    struct Case {
        wchar_t const* p;
        wchar_t const* v3;
        wchar_t const* v4;
    };
    // The two versions differ only for the empty path, where v4 ends in a separator. `\a` borrows
    // the drive of the base, `E:a` keeps its own drive and borrows the directory, and a full path
    // ignores the base.
    Case const cases[] = {
        {L"a\\b", L"D:\\work\\x\\a\\b", L"D:\\work\\x\\a\\b"},
        {L"\\a", L"D:\\a", L"D:\\a"},
        {L"E:a", L"E:\\work\\x\\a", L"E:\\work\\x\\a"},
        {L"", L"D:\\work\\x", L"D:\\work\\x\\"},
        {L"C:\\abs", L"C:\\abs", L"C:\\abs"},
    };
    for (Case c : cases) {
        EXPECT_EQ(fs::detail::absolute_v3(c.p, L"D:\\work\\x", nullptr).native(), c.v3);
        EXPECT_EQ(fs::detail::absolute_v4(c.p, L"D:\\work\\x", nullptr).native(), c.v4);
    }
    fs::path const cur = fs::current_path();
    EXPECT_EQ(fs::absolute(L"rel").native(), cur.native() + L"\\rel");
}

TEST(Canonical, ResolvesLinksIntoTheDriveForm) {
    temporary_tree tree;
    tree.directory("real");
    tree.file("real/f");
    tree.symlink(tree.posix("real"), "link");
    // canonical resolves links anywhere in a path, so this expectation holds only while the root
    // of the tree has no link in it.
    fs::path const want = tree.wide("real\\f");
    EXPECT_EQ(fs::canonical(tree.wide("link\\.\\f")).native(), want.native());
    // The `\\?\` prefix of the input is kept in the result.
    EXPECT_EQ(fs::canonical(L"\\\\?\\" + tree.wide("link\\f")).native(), L"\\\\?\\" + want.native());
    error_code ec;
    EXPECT_TRUE(fs::canonical(tree.wide("missing"), ec).empty());
    EXPECT_EQ(system_error(ec), 2);
    // Only what exists is resolved: link becomes real, then missing and `..` cancel out by name
    // and y is appended.
    EXPECT_EQ(fs::weakly_canonical(tree.wide("link\\missing\\..\\y")).native(), tree.wide("real\\y"));
    // f is a file and can hold nothing, yet the rest is appended without an error.
    EXPECT_EQ(fs::weakly_canonical(tree.wide("link\\f\\deeper")).native(), tree.wide("real\\f\\deeper"));
}

TEST(Relative, ResolvesBothSidesFirst) {
    temporary_tree tree;
    tree.directory("a");
    tree.directory("a/b");
    tree.directory("a/c");
    tree.symlink(tree.posix("a/c"), "lc");
    EXPECT_EQ(fs::relative(tree.wide("a\\b"), tree.wide("a\\c")).native(), L"..\\b");
    // By name alone the answer would be `..\a\b`. lc stands for `a\c`, and from there b is one
    // level up.
    EXPECT_EQ(fs::relative(tree.wide("a\\b"), tree.wide("lc")).native(), L"..\\b") << "the link is resolved";
    // No relative path leads from one drive to another, so relative gives an empty path, while
    // proximate below falls back to the path itself.
    EXPECT_EQ(fs::relative(L"C:\\x", L"D:\\x").native(), L"");
    EXPECT_EQ(fs::proximate(tree.wide("a\\b"), tree.wide("a")).native(), L"b");
    EXPECT_EQ(fs::proximate(L"C:\\x", L"D:\\x").native(), L"C:\\x");
}

// The names are completed although the test creates no such entries, and `..` is folded by name.
// An empty path stays empty and does not become the working directory.
TEST(SystemComplete, UsesAHeapBufferForLongPaths) {
    fs::path const cur = fs::current_path();
    std::wstring const name(150, L'n');
    EXPECT_EQ(fs::system_complete(name).native(), cur.native() + L"\\" + name);
    EXPECT_EQ(fs::system_complete(L"a\\..\\b").native(), cur.native() + L"\\b");
    EXPECT_TRUE(fs::system_complete(L"").empty());
}

TEST(CopyFile, FollowsTheOptionsForAnExistingTarget) {
    struct Case {
        copy_options options;
        bool copied;
        int error;
    };
    // Without an option an existing target is an error, while skip_existing leaves it alone
    // without one. Skipping wins when both options are set, and synchronize does not change the
    // decision.
    Case const cases[] = {
        {copy_options::none, false, 80},
        {copy_options::skip_existing, false, 0},
        {copy_options::overwrite_existing, true, 0},
        {copy_options::skip_existing | copy_options::overwrite_existing, false, 0},
        {copy_options::overwrite_existing | copy_options::synchronize, true, 0},
    };
    for (Case c : cases) {
        temporary_tree tree;
        tree.file("from", "new");
        tree.file("to", "old");
        error_code ec;
        EXPECT_EQ(fs::copy_file(tree.wide("from"), tree.wide("to"), c.options, ec), c.copied);
        EXPECT_EQ(system_error(ec), c.error);
        EXPECT_EQ(tree.contents("to"), c.copied ? "new" : "old");
        // With no target in the way the options make no difference, and each case must copy.
        EXPECT_TRUE(fs::copy_file(tree.wide("from"), tree.wide("fresh"), c.options, ec));
        EXPECT_EQ(tree.contents("fresh"), "new");
    }
}

TEST(CopyFile, UpdateExistingComparesTheKeptWriteTimes) {
    temporary_tree tree;
    tree.file("from", "new");
    fs::last_write_time(tree.wide("from"), 2000000000);
    error_code ec;
    EXPECT_TRUE(fs::copy_file(tree.wide("from"), tree.wide("to"), ec));
    EXPECT_EQ(fs::last_write_time(tree.wide("to")), 2000000000) << "the copy keeps the write time";
    tree.file("to", "edited");
    // Rewriting the file gave it the present time, so it is set back to that of the source. Equal
    // times do not make the source newer, so nothing is copied.
    fs::last_write_time(tree.wide("to"), 2000000000);
    EXPECT_FALSE(fs::copy_file(tree.wide("from"), tree.wide("to"), copy_options::update_existing, ec));
    EXPECT_FALSE(ec);
    EXPECT_EQ(tree.contents("to"), "edited");
    // Now the target is older than the source by its write time, and the same call replaces it.
    fs::last_write_time(tree.wide("to"), 1000000000);
    EXPECT_TRUE(fs::copy_file(tree.wide("from"), tree.wide("to"), copy_options::update_existing, ec));
    EXPECT_EQ(tree.contents("to"), "new");
}

TEST(CopyFile, NeverWipesTheSourceThroughAnotherName) {
    temporary_tree tree;
    tree.file("src", "precious");
    ::link(tree.posix("src").c_str(), tree.posix("hard").c_str());
    tree.symlink(tree.posix("src"), "soft");
    // All three names lead to one file. Opening the target for overwriting would empty the source
    // before it was read, so each must be refused with 32 and the content kept.
    for (char const* to : {"src", "hard", "soft"}) {
        error_code ec;
        EXPECT_FALSE(fs::copy_file(tree.wide("src"), tree.wide(to), copy_options::overwrite_existing, ec)) << to;
        EXPECT_EQ(system_error(ec), 32) << to;
        EXPECT_EQ(tree.contents("src"), "precious") << to;
    }
    tree.fifo("fifo");
    error_code ec;
    EXPECT_FALSE(fs::copy_file(tree.wide("fifo"), tree.wide("x"), ec));
    EXPECT_EQ(system_error(ec), 50);
    tree.directory("d");
    EXPECT_FALSE(fs::copy_file(tree.wide("d"), tree.wide("x"), ec));
    EXPECT_EQ(system_error(ec), 5);
}

TEST(Copy, CopiesTreesByTheOptions) {
    auto make = [](temporary_tree& tree) {
        tree.directory("s");
        tree.file("s/f", "f");
        tree.directory("s/sub");
        tree.file("s/sub/g", "g");
    };
    struct Case {
        copy_options options;
        bool f, sub, g;
    };
    // none copies the files directly in s and makes sub, but does not go into it. directories_only
    // leaves out the files at both levels.
    Case const cases[] = {
        {copy_options::none, true, true, false},
        {copy_options::recursive, true, true, true},
        {copy_options::recursive | copy_options::directories_only, false, true, false},
    };
    for (Case c : cases) {
        temporary_tree tree;
        make(tree);
        error_code ec;
        fs::copy(tree.wide("s"), tree.wide("t"), c.options, ec);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(tree.exists("t/f"), c.f);
        EXPECT_EQ(tree.exists("t/sub"), c.sub);
        EXPECT_EQ(tree.exists("t/sub/g"), c.g);
    }
}

TEST(Copy, HandlesLinksFilesAndErrors) {
    temporary_tree tree;
    tree.directory("a");
    tree.file("a/f", "data");
    tree.directory("b");
    tree.symlink("f", "a/link");
    fs::path const cur = fs::current_path();
    fs::current_path(tree.wide());
    error_code ec;
    // The text of the link is worked out from b, where the link will stand, and not from the
    // working directory, so it becomes `..\a\f`. Reading b/g through the tree shows that it
    // resolves.
    fs::copy(L"a\\f", L"b\\g", copy_options::create_symlinks, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(fs::read_symlink(L"b\\g").native(), L"..\\a\\f");
    EXPECT_EQ(tree.contents("b/g"), "data");
    fs::copy(L"a", L"c", copy_options::create_symlinks, ec);
    EXPECT_EQ(ec, std::errc::is_a_directory);
    fs::current_path(cur);

    fs::copy(tree.wide("a\\link"), tree.wide("followed"), ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(S_ISLNK(mode_of(tree.posix("followed"))));
    // The text is copied as it stands, so as_link says f although no f lies beside it at the top
    // of the tree.
    fs::copy(tree.wide("a\\link"), tree.wide("as_link"), copy_options::copy_symlinks, ec);
    EXPECT_EQ(fs::read_symlink(tree.wide("as_link")).native(), L"f");
    fs::copy(tree.wide("a\\link"), tree.wide("refused"), copy_options::create_symlinks, ec);
    EXPECT_EQ(system_error(ec), 50);
    fs::copy(tree.wide("a\\f"), tree.wide("b"), ec);
    EXPECT_EQ(tree.contents("b/f"), "data") << "a file copied onto a directory lands inside";

    fs::copy(tree.wide("missing"), tree.wide("x"), ec);
    EXPECT_EQ(system_error(ec), 2);
    try {
        fs::copy(tree.wide("missing"), tree.wide("x"));
        FAIL() << "no error";
    } catch (fs::filesystem_error const& e) {
        EXPECT_EQ(system_error(e.code()), 2);
        // With two paths in the call the exception carries the target too, even though it is the
        // source that is missing.
        EXPECT_EQ(e.path2().native(), tree.wide("x"));
    }
    tree.fifo("fifo");
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so the copy
    // has to turn it down without waiting.
    auto const start = std::chrono::steady_clock::now();
    fs::copy(tree.wide("fifo"), tree.wide("x"), ec);
    EXPECT_EQ(system_error(ec), 50);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Copy, IntoAnExistingTreeFollowsTheFileOptions) {
    auto make = [](temporary_tree& tree) {
        tree.directory("s");
        tree.file("s/f", "new");
        tree.directory("s/sub");
        tree.file("s/sub/g", "new");
        tree.file("s/h", "new");
        tree.directory("t");
        tree.file("t/f", "old");
        tree.directory("t/sub");
        tree.file("t/sub/g", "old");
        tree.directory("t/h");  // a directory takes the file under its own name
        // The times run in opposite directions, f newer in s and g newer in t, so update_existing
        // must replace the one and keep the other.
        fs::last_write_time(tree.wide("s/f"), 2000000000);
        fs::last_write_time(tree.wide("t/f"), 1000000000);
        fs::last_write_time(tree.wide("s/sub/g"), 1000000000);
        fs::last_write_time(tree.wide("t/sub/g"), 2000000000);
    };
    struct Case {
        copy_options options;
        int error;
        char const* f;
        char const* g;
    };
    Case const cases[] = {
        {copy_options::recursive, 80, "old", "old"},
        {copy_options::recursive | copy_options::skip_existing, 0, "old", "old"},
        {copy_options::recursive | copy_options::overwrite_existing, 0, "new", "new"},
        {copy_options::recursive | copy_options::update_existing, 0, "new", "old"},
    };
    for (Case c : cases) {
        temporary_tree tree;
        make(tree);
        error_code ec;
        fs::copy(tree.wide("s"), tree.wide("t"), c.options, ec);
        EXPECT_EQ(system_error(ec), c.error) << ec.message();
        // The copy fails on an existing file, and what it did before that can depend on the order
        // of the listing, so the contents are not compared.
        if (c.error != 0) {
            EXPECT_EQ(ec.category(), quelm::system::system_category());
            continue;
        }
        EXPECT_EQ(tree.contents("t/f"), c.f);
        EXPECT_EQ(tree.contents("t/sub/g"), c.g);
        // t/h is a directory, so the file lands inside it as t/h/h. Nothing had that name before,
        // so even skip_existing copies it.
        EXPECT_EQ(tree.contents("t/h/h"), "new");
    }
}

TEST(Copy, TreesOfLinksFollowTheLinkOptions) {
    temporary_tree tree;
    tree.directory("s");
    tree.file("s/f", "data");
    tree.directory("s/sub");
    tree.file("s/sub/g", "more");
    tree.symlink("f", "s/link");
    error_code ec;
    fs::copy(tree.wide("s"), tree.wide("hard"), copy_options::recursive | copy_options::create_hard_links, ec);
    EXPECT_FALSE(ec) << ec.message();
    // The 2 are s/sub/g and its new name below hard. A copy of the content would leave the count
    // at 1.
    EXPECT_EQ(fs::hard_link_count(tree.wide("s/sub/g")), 2u);
    EXPECT_TRUE(fs::equivalent(tree.wide("s/sub/g"), tree.wide("hard/sub/g")));
    EXPECT_TRUE(S_ISLNK(mode_of(tree.posix("hard/link")))) << "a link on the status road is a file to link";

    fs::copy(tree.wide("s"), tree.wide("skipped"), copy_options::recursive | copy_options::skip_symlinks, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tree.contents("skipped/sub/g"), "more");
    // The mode is looked at too, so that a link left behind with nothing at its end would not go
    // unnoticed.
    EXPECT_FALSE(tree.exists("skipped/link") || S_ISLNK(mode_of(tree.posix("skipped/link"))));

    fs::copy(tree.wide("s"), tree.wide("followed"), copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tree.contents("followed/link"), "data");
    EXPECT_FALSE(S_ISLNK(mode_of(tree.posix("followed/link"))));

    // Added last, because the recursive copy fails on a FIFO with error 50.
    tree.fifo("s/fifo");
    fs::copy(tree.wide("s"), tree.wide("special"), copy_options::recursive, ec);
    EXPECT_EQ(system_error(ec), 50);
    EXPECT_EQ(ec.category(), quelm::system::system_category());
}
