/*
 * Checks reading, writing, file pointers, runtime descriptors and file mappings through
 * Win32-style handles on real files. Access is fixed when a handle is opened, and mappings and
 * views inherit limits from it. A view in turn limits the file: while it lives, the file may not
 * be cut shorter than the view's end, by whatever handle or name the cut comes. Most tests carry
 * state from one step to the next, such as the file pointer or the file's length, so the order of
 * the steps matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/file_io.hpp>
#include <quelm/win32/file_mapping.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>

#include "support/temporary_tree.hpp"

using namespace quelm::win32;
using test_support::temporary_tree;

namespace {

// Share mode 0 is passed, yet the tests hold several handles to one file at once, so they depend
// on the layer letting such opens succeed. The caller closes the handle.
HANDLE open_file(temporary_tree const& t, char const* name, DWORD access, DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(t.posix(name).c_str(), access, 0, nullptr, disposition, 0, nullptr);
}

TEST(FileIo, ReadAndWriteNeedTheAccessTheHandleWasOpenedWith) {
    temporary_tree t;
    t.file("f", "abc");
    HANDLE const reader = open_file(t, "f", GENERIC_READ);
    HANDLE const writer = open_file(t, "f", GENERIC_WRITE);
    HANDLE const query = open_file(t, "f", FILE_READ_ATTRIBUTES);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buffer[8];
    DWORD n = 99;
    // The last error of a call, or 0 when it succeeded.
    auto error_of = [](BOOL result) { return result ? DWORD{0} : GetLastError(); };
    struct Case {
        char const* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    // The rows run in order and share the two files' pointers. The reader takes "abc" before the
    // writer puts "xy" over the first two bytes. The refused rows must change nothing, so the file
    // ends as "xyc".
    Case const cases[] = {
        {"read a reader", [&] { return ReadFile(reader, buffer, sizeof buffer, &n, nullptr); }, 0},
        {"read a writer", [&] { return ReadFile(writer, buffer, sizeof buffer, &n, nullptr); }, ERROR_ACCESS_DENIED},
        {"read a query handle", [&] { return ReadFile(query, buffer, sizeof buffer, &n, nullptr); },
         ERROR_ACCESS_DENIED},
        {"write a reader", [&] { return WriteFile(reader, "x", 1, &n, nullptr); }, ERROR_ACCESS_DENIED},
        {"write a writer", [&] { return WriteFile(writer, "xy", 2, &n, nullptr); }, 0},
        {"read a handle that is no file", [&] { return ReadFile(nullptr, buffer, 1, &n, nullptr); },
         ERROR_INVALID_HANDLE},
    };
    for (auto const& c : cases) EXPECT_EQ(error_of(c.call()), c.error) << c.what;
    EXPECT_EQ(t.contents("f"), "xyc");
    // At the end: success with nothing read.
    SetFilePointer(reader, 0, nullptr, FILE_END);
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
    // TRUE with a count of 0 is how a caller tells the end of the file from an error.
    EXPECT_EQ(n, 0u);
    for (HANDLE h : {reader, writer, query}) CloseHandle(h);
}

// One file pointer runs through the whole test, and each step starts where the last successful
// move left it.
TEST(FileIo, FilePointerRules) {
    temporary_tree t;
    t.file("f", "0123456789");
    HANDLE const h = open_file(t, "f", GENERIC_READ | GENERIC_WRITE);
    // With the high half the distance is 64-bit: -3 is high -1 and low -3.
    LONG high = -1;
    // From the end at 10, a distance of -3 gives 7. The high half of the new position comes back
    // through the same variable, which turns from -1 to 0.
    EXPECT_EQ(SetFilePointer(h, -3, &high, FILE_END), 7u);
    EXPECT_EQ(high, 0);
    SetLastError(0);
    // From 7 a move by -20 would reach -13, before the start of the file.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u) << "a failed move leaves the pointer";
    // Without the high half, a position past 4 GiB cannot be shown.
    high = 1;
    // High 1 and low 5 make 4294967296 + 5 = 4294967301. The low half is returned and the high
    // half goes to the variable. The file has 10 bytes, but a pointer past the end is allowed.
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    // The result would be 4294967302, which does not fit in 32 bits. With no place for the high
    // half the move is refused instead of returning a truncated position.
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A position whose low half is all ones is a success with last error 0.
    high = 0;
    // The return value alone cannot tell this success from a failure, as position 4294967295
    // equals INVALID_SET_FILE_POINTER. An old error is planted first, so reading ERROR_SUCCESS
    // proves that the call cleared it.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    LARGE_INTEGER to, at;
    to.QuadPart = 4;
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 4);
    // The file ends where the pointer stands, so 10 bytes become 4.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(t.contents("f"), "0123");
    // The 7 must be overwritten with 0 even though the size fits in the low half.
    DWORD size_high = 7;
    EXPECT_EQ(GetFileSize(h, &size_high), 4u);
    EXPECT_EQ(size_high, 0u);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 4);
    CloseHandle(h);
}

TEST(FileIo, RuntimeDescriptorsMapToOneHandleEach) {
    temporary_tree t;
    t.file("f", "abc");
    int const fd = ::open(t.posix("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto const h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Asking twice must not make a second handle, or the one CloseHandle below would leave the
    // other open.
    EXPECT_EQ(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), h) << "the same handle again";
    ::close(fd);
    char buffer[4];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr)) << "the handle holds its own descriptor";
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr)) << "read-only descriptor";
    CloseHandle(h);
    errno = 0;
    // The descriptor is closed and its handle too, so the number must not lead back to the old
    // handle.
    EXPECT_EQ(_get_osfhandle(fd), reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(errno, EBADF);
}

TEST(FileMapping, ViewsStayInsideTheFileAndTheRules) {
    temporary_tree t;
    // View offsets must be multiples of 65536. The file is 10 bytes longer, so one aligned offset
    // leaves a short tail to test with.
    DWORD const g = 65536;
    t.file("empty");
    t.file("f", std::string(g + 10, 'm'));
    HANDLE const empty = open_file(t, "empty", GENERIC_READ);
    SetLastError(0);
    // Sizes of 0 mean the file's own size, and an empty file leaves nothing to map. A failed
    // mapping returns null, not INVALID_HANDLE_VALUE.
    EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    HANDLE const reader = open_file(t, "f", GENERIC_READ);
    EXPECT_EQ(CreateFileMappingA(reader, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr)
        << "read-write mapping of a read-only handle";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE const mapping = CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    CloseHandle(reader);  // the mapping keeps the file
    struct Case {
        char const* what;
        DWORD access, offset;
        SIZE_T bytes;
        DWORD error;  // 0: maps
    };
    // The file has 65546 bytes, and a length of 0 means up to its end. From 65536, 10 bytes end
    // exactly there and 11 go one too far. Offset 131072 lies beyond the file, and 4096 is no
    // multiple of 65536. A private copy needs only read access to the mapping, so it works where a
    // writable view does not.
    Case const cases[] = {
        {"whole file", FILE_MAP_READ, 0, 0, 0},
        {"tail from an aligned offset", FILE_MAP_READ, g, 0, 0},
        {"exactly to the end", FILE_MAP_READ, g, 10, 0},
        {"past the end", FILE_MAP_READ, g, 11, ERROR_ACCESS_DENIED},
        {"offset at the end", FILE_MAP_READ, 2 * g, 0, ERROR_ACCESS_DENIED},
        {"unaligned offset", FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {"write on a read-only mapping", FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"private copy", FILE_MAP_COPY, 0, 0, 0},
    };
    for (auto const& c : cases) {
        SetLastError(0);
        void* view = MapViewOfFileEx(mapping, c.access, 0, c.offset, c.bytes, nullptr);
        EXPECT_EQ(view != nullptr, c.error == 0) << c.what;
        if (view) {
            // Reading a byte touches the page, so this shows that the view is backed by the file
            // and not just that an address came back.
            EXPECT_EQ(static_cast<char*>(view)[0], 'm') << c.what;
            EXPECT_TRUE(UnmapViewOfFile(view));
        } else {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
    }
    // The address of a local variable is valid memory but not the start of a view.
    EXPECT_FALSE(UnmapViewOfFile(&g));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_FALSE(ReadFile(mapping, nullptr, 0, nullptr, nullptr)) << "a mapping is no file to read";
    CloseHandle(mapping);
    CloseHandle(empty);
}

TEST(FileMapping, SharedViewsWriteThroughAndFlush) {
    temporary_tree t;
    t.file("f", "before");
    HANDLE const file = open_file(t, "f", GENERIC_READ | GENERIC_WRITE);
    HANDLE const mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    auto* view = static_cast<char*>(MapViewOfFileEx(mapping, FILE_MAP_WRITE, 0, 0, 0, nullptr));
    ASSERT_NE(view, nullptr);
    view[0] = 'B';
    // The range starts inside the view and need not lie on a page boundary: bytes 1 and 2 of 6.
    EXPECT_TRUE(FlushViewOfFile(view + 1, 2));
    EXPECT_FALSE(FlushViewOfFile(view + 2, 100)) << "past the view";
    // The change is visible in the file while the view is still mapped, as the view is shared and
    // not private.
    EXPECT_EQ(t.contents("f"), "Before");
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(mapping);
    CloseHandle(file);
}

// Asks the file system by name, apart from the layer's handles. A failed stat gives -1, which no
// real size can equal.
std::int64_t size_of(temporary_tree const& t, char const* name) {
    struct stat st;
    return ::stat(t.posix(name).c_str(), &st) == 0 ? st.st_size : -1;
}

// A file never ends before a live view of it that this process mapped: the
// layer's own truncations and shrinks are refused with ERROR_USER_MAPPED_FILE
// (touching the view's lost pages would end the process), by any name or
// handle of the file, until the view is gone.
TEST(FileMapping, ALiveViewKeepsItsFileFromEndingBeforeIt) {
    temporary_tree t;
    DWORD const g = 65536;
    std::int64_t const whole = 3 * g;
    t.file("f", std::string(whole, 'v'));
    t.file("source", "copied over");
    // A second name for the same file, so a refusal cannot rest on comparing names.
    ASSERT_EQ(::link(t.posix("f").c_str(), t.posix("hard").c_str()), 0);
    HANDLE const writer = open_file(t, "f", GENERIC_READ | GENERIC_WRITE);
    HANDLE const mapping = CreateFileMappingA(writer, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // The view covers [g, 3g); a private one [0, g).
    auto* view = static_cast<char*>(MapViewOfFileEx(mapping, FILE_MAP_READ, 0, g, 0, nullptr));
    // The private view holds the file too, although its writes would not reach it: its untouched
    // pages still come from the file.
    auto* copy = static_cast<char*>(MapViewOfFileEx(mapping, FILE_MAP_COPY, 0, 0, g, nullptr));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(copy, nullptr);
    int const runtime = ::open(t.posix("f").c_str(), O_RDWR | O_CLOEXEC);
    HANDLE const adopted = reinterpret_cast<HANDLE>(_get_osfhandle(runtime));

    // The pointer is set anew at each call, so a cut that was refused earlier does not affect the
    // next one. If the move fails, SetEndOfFile is not tried.
    auto end_at = [](HANDLE h, std::int64_t size) {
        LARGE_INTEGER at;
        at.QuadPart = size;
        return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    };
    // On failure nothing is called after the open, so the last error is still the open's own when
    // the loop reads it.
    auto reopen = [&](char const* name, DWORD disposition) {
        HANDLE h = open_file(t, name, GENERIC_WRITE, disposition);
        bool const opened = h != INVALID_HANDLE_VALUE;
        if (opened) CloseHandle(h);
        return opened;
    };
    struct Case {
        char const* what;
        std::function<bool()> run;
    };
    // The shared view ends at 3 * 65536 = 196608, so a cut by a single byte already counts. The
    // opens that truncate would leave 0 bytes, and the copy would leave the 11 bytes of "source".
    Case const refused[] = {
        {"SetEndOfFile below the view's end", [&] { return end_at(writer, whole - 1); }},
        {"SetEndOfFile to zero", [&] { return end_at(writer, 0); }},
        {"SetEndOfFile through the runtime's handle", [&] { return end_at(adopted, g); }},
        {"TRUNCATE_EXISTING", [&] { return reopen("f", TRUNCATE_EXISTING); }},
        {"CREATE_ALWAYS", [&] { return reopen("f", CREATE_ALWAYS); }},
        {"CREATE_ALWAYS by another link", [&] { return reopen("hard", CREATE_ALWAYS); }},
        {"CopyFileExW over it",
         [&] { return CopyFileExW(t.wide("source").c_str(), t.wide("f").c_str(), nullptr, nullptr, nullptr, 0) != 0; }},
    };
    for (auto const& c : refused) {
        SetLastError(0);
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE) << c.what;
        // This stops the test at once if the file became shorter, because the reads through the
        // views below would then end the process.
        ASSERT_EQ(size_of(t, "f"), whole) << c.what;
    }
    // The view starts at offset g, so its index 2 * g - 1 is the last byte of the file.
    EXPECT_EQ(view[2 * g - 1], 'v');
    EXPECT_EQ(copy[0], 'v');
    // Growing, and ending exactly at the view's end, are allowed.
    EXPECT_TRUE(end_at(writer, whole + 10));
    EXPECT_TRUE(end_at(writer, whole));
    EXPECT_TRUE(UnmapViewOfFile(view));
    // Now only the private view of [0, g) holds the file.
    EXPECT_TRUE(end_at(writer, g));
    SetLastError(0);
    // One byte less than the private view covers. The cut to exactly g before it was allowed,
    // since the shared view was gone.
    EXPECT_FALSE(end_at(writer, g - 1));
    EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    EXPECT_EQ(copy[g - 1], 'v');
    EXPECT_TRUE(UnmapViewOfFile(copy));
    EXPECT_TRUE(reopen("hard", TRUNCATE_EXISTING)) << "no view is left";
    // The file was emptied through the name "hard" and is measured through "f".
    EXPECT_EQ(size_of(t, "f"), 0);
    // The adopted handle and the runtime's descriptor are closed separately, as each holds the
    // file on its own.
    CloseHandle(adopted);
    ::close(runtime);
    CloseHandle(mapping);
    CloseHandle(writer);
}

// A view made while another thread cuts and regrows the file: each view that
// is made covers bytes the file still has when they are touched.
TEST(FileMapping, ViewsAndTruncationsRacingNeverLeaveAViewPastTheEnd) {
    temporary_tree t;
    DWORD const g = 65536;
    t.file("f", std::string(2 * g, 'r'));
    HANDLE const writer = open_file(t, "f", GENERIC_READ | GENERIC_WRITE);
    // A handle apart from the writer's, so that this thread has a file pointer of its own to move.
    HANDLE const cutter = open_file(t, "f", GENERIC_READ | GENERIC_WRITE);
    HANDLE const mapping = CreateFileMappingA(writer, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    std::atomic<bool> stop{false};
    // Nothing between here and the join may return early, as an ASSERT_ would: destroying a
    // std::thread that is still joinable ends the program.
    std::thread cuts([&] {
        LARGE_INTEGER at;
        while (!stop.load()) {
            at.QuadPart = g;
            // The result is ignored, because a cut to g is rightly refused while the other thread
            // has a view of the second half.
            if (SetFilePointerEx(cutter, at, nullptr, FILE_BEGIN)) SetEndOfFile(cutter);
            at.QuadPart = 2 * g;
            if (SetFilePointerEx(cutter, at, nullptr, FILE_BEGIN)) SetEndOfFile(cutter);
        }
    });
    int made = 0;
    for (int i = 0; i < 3000; ++i) {
        // The second half: present only while the file is long.
        auto* view = static_cast<char volatile*>(MapViewOfFileEx(mapping, FILE_MAP_READ, 0, g, 0, nullptr));
        // A null view is expected whenever the file is short at that moment, as nothing lies at
        // offset g then.
        if (!view) continue;
        ++made;
        char const last = view[g - 1];  // past the end of the file, this would end the process
        // The byte is 'r' until the first cut. After a cut to g and a regrowth to 2 * g the second
        // half holds zeros.
        EXPECT_TRUE(last == 'r' || last == 0) << "regrown bytes read as zero";
        UnmapViewOfFile(const_cast<char*>(view));
    }
    stop = true;
    cuts.join();
    // Guards against a run in which no view was made and the loop therefore checked nothing.
    EXPECT_GT(made, 0);
    CloseHandle(mapping);
    CloseHandle(cutter);
    CloseHandle(writer);
}

}  // namespace
