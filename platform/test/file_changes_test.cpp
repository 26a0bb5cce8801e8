/*
 * Changes files and directories in a temporary tree through Win32-style calls, then checks the
 * last error and what is left on disk. Handles come from CreateFileW. Several tests rename or
 * unlink the file by POSIX calls while its handle is open, because the rule under test is that a
 * handle follows the file and not the name. The last error has to be read straight after the
 * failing call, before another call can replace it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>

#include "support/temporary_tree.hpp"

using namespace quelm::win32;
using quelm::win32::test_support::temporary_tree;

namespace {

// Share mode 7 is FILE_SHARE_READ, FILE_SHARE_WRITE and FILE_SHARE_DELETE together. Backup
// semantics let a directory be opened too, and the reparse point flag opens a link itself, so a
// later delete would take the link and not its target. The caller closes the handle.
HANDLE open_for_delete(std::wstring const& name) {
    return CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// POSIX semantics ask for the name to go at the call itself instead of when the last handle
// closes. On FALSE the reason is in the last error, which the callers check next.
BOOL dispose(HANDLE h) {
    FILE_DISPOSITION_INFO_EX info{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    return SetFileInformationByHandle(h, FileDispositionInfoEx, &info, sizeof info);
}

}  // namespace

TEST(DeleteByHandle, TakesTheNameOnlyWhileItLeadsToTheFileHeld) {
    temporary_tree tree;
    tree.file("f", "first");
    HANDLE h = open_for_delete(tree.wide("f"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Someone swaps the name for another file between the open and the delete.
    ASSERT_EQ(std::rename(tree.posix("f").c_str(), tree.posix("moved").c_str()), 0);
    // The handle still holds "first", now named "moved", while "f" leads to a new file. Deleting
    // by the remembered name would destroy "second", so the call must fail and leave it.
    tree.file("f", "second");
    EXPECT_FALSE(dispose(h));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(tree.contents("f"), "second");
    CloseHandle(h);

    tree.directory("d");
    tree.file("d/x");
    // The directory still holds "x", so the delete must be refused as RemoveDirectoryW would
    // refuse it.
    h = open_for_delete(tree.wide("d"));
    EXPECT_FALSE(dispose(h));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    CloseHandle(h);

    // This handle holds the right file under its present name, so missing DELETE access is the one
    // reason left for a refusal.
    h = CreateFileW(tree.wide("moved").c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(dispose(h)) << "a handle without DELETE access";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    h = open_for_delete(tree.wide("moved"));
    // A disposition of 0 asks for no deletion: the call succeeds and the file stays.
    FILE_DISPOSITION_INFO keep{0};
    EXPECT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &keep, sizeof keep));
    EXPECT_TRUE(tree.exists("moved"));
    // The name must be gone while the handle is still open, so the existence check comes before
    // CloseHandle.
    FILE_DISPOSITION_INFO go{1};
    EXPECT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &go, sizeof go));
    EXPECT_FALSE(tree.exists("moved"));
    CloseHandle(h);
}

TEST(RemoveDirectory, TakesEmptyDirectoriesAndDirectoryLinksOnly) {
    temporary_tree tree;
    tree.directory("d");
    tree.file("d/f");
    // Removing "link" must take the link alone. The check of "d/f" after the loop shows that the
    // directory behind it was not emptied.
    tree.symlink(tree.posix("d"), "link");
    struct Case {
        char const* name;
        BOOL removed;
        DWORD error;
    };
    // The rows run in order on one tree. "d" is refused because it holds "f", and "d\\f" because
    // it is a file. The error in the "link" row is not compared, since the call succeeds there.
    for (Case c : {Case{"d", FALSE, ERROR_DIR_NOT_EMPTY}, Case{"d\\f", FALSE, ERROR_DIRECTORY},
                   Case{"link", TRUE, 0}, Case{"missing", FALSE, ERROR_FILE_NOT_FOUND}}) {
        SetLastError(0);
        EXPECT_EQ(RemoveDirectoryW(tree.wide(c.name).c_str()), c.removed) << c.name;
        if (!c.removed) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    }
    EXPECT_TRUE(tree.exists("d/f"));
    // The opposite mismatch: deleting a directory as if it were a file is refused with access
    // denied.
    EXPECT_FALSE(DeleteFileW(tree.wide("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FinalPathName, FollowsTheFileAndUsesTheSizeRule) {
    temporary_tree tree;
    tree.file("f");
    HANDLE h = CreateFileW(tree.wide("f").c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    std::wstring const want = L"\\\\?\\" + tree.wide("renamed");
    ASSERT_EQ(std::rename(tree.posix("f").c_str(), tree.posix("renamed").c_str()), 0);
    // Four characters cannot hold the path. The return value is then the size needed with the
    // terminator, want.size() + 1; when the path fits, it is the length without the terminator.
    wchar_t small[4];
    EXPECT_EQ(GetFinalPathNameByHandleW(h, small, 4, 0), want.size() + 1);
    wchar_t buffer[4096];
    ASSERT_EQ(GetFinalPathNameByHandleW(h, buffer, 4096, 0), want.size());
    EXPECT_EQ(std::wstring(buffer), want);
    ::unlink(tree.posix("renamed").c_str());
    // The handle is still open, but the file has no name left to report, so the result is 0 with
    // an error.
    EXPECT_EQ(GetFinalPathNameByHandleW(h, buffer, 4096, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    CloseHandle(h);
}

TEST(CopyFileEx, CallsTheProgressRoutineForAnEmptyFileAndCanBeStopped) {
    temporary_tree tree;
    tree.file("empty");
    tree.file("data", std::string(100000, 'x'));
    struct calls {
        int n = 0;
        long long last = -1;
        DWORD answer = PROGRESS_CONTINUE;
    };
    // The lambda captures nothing, so it converts to the plain function pointer that CopyFileExW
    // takes. Its state travels through the data pointer instead.
    auto routine = [](LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER size, LARGE_INTEGER done, DWORD, DWORD, HANDLE,
                      HANDLE, LPVOID data) -> DWORD {
        auto* c = static_cast<calls*>(data);
        ++c->n;
        // The field starts at -1 and changes only when the bytes done equal the total. For an
        // empty file that is 0 of 0, so a final 0 proves that the routine was called.
        if (done.QuadPart == size.QuadPart) c->last = done.QuadPart;
        return c->answer;
    };
    calls c;
    EXPECT_TRUE(CopyFileExW(tree.wide("empty").c_str(), tree.wide("e2").c_str(), routine, &c, nullptr, 0));
    EXPECT_EQ(c.last, 0);
    calls stop;
    // Cancelling makes the copy fail and removes the target, so a caller finds no half-written
    // "d2".
    stop.answer = PROGRESS_CANCEL;
    EXPECT_FALSE(CopyFileExW(tree.wide("data").c_str(), tree.wide("d2").c_str(), routine, &stop, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(tree.exists("d2")) << "the partial copy goes";
    // "e2" exists since the first copy, so COPY_FILE_FAIL_IF_EXISTS must refuse it.
    EXPECT_FALSE(CopyFileExW(tree.wide("data").c_str(), tree.wide("e2").c_str(), nullptr, nullptr, nullptr,
                             COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(RelativeChanges, MakeDirectoriesFromATemplateAndCopyBetweenOpenFiles) {
    temporary_tree tree;
    // The template gets mode 0750, which differs from the 0755 that a plain mkdir gives under the
    // common umask 022. The new directory's mode therefore shows that the template was used.
    tree.directory("model");
    ::chmod(tree.posix("model").c_str(), 0750);
    tree.directory("d");
    tree.file("src", "contents");
    HANDLE dir = CreateFileW(tree.wide("d").c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    HANDLE model = CreateFileW(tree.wide("model").c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    HANDLE made = create_directory_at(dir, L"sub", model);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    struct stat st;
    ASSERT_EQ(::stat(tree.posix("d/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // The handle holds the directory made, whatever takes its name later.
    ASSERT_EQ(std::rename(tree.posix("d/sub").c_str(), tree.posix("d/moved").c_str()), 0);
    // The name is resolved against the open directory, so "inner" lands in "d/moved" although the
    // handle was made as "d/sub". Without a template the third argument is null.
    HANDLE inner = create_directory_at(made, L"inner", nullptr);
    EXPECT_NE(inner, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(tree.exists("d/moved/inner"));
    CloseHandle(inner);
    CloseHandle(made);
    struct Case {
        HANDLE directory;
        wchar_t const* name;
        DWORD error;
    };
    // A name must be one plain component: the parent entry, a name with a separator and an empty
    // name are refused as invalid. "moved" is well formed but taken, so it gets a different error.
    Case const refused[] = {
        {dir, L"moved", ERROR_ALREADY_EXISTS},
        {dir, L"..", ERROR_INVALID_NAME},
        {dir, L"a\\b", ERROR_INVALID_NAME},
        {model, L"", ERROR_INVALID_NAME},
    };
    for (Case c : refused) {
        EXPECT_EQ(create_directory_at(c.directory, c.name, nullptr), INVALID_HANDLE_VALUE) << c.error;
        EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(model);
    CloseHandle(dir);

    // Data between open files: the target emptied first, the write time kept,
    // the source itself refused before a byte is written.
    tree.file("dst", "much longer old contents");
    // The first entry is the access time, left as it is by UTIME_OMIT. The second sets a write
    // time far from the present, so finding it on the copy cannot be chance.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, tree.posix("src").c_str(), times, 0);
    HANDLE in = CreateFileW(tree.wide("src").c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(tree.wide("dst").c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    // A second handle to the source file, opened for writing. Emptying the target first would
    // destroy the source here, so the copy must compare the files and not the handles.
    HANDLE same = CreateFileW(tree.wide("src").c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE query = CreateFileW(tree.wide("dst").c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(copy_file_data(in, out, nullptr, nullptr, nullptr));
    // The old contents had 24 bytes and the new have 8. Without emptying the target, 16 old bytes
    // would follow the copy.
    EXPECT_EQ(tree.contents("dst"), "contents");
    ASSERT_EQ(::stat(tree.posix("dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_FALSE(copy_file_data(in, same, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(tree.contents("src"), "contents");
    EXPECT_FALSE(copy_file_data(in, query, nullptr, nullptr, nullptr)) << "not open for writing";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    for (HANDLE h : {in, out, same, query}) CloseHandle(h);
}
