#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/messages.hpp>
#include <quelm/win32/testing.hpp>

#include "support/temporary_tree.hpp"

using namespace quelm::win32;
using quelm::win32::test_support::temporary_tree;
namespace win32_testing = quelm::win32::testing;

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open(std::wstring const& name, DWORD access, DWORD disposition = OPEN_EXISTING,
            DWORD flags = FILE_FLAG_BACKUP_SEMANTICS) {
    return CreateFileW(name.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
}

// The access mode of a descriptor as fcntl reports it, or "path" for O_PATH.
std::string mode_of(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return "closed";
    if (flags & O_PATH) return "path";
    switch (flags & O_ACCMODE) {
        case O_RDONLY: return (flags & O_DIRECTORY) ? "list" : "read";
        case O_WRONLY: return (flags & O_APPEND) ? "append" : "write";
        default: return "read-write";
    }
}

}  // namespace

TEST(FileHandles, LiveInTheHandleTableAndCloseWithTheirLastHandle) {
    temporary_tree tree;
    tree.file("f", "data");
    std::size_t const before = win32_testing::live_objects(win32_testing::object_type::file);
    HANDLE h = open(tree.wide("f"), FILE_READ_ATTRIBUTES);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    int fd = descriptor_of_handle(h);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mode_of(fd), "path");
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::file), before + 1);
    EXPECT_EQ(WaitForSingleObjectEx(h, 0, FALSE), WAIT_OBJECT_0) << "a file is always idle";

    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(descriptor_of_handle(copy), fd) << "the copy still holds the file";
    EXPECT_EQ(mode_of(fd), "path");
    ASSERT_TRUE(CloseHandle(copy));
    EXPECT_EQ(mode_of(fd), "closed");
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::file), before);

    SetLastError(0);
    EXPECT_EQ(descriptor_of_handle(copy), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(descriptor_of_handle(event), -1) << "an event has no descriptor";
    CloseHandle(event);
}

