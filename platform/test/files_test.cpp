/*
 * Checks how CreateFileW and its handles behave on top of Linux descriptors: which kind of
 * descriptor an access mask yields, what each creation disposition does, how links and special
 * files appear, and which error numbers callers get. The tests look behind a handle with
 * descriptor_of_handle and judge the descriptor by fcntl or fstat. A handle may hold just an
 * O_PATH descriptor until data access is needed, and the last tests check that opening for data
 * reaches the right file after a fork or after the program has replaced descriptors.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/file_io.hpp>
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

// Inside the tests a plain open means this helper and ::open means the POSIX call. Backup
// semantics are the default so that directories can be opened. The tests that want a data
// descriptor for a file pass 0 as the flags.
HANDLE open(std::wstring const& name, DWORD access, DWORD disposition = OPEN_EXISTING,
            DWORD flags = FILE_FLAG_BACKUP_SEMANTICS) {
    return CreateFileW(name.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
}

// The access mode of a descriptor as fcntl reports it, or "path" for O_PATH.
std::string mode_of(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return "closed";
    // This test has to come before the access mode: an O_PATH descriptor has no access mode of its
    // own, and its zero bits would read as O_RDONLY.
    if (flags & O_PATH) return "path";
    switch (flags & O_ACCMODE) {
        // A directory opened for listing is read-only as well, so O_DIRECTORY tells the two apart.
        case O_RDONLY: return (flags & O_DIRECTORY) ? "list" : "read";
        case O_WRONLY: return (flags & O_APPEND) ? "append" : "write";
        default: return "read-write";
    }
}

// The first bytes of a file through a handle opened for reading it; what
// went wrong instead, as text.
std::string first_bytes(std::wstring const& name) {
    HANDLE h = open(name, GENERIC_READ, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    // Sixteen bytes hold the test contents whole; the longest, "parent's file", has 13.
    char buffer[16];
    DWORD got = 0;
    BOOL const ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    return ok ? std::string(buffer, got) : "read error " + std::to_string(GetLastError());
}

// The lowest descriptor number free now: the one the next open gets.
int next_descriptor() {
    // POSIX gives an open the lowest free number, and closing frees it again. The answer holds
    // only until something else in the process opens or closes a descriptor.
    int const fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

}  // namespace

TEST(FileHandles, LiveInTheHandleTableAndCloseWithTheirLastHandle) {
    temporary_tree tree;
    tree.file("f", "data");
    // The count is taken first and compared as a difference, so file objects left from elsewhere
    // in the process do not matter.
    std::size_t const before = win32_testing::live_objects(win32_testing::object_type::file);
    HANDLE h = open(tree.wide("f"), FILE_READ_ATTRIBUTES);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    int fd = descriptor_of_handle(h);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mode_of(fd), "path");
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::file), before + 1);
    EXPECT_EQ(WaitForSingleObjectEx(h, 0, FALSE), WAIT_OBJECT_0) << "a file is always idle";

    HANDLE copy = nullptr;
    // The copy is a second handle to the same object, so the descriptor number must stay the same
    // and must outlive the first handle.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(descriptor_of_handle(copy), fd) << "the copy still holds the file";
    EXPECT_EQ(mode_of(fd), "path");
    ASSERT_TRUE(CloseHandle(copy));
    // No descriptor is opened between the close and this check, so the number has not been taken
    // by another file and reads as closed.
    EXPECT_EQ(mode_of(fd), "closed");
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::file), before);

    SetLastError(0);
    // The variable still has the old handle value, which must now be refused instead of giving a
    // stale number.
    EXPECT_EQ(descriptor_of_handle(copy), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A live handle of another kind, so the refusal here comes from the object's type and not from
    // a closed handle.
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
    // Attribute access needs no more than a path descriptor. Reading data from a file under backup
    // semantics also stays at "path", while generic access without them yields a real data
    // descriptor. Error 2 means that the last name is missing, and error 3 that what comes before
    // it is missing or is no directory, as in "f\\x".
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
        // The last error is read as soon as the open has failed, and the text takes the place of
        // the descriptor mode, so one comparison covers both outcomes.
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
    // The POSIX calls on the descriptor show that it is open for data in both directions. Reads
    // and writes share one offset, hence the seek back to 0 before reading.
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    // Zeroed and one byte longer than the data, so the three bytes read form a terminated string.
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
    // The two ALWAYS dispositions succeed on an existing file and still report
    // ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there. CREATE_ALWAYS
    // empties it and OPEN_ALWAYS keeps "old". A null in the last column means that no file may
    // exist afterwards, so a failed open must not create one.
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
        // A new tree for each row, so that a file made by one disposition does not count as
        // existing for the next.
        temporary_tree tree;
        if (c.exists) tree.file("f", "old");
        // Success is checked through the last error too, so a value left by an earlier call must
        // not be mistaken for this one's.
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
    // The targets are relative and so are looked up in the directory that holds the link.
    tree.symlink("d", "link");
    tree.symlink("nowhere", "dangling");
    struct stat st;
    HANDLE followed = open(tree.wide("link"), FILE_READ_ATTRIBUTES);
    ASSERT_NE(followed, INVALID_HANDLE_VALUE);
    // The descriptor's own type shows what was opened: the directory here, where the link was
    // followed, and the link below.
    ASSERT_EQ(::fstat(descriptor_of_handle(followed), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    CloseHandle(followed);

    // The target does not exist, so this open can succeed only if the link itself is opened.
    HANDLE itself = open(tree.wide("dangling"), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(itself, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_EQ(::fstat(descriptor_of_handle(itself), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    CloseHandle(itself);

    // The same name without the reparse point flag is followed to a target that is missing.
    EXPECT_EQ(open(tree.wide("dangling"), FILE_READ_ATTRIBUTES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileHandles, DeleteAccessRefusesNamesThatAreNoNames) {
    temporary_tree tree;
    tree.directory("d");
    // An ordinary directory opens for deletion, so the refusals below come from the names and not
    // from the kind of file.
    HANDLE h = open(tree.wide("d"), DELETE | FILE_READ_ATTRIBUTES);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
    // A drive root, the file system root and the current directory have no last name component
    // that a delete could take away, so DELETE access is refused already at the open.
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
    // Links are described themselves and not followed, and one that leads to a directory has the
    // directory bit as well. A FIFO has no direct counterpart and appears as a reparse point.
    // FILE_ATTRIBUTE_NORMAL stands alone, for a file with no other attribute.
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
    // Failure has a value of its own, INVALID_FILE_ATTRIBUTES, because 0 could not be told from a
    // set of attributes.
    EXPECT_EQ(GetFileAttributesW(tree.wide("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileAttributes, ReadOnlyIsTheOnlyBitThatChangesAnything) {
    temporary_tree tree;
    tree.file("f", "x");
    ::chmod(tree.posix("f").c_str(), 0640);
    tree.symlink("f", "link");
    // Reads the permission bits anew at each call. The mask drops the file type, and stat follows
    // links, so this is the mode of "f" itself.
    auto mode = [&] {
        struct stat st;
        ::stat(tree.posix("f").c_str(), &st);
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(SetFileAttributesW(tree.wide("f").c_str(), FILE_ATTRIBUTE_READONLY));
    // Read-only takes away the write bits: 0640 without 0222 is 0440. The read bits stay as they
    // were.
    EXPECT_EQ(mode(), 0440u);
    ASSERT_TRUE(SetFileAttributesW(tree.wide("f").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(mode(), 0440u) << "already read-only: nothing changes";
    ASSERT_TRUE(SetFileAttributesW(tree.wide("f").c_str(), FILE_ATTRIBUTE_NORMAL));
    // Clearing read-only adds the owner's write bit: 0440 with 0200 is 0640. The group gets no
    // write permission it did not have.
    EXPECT_EQ(mode(), 0640u) << "the owner gets write permission back";
    // Refusing is the alternative to following the link, which would change a file the caller did
    // not name. The mode of "f" is checked again for that reason.
    EXPECT_FALSE(SetFileAttributesW(tree.wide("link").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << "a link's own mode cannot change";
    EXPECT_EQ(mode(), 0640u) << "the target is left alone";
}

TEST(ErrnoTable, GivesTheWindowsNumbersFileCallersExpect) {
    struct Case {
        int error;
        DWORD want;
    };
    // The right column is compared with plain numbers, so a wrong constant in the headers cannot
    // hide a wrong mapping. Some errors share one number, such as ENOSPC and EDQUOT at 112. The
    // last row holds errors expected to end at 5, access denied.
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
        // Each number must also have a message text: a length of 0 means that none was found.
        // Inserts are ignored because no arguments are passed to fill them.
        EXPECT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 got, 0, text, sizeof text, nullptr),
                  0u)
            << "no message for " << got;
    }
}

TEST(FileHandles, SurviveBeingClosedWhileAnotherThreadUsesThem) {
    temporary_tree tree;
    tree.directory("d");
    for (int i = 0; i < 50; ++i) tree.file("d/f" + std::to_string(i));
    std::atomic<bool> stop{false};
    // The handle on offer to the readers, or null between rounds. A reader may load it just before
    // it is withdrawn and use it during or after the close, which is the race under test.
    std::atomic<HANDLE> shared{nullptr};
    std::atomic<int> queries{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            // Each thread needs a buffer of its own, as the calls run at the same time. The
            // records hold 64-bit fields, hence the alignment to 8.
            alignas(8) static thread_local unsigned char buffer[4096];
            while (!stop.load()) {
                HANDLE h = shared.load();
                if (!h) continue;
                // Either the handle is still open and answers, or it is gone.
                if (GetFileInformationByHandleEx(h, FileIdExtdDirectoryRestartInfo, buffer, sizeof buffer) ||
                    GetLastError() == ERROR_INVALID_HANDLE)
                    queries.fetch_add(1);
                else
                    ADD_FAILURE() << "error " << GetLastError();
            }
        });
    // Each round opens, publishes, yields to the readers, withdraws and closes. If a handle value
    // is used again in a later round, it leads to the same directory, so a late reader still gets
    // a valid answer.
    for (int i = 0; i < 2000; ++i) {
        HANDLE h = open(tree.wide("d"), FILE_LIST_DIRECTORY);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        shared.store(h);
        std::this_thread::yield();
        shared.store(nullptr);
        ASSERT_TRUE(CloseHandle(h));
    }
    stop.store(true);
    for (auto& r : readers) r.join();
    // Shows that the readers did query handles, as the test would otherwise pass without any race.
    EXPECT_GT(queries.load(), 0);
}

// A forked child has a descriptor table of its own: reopening for data what it
// opened must reach its file, not the parent's descriptor of the same number.
TEST(FileHandles, OpenForDataInAForkedChildReachesTheChildsFile) {
    temporary_tree tree;
    tree.file("mine", "child's file");
    tree.file("other", "parent's file");
    // The open in the parent comes before the fork on purpose: whatever the layer sets up at its
    // first data open is then inherited by the child.
    ASSERT_EQ(first_bytes(tree.wide("other")), "parent's file");  // the parent has opened for data
    int const parents = ::open(tree.posix("other").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(parents, 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's next open takes the number that the parent's "other" has.
        ::close(parents);
        // The outcome goes back as the exit status: 0 for the right file, 1 for the parent's and 2
        // for anything else. The child leaves by _exit, so it runs neither the rest of the test
        // program nor the destructors of the objects it copied from the parent.
        std::string const got = first_bytes(tree.wide("mine"));
        ::_exit(got == "child's file" ? 0 : got == "parent's file" ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(parents);
    // The exit status has a meaning only if the child ended by itself; a signal must not be read
    // as a result.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child read the parent's file; 2: its open failed";
}

// The layer keeps a descriptor of its own for reopening files. A program that
// closes it and puts another directory at its number must not make an open
// for data reach a name in that directory.
TEST(FileHandles, OpenForDataSurvivesTheProgramReplacingTheLayersDescriptor) {
    temporary_tree tree;
    tree.file("f", "right");
    tree.directory("d");
    // A data open before the search, so that a descriptor the layer opens on first need already
    // exists when the list is made.
    ASSERT_EQ(first_bytes(tree.wide("f")), "right");
    // Every descriptor that names this process's descriptor directory (a
    // listing's own descriptor aside): the layer's.
    std::vector<int> layers;
    // The link text holds the process number and not "self", so the path to compare with is built
    // from getpid.
    std::string const own = "/proc/" + std::to_string(::getpid()) + "/fd";
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(listing)) {
            int const fd = std::atoi(entry->d_name);
            // Skips "." and "..", and the descriptor of this listing, which names the same
            // directory but goes away with closedir.
            if (entry->d_name[0] == '.' || fd == ::dirfd(listing)) continue;
            char target[64];
            // readlinkat adds no terminator, so the string is built from the returned length. A
            // longer target is cut off at 63 bytes, and most descriptors lead elsewhere anyway;
            // both just fail to match.
            ssize_t const n = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == own) layers.push_back(fd);
        }
        ::closedir(listing);
    }
    if (layers.empty()) GTEST_SKIP() << "the layer keeps no descriptor directory open";
    int const directory = ::open(tree.posix("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // dup3 closes what was at the number and puts "d" there in one step. The layer is not told, so
    // it still has a number that now means another directory. Close-on-exec has to be given again,
    // as a duplicate does not inherit it.
    for (int fd : layers) ASSERT_EQ(::dup3(directory, fd, O_CLOEXEC), fd);
    ::close(directory);
    // A file in that directory under the name the next open's descriptor gets.
    tree.file("d/" + std::to_string(next_descriptor()), "wrong");
    // A lookup by descriptor number in the replaced directory would find the planted file and read
    // "wrong". The layer has to notice that its descriptor no longer names the descriptor
    // directory.
    EXPECT_EQ(first_bytes(tree.wide("f")), "right");
    // The second way to lose the descriptor: the number is now closed instead of leading
    // elsewhere, and the open must work all the same.
    for (int fd : layers) ::close(fd);
    EXPECT_EQ(first_bytes(tree.wide("f")), "right");
}
