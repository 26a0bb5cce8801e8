/*
 * Checks links and file times from both sides: the Win32-style calls make or read them, and
 * readlink, stat, lstat or statx show what the file system really holds. Each test builds its own
 * temporary tree, whose helpers give the same entry as a wide path for the calls and as a POSIX
 * path for the system. Refused cases are held in tables and run one at a time, with the last error
 * read right after each. Several tests depend on whether a handle was opened on the link itself or
 * on what it points to.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/links.hpp>
#include <quelm/win32/testing.hpp>

#include "support/temporary_tree.hpp"

using namespace quelm::win32;
using quelm::win32::test_support::temporary_tree;

namespace {

// Backup semantics let directories be opened as well as files, and the share mode of 7 admits
// readers, writers and deletion. Failure gives INVALID_HANDLE_VALUE, not null.
HANDLE open_query(std::wstring const& name, DWORD access = FILE_READ_ATTRIBUTES, DWORD flags = 0) {
    return CreateFileW(name.c_str(), access, 7, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Cuts each character down to a char, which loses anything outside ASCII. That is enough for
// failure messages, its only use here.
std::string narrow(std::wstring const& w) { return std::string(w.begin(), w.end()); }

}  // namespace

TEST(LinkTargets, AreStoredInTheFormTheKernelResolves) {
    struct Case {
        std::wstring target;
        DWORD error;
        // Null where the target is refused; the output string must then keep its old value.
        char const* stored;
    };
    // Drive C: stands for the root directory, backslashes become slashes, and doubled or trailing
    // separators disappear. Other drives, server shares and drive-relative paths are refused
    // rather than stored as links that could not resolve.
    const Case cases[] = {
        {L"C:\\usr\\lib", 0, "/usr/lib"},
        {L"\\usr\\lib", 0, "/usr/lib"},
        {L"/usr/lib", 0, "/usr/lib"},
        {L"\\\\?\\C:\\usr", 0, "/usr"},
        {L"..\\lib", 0, "../lib"},
        {L"a\\\\b/", 0, "a/b"},
        {L"x\xF05Cy", 0, "x\\y"},  // an escaped backslash is part of the name
        {L"D:\\data", ERROR_NOT_SUPPORTED, nullptr},
        {L"\\\\server\\share", ERROR_NOT_SUPPORTED, nullptr},
        {L"C:relative", ERROR_NOT_SUPPORTED, nullptr},
        {L"", ERROR_INVALID_NAME, nullptr},
        {L"a:b", ERROR_NOT_SUPPORTED, nullptr},
    };
    for (auto const& c : cases) {
        std::string stored = "unchanged";
        EXPECT_EQ(translate_link_target(c.target, stored), c.error) << narrow(c.target);
        EXPECT_EQ(stored, c.stored ? c.stored : "unchanged") << narrow(c.target);
    }
}

TEST(SymbolicLinks, ReadBackInWindowsForm) {
    temporary_tree tree;
    tree.directory("lib");
    ASSERT_TRUE(CreateSymbolicLinkW(tree.wide("abs").c_str(), tree.wide("lib").c_str(), 0));
    ASSERT_TRUE(CreateSymbolicLinkW(tree.wide("rel").c_str(), L"..\\lib", SYMBOLIC_LINK_FLAG_DIRECTORY));
    // readlink adds no terminator. The zeroed array and the byte held back in the size supply one.
    char raw[256] = {};
    ASSERT_GT(::readlink(tree.posix("rel").c_str(), raw, sizeof raw - 1), 0);
    EXPECT_STREQ(raw, "../lib");
    tree.symlink("odd\\name", "raw");  // made by another program
    struct Case {
        char const* link;
        std::wstring substitute;
    };
    const Case cases[] = {
        {"abs", L"\\??\\" + tree.wide("lib")},
        {"rel", L"..\\lib"},
        {"raw", L"odd\xF05Cname"},
    };
    for (auto const& c : cases) {
        // Without the reparse flag the open would follow the link, and there would be no target to
        // read.
        HANDLE h = open_query(tree.wide(c.link), FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.link;
        DWORD tag = 0;
        std::wstring substitute;
        ASSERT_TRUE(get_link_target(h, tag, substitute)) << c.link;
        EXPECT_EQ(tag, IO_REPARSE_TAG_SYMLINK);
        EXPECT_EQ(substitute, c.substitute) << c.link;
        CloseHandle(h);
    }
    // The name is taken, so the call fails even though the new target differs, and the old link
    // still serves the open below.
    EXPECT_FALSE(CreateSymbolicLinkW(tree.wide("abs").c_str(), L"x", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // Neither a followed link nor a plain file is a reparse point to read.
    HANDLE followed = open_query(tree.wide("abs"));
    DWORD tag = 0;
    std::wstring substitute;
    EXPECT_FALSE(get_link_target(followed, tag, substitute));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
    EXPECT_FALSE(get_reparse_tag(followed, tag));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
    CloseHandle(followed);
}

TEST(HardLinks, CountAndIdentifyOneFile) {
    temporary_tree tree;
    tree.file("a", "12345");
    tree.directory("d");
    ASSERT_TRUE(CreateHardLinkW(tree.wide("b").c_str(), tree.wide("a").c_str(), nullptr));
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    HANDLE ha = open_query(tree.wide("a"));
    HANDLE hb = open_query(L"\\\\?\\" + tree.wide("b"));
    ASSERT_TRUE(GetFileInformationByHandle(ha, &a) && GetFileInformationByHandle(hb, &b));
    EXPECT_EQ(a.nNumberOfLinks, 2u);
    EXPECT_EQ(a.VolumeSerialNumber, b.VolumeSerialNumber);
    EXPECT_EQ(a.nFileIndexHigh, b.nFileIndexHigh);
    EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
    EXPECT_EQ(a.nFileSizeLow, 5u);
    struct stat st;
    ::stat(tree.posix("a").c_str(), &st);
    // The two halves of the file index together make the inode number, with the high half widened
    // before the shift.
    EXPECT_EQ((std::uint64_t{a.nFileIndexHigh} << 32 | a.nFileIndexLow), st.st_ino);
    CloseHandle(ha);
    CloseHandle(hb);

    struct Case {
        char const* link;
        char const* existing;
        DWORD want;
    };
    // A missing source file and a missing directory for the new name give different errors, and a
    // directory cannot be hard linked at all.
    const Case cases[] = {
        {"b", "a", ERROR_ALREADY_EXISTS},
        {"c", "missing", ERROR_FILE_NOT_FOUND},
        {"e", "d", ERROR_ACCESS_DENIED},
        {"nowhere/c", "a", ERROR_PATH_NOT_FOUND},
    };
    for (auto const& c : cases) {
        EXPECT_FALSE(CreateHardLinkW(tree.wide(c.link).c_str(), tree.wide(c.existing).c_str(), nullptr));
        EXPECT_EQ(GetLastError(), c.want) << c.link << " -> " << c.existing;
    }
}

TEST(FileTimes, RoundTripTheFullRangeOnTmpfs) {
    struct statfs fs;
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994) GTEST_SKIP() << "no tmpfs at /dev/shm";
    ::setenv("TMPDIR", "/dev/shm", 1);
    // Made between the two environment calls so that its files land on /dev/shm; clearing the
    // variable afterwards keeps later trees out of there.
    temporary_tree tree;
    ::unsetenv("TMPDIR");
    tree.file("f");
    HANDLE h = CreateFileW(tree.wide("f").c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Ticks are 100 ns since 1601. The third value lies 1 s and 100 ns before 1970, so a split
    // into whole seconds and nanoseconds has to round down: -2 s plus 999,999,900 ns. The last is
    // 922,337,203,685 s; one second more, times 10,000,000, would exceed INT64_MAX.
    const std::int64_t ticks[] = {
        0,                                   // 1601
        116444736000000000,                  // 1970
        116444736000000000 - 10000001,       // just before 1970
        134000000000000123,                  // 100 ns resolution kept
        (910692730085ll + 11644473600ll) * 10000000,  // the largest time_t a file time holds
    };
    for (std::int64_t t : ticks) {
        // The low half comes first in a FILETIME, and the high half is cut from the unsigned form
        // of the value.
        FILETIME in{static_cast<DWORD>(t), static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32)};
        // Null for the creation and access times means only the write time is set, which is also
        // the only one read back.
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &in)) << t;
        FILETIME out{};
        ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &out));
        std::int64_t back = static_cast<std::int64_t>(std::uint64_t{out.dwHighDateTime} << 32 | out.dwLowDateTime);
        EXPECT_EQ(back, t);
    }
    FILETIME creation{};
    EXPECT_FALSE(SetFileTime(h, &creation, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(h);
}

TEST(FileTimes, CreationTimeIsTheBirthTimeOrNotSupported) {
    temporary_tree tree;
    tree.file("f");
    HANDLE h = open_query(tree.wide("f"));
    FILETIME creation{}, write{};
    struct statx sx;
    // A successful statx is not enough: the mask tells whether the file system supplied a birth
    // time.
    bool has_birth = ::statx(AT_FDCWD, tree.posix("f").c_str(), 0, STATX_BTIME, &sx) == 0 &&
                     (sx.stx_mask & STATX_BTIME);
    if (has_birth) {
        ASSERT_TRUE(GetFileTime(h, &creation, nullptr, &write));
        // Compares the high halves only, which step about every 429 seconds, so this is a coarse
        // check of the order.
        EXPECT_LE(creation.dwHighDateTime, write.dwHighDateTime);
    } else {
        EXPECT_FALSE(GetFileTime(h, &creation, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
    CloseHandle(h);
}

TEST(RelativeLinks, AreMadeByNameInsideOpenDirectories) {
    temporary_tree tree;
    tree.directory("a");
    tree.directory("b");
    tree.file("a/f", "x");
    // The link a/link points to f by a relative name, which resolves beside the link, in a.
    tree.symlink("f", "a/link");
    HANDLE a = open_query(tree.wide("a"));
    HANDLE b = open_query(tree.wide("b"));
    HANDLE file = open_query(tree.wide("a/f"));
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);

    // A relative target is resolved from the directory that holds the link, so from b it has to
    // climb out before it reaches a/f.
    EXPECT_TRUE(create_symbolic_link_at(b, L"rel", L"..\\a\\f", 0));
    EXPECT_TRUE(create_symbolic_link_at(b, L"abs", tree.wide("a\\f").c_str(), 0));
    EXPECT_EQ(tree.contents("b/rel"), "x");
    EXPECT_EQ(tree.contents("b/abs"), "x");
    EXPECT_TRUE(create_hard_link_at(b, L"hard", a, L"f"));
    EXPECT_TRUE(create_hard_link_at(b, L"hard_link", a, L"link")) << "the link itself";
    struct stat st;
    ASSERT_EQ(::lstat(tree.posix("b/hard").c_str(), &st), 0);
    // The two names are a/f and b/hard. Had the hard link to a/link followed it to the file, the
    // count would be 3.
    EXPECT_EQ(st.st_nlink, 2u);
    ASSERT_EQ(::lstat(tree.posix("b/hard_link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    struct Case {
        char const* what;
        // Held as a function so that each call runs just before its error is read. The lambdas
        // capture the handles by reference, so they must run before the handles are closed.
        std::function<BOOL()> call;
        DWORD error;
    };
    // New names must be a single component, so a separator or a source of dot dot is an invalid
    // name. A file handle given as the directory counts as a path that was not found.
    Case const refused[] = {
        {"existing link", [&] { return BOOL(create_symbolic_link_at(b, L"rel", L"f", 0)); }, ERROR_ALREADY_EXISTS},
        {"two names", [&] { return BOOL(create_symbolic_link_at(b, L"x\\y", L"f", 0)); }, ERROR_INVALID_NAME},
        {"no directory", [&] { return BOOL(create_symbolic_link_at(file, L"x", L"f", 0)); }, ERROR_PATH_NOT_FOUND},
        {"existing name", [&] { return create_hard_link_at(b, L"hard", a, L"f"); }, ERROR_ALREADY_EXISTS},
        {"missing file", [&] { return create_hard_link_at(b, L"other", a, L"missing"); }, ERROR_FILE_NOT_FOUND},
        {"dot dot", [&] { return create_hard_link_at(b, L"up", a, L".."); }, ERROR_INVALID_NAME},
    };
    for (Case const& c : refused) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_FALSE(tree.exists("b/other"));
    for (HANDLE h : {a, b, file}) CloseHandle(h);
}
