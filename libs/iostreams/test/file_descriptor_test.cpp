/*
 * Runs the file device against real files and pipes: open modes, reads, writes, seeks, failure
 * texts and the closing of adopted handles. Most checks reduce an outcome to a string or a number,
 * with failure_of turning a callable into "ok" or the text of its failure, so that tables of cases
 * can be compared directly. Setup goes around the device, through temporary_directory, POSIX calls
 * or raw win32 handles, and results are read back the same way, so a fault in the device cannot
 * hide itself. Tests that inject a system failure keep it inside a block of its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <quelm/exception/exception.hpp>
#include <quelm/iostreams/file_descriptor.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_io.hpp>
#include <quelm/win32/testing.hpp>

#include "temporary_directory.hpp"

namespace io = quelm::iostreams;
namespace win32 = quelm::win32;
using io::test::failure_of;
using io::test::temporary_directory;
using std::ios_base;

namespace {

// What one open does to a file: "content=<bytes after writing "W"> read=<what
// a read gives>" or the failure's text.
std::string open_outcome(temporary_directory& dir, ios_base::openmode mode, bool exists) {
    // The same name serves all the cases, so the file left by the previous case is removed before
    // the wanted starting state is set up.
    std::string const path = dir.file("f");
    ::unlink(path.c_str());
    if (exists) temporary_directory::write(path, "old");
    io::file_descriptor fd;
    std::string const failure = failure_of([&] { fd.open(path, mode); });
    if (failure != "ok") return failure;
    char buffer[16];
    // Stays "denied" when the read throws. The read comes before the write on purpose: it sees the
    // starting content, and it moves the position. With in|out on "old" it takes 3 bytes, so the
    // "W" lands behind them and the file becomes "oldW".
    std::string read = "denied";
    try {
        std::streamsize const n = fd.read(buffer, sizeof buffer);
        // A negative count is the end of the file, which in|out|trunc meets at once because the
        // file has just been emptied.
        read = n < 0 ? "eof" : std::string(buffer, static_cast<std::size_t>(n));
    } catch (ios_base::failure const&) {
    }
    std::string wrote = "W";
    try {
        fd.write("W", 1);
    } catch (ios_base::failure const&) {
        wrote = "";
    }
    fd.close();
    // The content is taken from the file by name after the close, not through the device. A
    // refused write shows both as unchanged content and as the suffix.
    return "content=" + temporary_directory::read(path) + " read=" + read + (wrote.empty() ? " write denied" : "");
}

TEST(FileDescriptor, OpenModeTable) {
    temporary_directory dir;
    auto const in = ios_base::in, out = ios_base::out, app = ios_base::app, trunc = ios_base::trunc,
               bin = ios_base::binary, ate = ios_base::ate;
    struct Case {
        char const* what;
        ios_base::openmode mode;
        bool exists;
        std::string want;
    };
    // Plain out empties an existing file just as out|trunc does, while in|out keeps it and needs
    // it to exist. The ate flag is accepted, but the read still gives "old", so the position
    // starts at the beginning. Combinations outside the table of valid modes fail before the file
    // is touched by a read or write, and give the bare text "bad open mode".
    const Case cases[] = {
        {"in", in, true, "content=old read=old write denied"},
        {"in, missing", in, false, "failed opening file"},
        {"in|binary|ate", in | bin | ate, true, "content=old read=old write denied"},
        {"out truncates", out, true, "content=W read=denied"},
        {"out creates", out, false, "content=W read=denied"},
        {"out|trunc", out | trunc, true, "content=W read=denied"},
        {"in|out keeps", in | out, true, "content=oldW read=old"},
        {"in|out, missing", in | out, false, "failed opening file"},
        {"in|out|trunc", in | out | trunc, true, "content=W read=eof"},
        {"app appends", app, true, "content=oldW read=denied"},
        {"app creates", app, false, "content=W read=denied"},
        {"out|app", out | app, true, "content=oldW read=denied"},
        {"in|app", in | app, true, "content=oldW read=old"},
        {"binary alone", bin, true, "bad open mode"},
        {"app|trunc", app | trunc, true, "bad open mode"},
        {"in|trunc", in | trunc, true, "bad open mode"},
        {"nothing", ios_base::openmode(0), true, "bad open mode"},
    };
    for (auto const& c : cases) EXPECT_EQ(open_outcome(dir, c.mode, c.exists), c.want) << c.what;
}

TEST(FileDescriptor, SourceAndSinkRefuseTheOtherDirection) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, "abc");
    struct Case {
        char const* what;
        // A callable rather than a device, because the constructor itself is what may throw and it
        // has to run inside failure_of.
        std::function<void()> open;
        std::string want;
    };
    // The binary cases show that a source or sink supplies its own direction when the mode names
    // none. A mode that names the other direction is refused, and so is trunc on a source.
    const Case cases[] = {
        {"source out", [&] { io::file_descriptor_source(path, ios_base::out); }, "invalid mode"},
        {"source trunc", [&] { io::file_descriptor_source(path, ios_base::trunc); }, "invalid mode"},
        {"source binary", [&] { io::file_descriptor_source(path, ios_base::binary); }, "ok"},
        {"sink in", [&] { io::file_descriptor_sink(path, ios_base::in); }, "invalid mode"},
        {"sink app", [&] { io::file_descriptor_sink(path, ios_base::app); }, "ok"},
        {"sink binary", [&] { io::file_descriptor_sink(path, ios_base::binary); }, "ok"},
    };
    for (auto const& c : cases) EXPECT_EQ(failure_of(c.open), c.want) << c.what;
    // A source given binary alone reads; a sink given app appends.
    temporary_directory::write(path, "abc");
    // The content was written afresh just above because the sink cases had opened the same file
    // for writing.
    io::file_descriptor_source source(path, ios_base::binary);
    char buffer[8];
    EXPECT_EQ(source.read(buffer, sizeof buffer), 3);
    // The temporary sink is destroyed at the end of this statement, before the file is read back.
    io::file_descriptor_sink(path, ios_base::app).write("de", 2);
    EXPECT_EQ(temporary_directory::read(path), "abcde");
}

TEST(FileDescriptor, FailureTextEndsWithTheSystemsMessage) {
    temporary_directory dir;
    try {
        io::file_descriptor_source(dir.file("missing"), ios_base::in);
        FAIL() << "no throw";
    } catch (ios_base::failure const& e) {
        std::string const what = e.what();
        // The system's message follows the operation's text and a colon, and keeps the carriage
        // return and line feed that Windows messages end with.
        std::string const want = "failed opening file: The system cannot find the file specified.\r\n";
        // Compared as a prefix, because ios_base::failure appends the text of its own error code
        // to what().
        EXPECT_EQ(what.substr(0, want.size()), want);
    }
    // An error the system has no message for leaves the operation's text alone.
    io::file_descriptor fd(dir.file("f"), ios_base::out);
    {
        // Makes WriteFile fail with this code for as long as the object lives.
        win32::testing::scoped_failure fail("WriteFile", 0x7777);
        try {
            fd.write("x", 1);
            FAIL() << "no throw";
        } catch (ios_base::failure const& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, 15), "failed writing:") << e.what();
            // Found at position 0, the standard library's suffix follows the operation's text
            // directly, so no empty system message was put between them.
            EXPECT_EQ(std::string(e.what()).find("failed writing: iostream error"), 0u) << e.what();
        }
    }
}

TEST(FileDescriptor, ReadGivesMinusOneAtTheEndAndOnAClosedPipe) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, "abc");
    io::file_descriptor_source file(path);
    char buffer[8];
    // Asking for 8 bytes of a 3-byte file gives a short count first. The end is reported by the
    // next read, as -1 and not as 0.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 3);
    EXPECT_EQ(file.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(file.read(buffer, 0), 0) << "an empty read is no end of file";

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Two bytes fit in the pipe's own buffer, so this write returns although nobody is reading
    // yet.
    ASSERT_EQ(::write(ends[1], "xy", 2), 2);
    ::close(ends[1]);
    // The write end is already closed here. Were it still open, the second read below would wait
    // for more data instead of seeing the end.
    io::file_descriptor_source pipe_reader(ends[0], io::close_handle);
    ::close(ends[0]);  // the device holds its own descriptor
    EXPECT_EQ(pipe_reader.read(buffer, sizeof buffer), 2);
    EXPECT_EQ(pipe_reader.read(buffer, sizeof buffer), -1);
}

TEST(FileDescriptor, WritingToAPipeWithoutReaderFailsWithoutSignal) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    io::file_descriptor_sink writer(ends[1], io::close_handle);
    ::close(ends[1]);
    // By default, writing to a pipe without a reader raises SIGPIPE, which would kill the test
    // process. Getting a failure text at all proves that the signal did not do so.
    EXPECT_EQ(failure_of([&] { writer.write("x", 1); }), "failed writing");
}

// Whether a handle still names an open file.
bool open_handle(win32::HANDLE h) {
    // Asking for the size fails on a closed handle and changes nothing on an open one. The system
    // may give a closed handle's value to the next file opened, so a test has to ask before it
    // opens another.
    win32::LARGE_INTEGER size;
    return win32::GetFileSizeEx(h, &size) != 0;
}

TEST(FileDescriptor, FlagsDecideWhoClosesAnAdoptedHandle) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, "abc");
    auto open_raw = [&] {
        return win32::CreateFileA(path.c_str(), win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    };
    struct Case {
        io::file_descriptor_flags flags;
        bool open_after_close, open_after_last_copy;
    };
    // The two closing flags are independent: close_on_close acts in close(), close_on_release when
    // the last copy goes, and close_handle does both. With close_on_release, for instance, the
    // handle survives close() but not the destruction of an unclosed device.
    const Case cases[] = {
        {io::never_close_handle, true, true},
        {io::close_on_release, true, false},
        {io::close_on_close, false, true},
        {io::close_handle, false, false},
    };
    for (auto const& c : cases) {
        win32::HANDLE const a = open_raw();
        {
            io::file_descriptor fd(a, c.flags);
            // Copies share one state, so closing through this one also closes fd.
            io::file_descriptor copy(fd);
            copy.close();
            EXPECT_FALSE(fd.is_open()) << "close() closes for every copy";
            EXPECT_EQ(open_handle(a), c.open_after_close) << "flags " << c.flags;
        }
        // The second handle is released by destruction alone, without close(), which tests the
        // other half of the flags.
        win32::HANDLE const b = open_raw();
        { io::file_descriptor fd(b, c.flags); }
        EXPECT_EQ(open_handle(b), c.open_after_last_copy) << "flags " << c.flags;
        // If b was given the old value of a, this closes it and the next line finds it closed, so
        // one handle is not closed twice.
        if (open_handle(a)) win32::CloseHandle(a);
        if (open_handle(b)) win32::CloseHandle(b);
    }
}

TEST(FileDescriptor, AdoptingAnotherHandleClosesTheFirstWhenOwned) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, "abc");
    auto open_raw = [&] {
        return win32::CreateFileA(path.c_str(), win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    };
    win32::HANDLE const first = open_raw(), second = open_raw();
    io::file_descriptor fd(first, io::close_on_release);
    // Opening over a handle that the device owns closes the old one, here first, before the device
    // goes on with second.
    fd.open(second, io::never_close_handle);
    EXPECT_FALSE(open_handle(first));
    EXPECT_EQ(fd.handle(), second);
    fd.open(second, io::never_close_handle);
    EXPECT_TRUE(open_handle(second)) << "adopting the same handle again keeps it";
    // A failing close is reported, with the new handle kept.
    // A failing close is reported, with the new handle kept.
    win32::HANDLE const third = open_raw();
    fd.open(third, io::close_on_release);
    // The device still believes that it owns third, so its own attempt to close it during the next
    // open must fail.
    win32::CloseHandle(third);  // behind the device's back
    EXPECT_EQ(failure_of([&] { fd.open(second, io::close_handle); }), "failed closing file");
    EXPECT_EQ(fd.handle(), second);
}

TEST(FileDescriptor, SeeksFromEachOriginAndPastFourGibibytes) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, std::string(5000, 'a'));
    io::file_descriptor fd(path, ios_base::in | ios_base::out);
    // A seek returns the new absolute position: 5000 at the end, 4990 after going back 10, then 7
    // from the start.
    EXPECT_EQ(fd.seek(0, ios_base::end), std::streampos(5000));
    EXPECT_EQ(fd.seek(-10, ios_base::cur), std::streampos(4990));
    EXPECT_EQ(fd.seek(7, ios_base::beg), std::streampos(7));
    // From position 7, going back 8 would give -1, which is refused.
    EXPECT_EQ(failure_of([&] { fd.seek(-8, ios_base::cur); }), "failed seeking");

    // Shifting a streamoff, not an int, keeps 5 * 2^30 from overflowing. The offset is 5368709123,
    // which no longer fits in 32 bits.
    std::streamoff const far = (std::streamoff{5} << 30) + 3;  // a sparse file past 4 GiB
    EXPECT_EQ(fd.seek(far, ios_base::beg), std::streampos(far));
    fd.write("z", 1);
    EXPECT_EQ(fd.seek(0, ios_base::end), std::streampos(far + 1));
    EXPECT_EQ(fd.seek(-1, ios_base::end), std::streampos(far));
    char c = 0;
    EXPECT_EQ(fd.read(&c, 1), 1);
    EXPECT_EQ(c, 'z');
    // The size is checked with the system as well, so a truncated offset inside the device could
    // not agree with itself unnoticed.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, far + 1);
}

TEST(FileDescriptor, SystemFailuresOfReadAndWrite) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, "abc");
    io::file_descriptor fd(path, ios_base::in | ios_base::out);
    char buffer[4];
    {
        win32::testing::scoped_failure fail("ReadFile", win32::ERROR_READ_FAULT);
        EXPECT_EQ(failure_of([&] { fd.read(buffer, 4); }), "failed reading");
    }
    {
        win32::testing::scoped_failure fail("WriteFile", win32::ERROR_DISK_FULL);
        EXPECT_EQ(failure_of([&] { fd.write("x", 1); }), "failed writing");
    }
    // The device's close now fails in the system. It has to report that and still count as closed
    // afterwards.
    win32::CloseHandle(fd.handle());  // behind the device's back
    EXPECT_EQ(failure_of([&] { fd.close(); }), "failed closing file");
    EXPECT_FALSE(fd.is_open());
}

TEST(FileDescriptor, WideAndNarrowNamesOpenTheSameFile) {
    temporary_directory dir;
    std::string const narrow = dir.file("\xC3\xA9t\xC3\xA9");  // "été" in UTF-8
    std::string const directory = dir.file("");
    // Widening byte by byte is right for ASCII alone, so only the directory goes through it. The
    // accented name is appended as wide characters.
    std::wstring const wide(directory.begin(), directory.end());
    io::file_descriptor_sink(narrow).write("x", 1);
    io::file_descriptor_source source;
    source.open(io::detail::path(wide + L"\u00E9t\u00E9"));
    char c;
    EXPECT_EQ(source.read(&c, 1), 1);
    EXPECT_EQ(c, 'x');
}

}  // namespace