TEST(FileHandles, UpgradeTheDescriptorOnlyAsFarAsTheAccessNeeds) {
    temporary_tree tree;
    tree.file("f", "data");
    tree.directory("d");
    tree.fifo("p");
    struct Case {
        char const* name;
        DWORD access;
        DWORD flags;
        char const* want;  // descriptor mode, or the error as text
    };
    const Case cases[] = {
        {"f", FILE_READ_ATTRIBUTES | FILE_READ_EA, FILE_FLAG_BACKUP_SEMANTICS, "path"},
        {"f", FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, "path"},
        {"f", GENERIC_READ, 0, "read"},
        {"f", GENERIC_WRITE, 0, "write"},
        {"f", GENERIC_READ | GENERIC_WRITE, 0, "read-write"},
        {"f", FILE_APPEND_DATA, 0, "append"},
        {"d", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, "list"},
        {"d", FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, "path"},
        {"d", FILE_READ_ATTRIBUTES, 0, "error 5"},  // a directory needs backup semantics
        {"d", GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, "error 5"},
        {"p", FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, "path"},
        {"p", GENERIC_READ, 0, "error 5"},  // never opened for data: it would block
        {"missing", FILE_READ_ATTRIBUTES, 0, "error 2"},
        {"missing\\x", FILE_READ_ATTRIBUTES, 0, "error 3"},
        {"f\\x", FILE_READ_ATTRIBUTES, 0, "error 3"},
    };
    for (auto const& c : cases) {
        HANDLE h = open(tree.wide(c.name), c.access, OPEN_EXISTING, c.flags);
        std::string got = h == INVALID_HANDLE_VALUE ? "error " + std::to_string(GetLastError())
                                                    : mode_of(descriptor_of_handle(h));
        EXPECT_EQ(got, c.want) << c.name << " access " << std::hex << c.access;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

TEST(FileHandles, DataHandlesReadAndWriteThroughTheirDescriptor) {
    temporary_tree tree;
    HANDLE h = open(tree.wide("new"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    int fd = descriptor_of_handle(h);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    char buffer[4] = {};
    EXPECT_EQ(::read(fd, buffer, 3), 3);
    EXPECT_STREQ(buffer, "abc");
    CloseHandle(h);
    EXPECT_EQ(tree.contents("new"), "abc");
}

TEST(FileHandles, CreationDispositionsFollowWindows) {
    struct Case {
        DWORD disposition;
        bool exists;
        DWORD want_error;  // last error after the call (success or failure)
        bool opens;
        char const* contents_after;
    };
    const Case cases[] = {
        {CREATE_NEW, false, 0, true, ""},
        {CREATE_NEW, true, ERROR_FILE_EXISTS, false, "old"},
        {CREATE_ALWAYS, false, ERROR_SUCCESS, true, ""},
        {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, true, ""},
        {OPEN_ALWAYS, false, ERROR_SUCCESS, true, ""},
        {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, true, "old"},
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, false, nullptr},
        {TRUNCATE_EXISTING, true, 0, true, ""},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, false, nullptr},
    };
    for (auto const& c : cases) {
        temporary_tree tree;
        if (c.exists) tree.file("f", "old");
        SetLastError(0);
        HANDLE h = open(tree.wide("f"), GENERIC_WRITE, c.disposition, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition;
        EXPECT_EQ(GetLastError(), c.want_error) << "disposition " << c.disposition;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.contents_after)
            EXPECT_EQ(tree.contents("f"), c.contents_after) << "disposition " << c.disposition;
        else
            EXPECT_FALSE(tree.exists("f"));
    }
}

TEST(FileHandles, OpenLinksThemselvesOnlyWhenAsked) {
    temporary_tree tree;
    tree.directory("d");
    tree.symlink("d", "link");
    tree.symlink("nowhere", "dangling");
    struct stat st;
    HANDLE followed = open(tree.wide("link"), FILE_READ_ATTRIBUTES);
    ASSERT_NE(followed, INVALID_HANDLE_VALUE);
    ASSERT_EQ(::fstat(descriptor_of_handle(followed), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    CloseHandle(followed);

    HANDLE itself = open(tree.wide("dangling"), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(itself, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_EQ(::fstat(descriptor_of_handle(itself), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    CloseHandle(itself);

    EXPECT_EQ(open(tree.wide("dangling"), FILE_READ_ATTRIBUTES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileHandles, DeleteAccessRefusesNamesThatAreNoNames) {
    temporary_tree tree;
    tree.directory("d");
    HANDLE h = open(tree.wide("d"), DELETE | FILE_READ_ATTRIBUTES);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
    for (wchar_t const* name : {L"\\\\?\\C:\\", L"/", L"."}) {
        EXPECT_EQ(open(name, DELETE), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    }
}

TEST(FileAttributes, ShowTheWindowsViewOfEachKindOfFile) {
    temporary_tree tree;
    tree.file("f", "x");
    tree.file("ro", "x");
    ::chmod(tree.posix("ro").c_str(), 0444);
    tree.directory("d");
    tree.symlink("d", "dlink");
    tree.symlink("f", "flink");
    tree.fifo("p");
    struct Case {
        char const* name;
        DWORD want;
    };
    const Case cases[] = {
        {"f", FILE_ATTRIBUTE_NORMAL},
        {"ro", FILE_ATTRIBUTE_READONLY},
        {"d", FILE_ATTRIBUTE_DIRECTORY},
        {"dlink", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
        {"flink", FILE_ATTRIBUTE_REPARSE_POINT},
        {"p", FILE_ATTRIBUTE_REPARSE_POINT},
    };
    for (auto const& c : cases)
        EXPECT_EQ(GetFileAttributesW(tree.wide(c.name).c_str()), c.want) << c.name;
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(tree.wide("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileAttributes, ReadOnlyIsTheOnlyBitThatChangesAnything) {
    temporary_tree tree;
    tree.file("f", "x");
    ::chmod(tree.posix("f").c_str(), 0640);
    tree.symlink("f", "link");
    auto mode = [&] {
        struct stat st;
        ::stat(tree.posix("f").c_str(), &st);
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(SetFileAttributesW(tree.wide("f").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(mode(), 0440u);
    ASSERT_TRUE(SetFileAttributesW(tree.wide("f").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(mode(), 0440u) << "already read-only: nothing changes";
    ASSERT_TRUE(SetFileAttributesW(tree.wide("f").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(mode(), 0640u) << "the owner gets write permission back";
    EXPECT_FALSE(SetFileAttributesW(tree.wide("link").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << "a link's own mode cannot change";
    EXPECT_EQ(mode(), 0640u) << "the target is left alone";
}

TEST(ErrnoTable, GivesTheWindowsNumbersFileCallersExpect) {
    struct Case {
        int error;
        DWORD want;
    };
    const Case cases[] = {
        {ENOENT, 2},        {ENOTDIR, 3},  {EACCES, 5},         {EPERM, 5},     {EISDIR, 5},
        {EEXIST, 183},      {ENOTEMPTY, 145}, {EXDEV, 17},      {ENOSPC, 112},  {EDQUOT, 112},
        {EROFS, 19},        {ENAMETOOLONG, 206}, {ELOOP, 1921}, {EMFILE, 4},    {ENFILE, 4},
        {ENOMEM, 8},        {EBADF, 6},    {EBUSY, 170},        {ETXTBSY, 32},  {EIO, 1117},
        {EFBIG, 223},       {EMLINK, 1142}, {EOPNOTSUPP, 50},   {ENOSYS, 50},
        // Never a "not supported" or "bad parameter" number by accident.
        {EINVAL, 5},        {EHOSTDOWN, 5},
    };
    for (auto const& c : cases) {
        DWORD got = win32_error_from_errno(c.error);
        EXPECT_EQ(got, c.want) << "errno " << c.error;
        char text[256];
        EXPECT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 got, 0, text, sizeof text, nullptr),
                  0u)
            << "no message for " << got;
    }
}
