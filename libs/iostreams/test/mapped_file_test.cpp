/*
 * Maps small files from a temporary directory and compares the bytes, sizes and error texts with
 * fixed expectations. A typical test fills a mapped_file_params through params_for, opens a view,
 * and checks the result through the mapping or, after close, on disk. outcome_of turns success and
 * failure alike into short strings, so both fit in one table. Tests of system errors first clear
 * the last error or force a call to fail, then check what the open, resize or close left behind.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include <quelm/exception/exception.hpp>
#include <quelm/iostreams/file_descriptor.hpp>
#include <quelm/iostreams/mapped_file.hpp>
#include <quelm/numeric/conversion_errors.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

#include "temporary_directory.hpp"

namespace io = quelm::iostreams;
namespace win32 = quelm::win32;
using io::mapped_file_base;
using io::mapped_file_params;
using io::test::temporary_directory;
using std::ios_base;

namespace {

// A failure's text, or the overflow's what() (which must not be wrapped).
template <class F>
std::string outcome_of(F f) {
    // failure_of catches only std::ios_base::failure, so a numeric overflow passes through it and
    // arrives here. Its text is returned whole, colon included.
    try {
        return io::test::failure_of(f);
    } catch (quelm::numeric::negative_overflow const& e) {
        // The cast succeeds only if the thrown object also derives from quelm::exception. No
        // expectation says "wrapped overflow", so such an object fails the test.
        return dynamic_cast<quelm::exception const*>(&e) ? "wrapped overflow" : e.what();
    }
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // The letters repeat every 26 bytes, which does not divide a page: byte 4096 is 'o' (4096 % 26
    // = 14), not 'a'. A view that starts at the wrong page therefore shows the wrong bytes.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// With flags and mode both zero the library picks its default, a read-only mapping. Set at most
// one of them, since open refuses both together.
mapped_file_params params_for(std::string const& path, int flags = 0,
                              ios_base::openmode mode = ios_base::openmode(0)) {
    mapped_file_params p(path);
    p.flags = flags;
    p.mode = mode;
    return p;
}

// Each case changes a fresh set of default parameters and opens once. The result must match
// exactly, with the resolved flags (1 read-only, 2 read-write, 4 private) and the size after
// clipping to the file.
TEST(MappedFile, ParameterTable) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, pattern(100));
    struct Case {
        char const* what;
        std::function<void(mapped_file_params&)> set;
        std::string want;  // "ok flags=<kind> size=<n>" or the failure
    };
    std::size_t const g = static_cast<std::size_t>(io::mapped_file_source::alignment());
    // A length of 1000 is cut to the 100 bytes present. 2^63 is one more than a signed 64-bit
    // value can hold, so it ends in a numeric error instead of a stream failure.
    const Case cases[] = {
        {"defaults read-only", [](auto&) {}, "ok flags=1 size=100"},
        {"mode in", [](auto& p) { p.mode = ios_base::in; }, "ok flags=1 size=100"},
        {"mode out", [](auto& p) { p.mode = ios_base::out; }, "ok flags=2 size=100"},
        {"mode in|out", [](auto& p) { p.mode = ios_base::in | ios_base::out; }, "ok flags=2 size=100"},
        {"private", [](auto& p) { p.flags = mapped_file_base::map_private; }, "ok flags=4 size=100"},
        {"mode and flags", [](auto& p) { p.mode = ios_base::in; p.flags = 1; },
         "at most one of 'mode' and 'flags' may be specified"},
        {"flags 3", [](auto& p) { p.flags = 3; }, "invalid flags"},
        {"negative offset", [](auto& p) { p.offset = -1; }, "invalid offset"},
        {"negative new size", [](auto& p) { p.new_file_size = -1; }, "invalid new file size"},
        {"length 10", [](auto& p) { p.length = 10; }, "ok flags=1 size=10"},
        {"length past the end", [](auto& p) { p.length = 1000; }, "ok flags=1 size=100"},
        {"offset not aligned", [](auto& p) { p.offset = 4096 == 0 ? 1 : 1; }, "failed mapping view"},
        {"offset at the end", [g](auto& p) { p.offset = static_cast<std::int64_t>(g); }, "failed mapping view"},
        {"length with top bit", [](auto& p) { p.length = std::uint64_t{1} << 63; },
         "bad numeric conversion: negative overflow"},
        {"missing file", [&](auto& p) { p = params_for(dir.file("missing")); }, "failed opening file"},
    };
    for (auto const& c : cases) {
        mapped_file_params p = params_for(path);
        c.set(p);
        io::mapped_file_source view;
        std::string got = outcome_of([&] { view.open(p); });
        if (got == "ok")
            got += " flags=" + std::to_string(view.flags()) + " size=" + std::to_string(view.size());
        EXPECT_EQ(got, c.want) << c.what;
        // rfind from position 0 is a prefix test. Refused parameters, such as "invalid flags",
        // must leave the error flag clear.
        bool const system_failure = got.rfind("failed", 0) == 0 || got.rfind("bad numeric", 0) == 0;
        EXPECT_EQ(!view, system_failure) << c.what << ": the error flag marks system failures only";
        if (got.rfind("ok", 0) == 0) {
            EXPECT_EQ(std::memcmp(view.data(), pattern(100).data(), view.size()), 0) << c.what;
        }
    }
}

TEST(MappedFile, OffsetWithDefaultLengthStopsAtTheEndOfTheFile) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    std::size_t const g = static_cast<std::size_t>(io::mapped_file_source::alignment());
    // The file ends in the middle of a page: reading a page past its end would
    // end the process.
    temporary_directory::write(path, pattern(2 * g + 100));
    mapped_file_params p = params_for(path, mapped_file_base::map_read_only);
    p.offset = static_cast<std::int64_t>(g);
    io::mapped_file_source view;
    view.open(p);
    // The file has 2g + 100 bytes and the view starts at g. With g = 4096 that leaves 8292 - 4096
    // = 4196 bytes.
    ASSERT_EQ(view.size(), g + 100);
    EXPECT_EQ(std::string(view.end() - 3, view.end()), pattern(2 * g + 100).substr(2 * g + 97));
    // Checking the sum afterwards keeps the reads from being optimised away. The letters are
    // positive, so a total above zero also shows that data was read.
    long sum = 0;
    for (char c : view) sum += c;  // every byte readable
    EXPECT_GT(sum, 0);
}

TEST(MappedFile, NewFileSizeCreatesAReadWriteFile) {
    temporary_directory dir;
    std::string const path = dir.file("new");
    for (int round = 0; round < 2; ++round) {  // creates, then truncates
        mapped_file_params p = params_for(path, mapped_file_base::map_read_write);
        p.new_file_size = 4096;
        io::mapped_file file;
        file.open(p);
        ASSERT_EQ(file.size(), 4096u);
        // In the second round the file still holds "mapped" from the first, so four zero bytes
        // show that setting a new size discards the old content.
        EXPECT_EQ(std::string(file.data(), 4), std::string(4, '\0'));
        std::memcpy(file.data(), "mapped", 6);
        file.close();
        EXPECT_EQ(temporary_directory::read(path).substr(0, 6), "mapped");
        EXPECT_EQ(temporary_directory::read(path).size(), 4096u);
    }
}

TEST(MappedFile, PrivateChangesNeverReachTheFile) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, "original");
    io::mapped_file file;
    file.open(params_for(path, mapped_file_base::map_private));
    // The new text is eight bytes long, like "original", so the write stays inside the mapping.
    // The view must show it while the file keeps its own bytes.
    std::memcpy(file.data(), "CHANGED!", 8);
    EXPECT_EQ(std::string(file.const_data(), 8), "CHANGED!");
    file.close();
    EXPECT_EQ(temporary_directory::read(path), "original");
}

TEST(MappedFile, AHintThatCannotBeUsedGivesWay) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, pattern(5000));
    io::mapped_file_source first;
    first.open(params_for(path));
    mapped_file_params p = params_for(path);
    // The first view stays open, so its address is occupied. A hint is only a preference: the open
    // succeeds elsewhere, maps the same bytes and leaves the error flag clear.
    p.hint = first.data();  // taken
    io::mapped_file_source second;
    second.open(p);
    EXPECT_NE(second.data(), first.data());
    EXPECT_EQ(std::memcmp(second.data(), first.data(), 5000), 0);
    EXPECT_TRUE(!!second);
    // A free, aligned address is used as asked.
    std::size_t const g = static_cast<std::size_t>(io::mapped_file_source::alignment());
    // Finds a free range by reserving it and letting it go. Rounding up can skip almost one g, so
    // four are reserved to leave room for the 5000 bytes.
    void* probe = ::mmap(nullptr, 4 * g, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    // Rounds up to a multiple of g: with g = 65536, 69632 becomes (69632 + 65535) / 65536 * 65536
    // = 131072. The range must be unmapped before the open, or the hint would be taken again.
    char* free_address = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(probe) + g - 1) / g * g);
    ::munmap(probe, 4 * g);
    p.hint = free_address;
    io::mapped_file_source third;
    third.open(p);
    EXPECT_EQ(third.data(), free_address);
}

TEST(MappedFile, SecondOpenFailsAndKeepsTheFirstMapping) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, pattern(100));
    io::mapped_file_source view;
    view.open(params_for(path));
    // The copy shares the mapping of view, so opening it counts as a second open. The checks on
    // view show that the refusal left the mapping alone.
    io::mapped_file_source copy(view);
    EXPECT_EQ(outcome_of([&] { copy.open(params_for(path)); }), "file already open");
    EXPECT_TRUE(view.is_open());
    EXPECT_EQ(view.data()[99], pattern(100)[99]);
    view.close();
    EXPECT_FALSE(copy.is_open()) << "copies share the mapping";
    EXPECT_EQ(outcome_of([&] { view.close(); }), "ok") << "a second close does nothing";
}

TEST(MappedFile, ResizeKeepsBytesAndRefusesWhatItCannotDo) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    std::size_t const g = static_cast<std::size_t>(io::mapped_file_source::alignment());
    temporary_directory::write(path, pattern(2 * g));
    io::mapped_file file;
    file.open(params_for(path, mapped_file_base::map_read_write));
    // Grows the file from 2g to 4g. The first half must keep its pattern, and the new part must
    // read as zeros, sampled at its last byte.
    file.resize(static_cast<long long>(4 * g));
    ASSERT_EQ(file.size(), 4 * g);
    EXPECT_EQ(std::string(file.data(), 2 * g), pattern(2 * g));
    EXPECT_EQ(file.data()[4 * g - 1], '\0');
    file.resize(static_cast<long long>(g));
    EXPECT_EQ(file.size(), g);
    file.close();
    EXPECT_EQ(temporary_directory::read(path), pattern(g));

    // At an offset the view covers what lies past it.
    temporary_directory::write(path, pattern(2 * g));
    // resize takes the size of the whole file, not of the view. With the view starting at g, a
    // size of g would leave it empty and is refused, while 3g gives 3g - g = 2g bytes.
    mapped_file_params at_offset = params_for(path, mapped_file_base::map_read_write);
    at_offset.offset = static_cast<std::int64_t>(g);
    file.open(at_offset);
    EXPECT_EQ(outcome_of([&] { file.resize(static_cast<long long>(g)); }), "can't resize below mapped offset");
    file.resize(static_cast<long long>(3 * g));
    EXPECT_EQ(file.size(), 2 * g);
    EXPECT_EQ(std::string(file.data(), g), pattern(2 * g).substr(g));
    file.close();

    EXPECT_EQ(outcome_of([&] { file.resize(10); }), "file is closed");
    io::mapped_file other;
    other.open(params_for(path, mapped_file_base::map_private));
    EXPECT_EQ(outcome_of([&] { other.resize(10); }), "can't resize private mapped file");
    other.close();
    other.open(params_for(path, mapped_file_base::map_read_only));
    EXPECT_EQ(outcome_of([&] { other.resize(10); }), "can't resize readonly mapped file");
    EXPECT_EQ(other.data(), nullptr) << "a read-only mapping gives no writable data";
}

// While a view is mapped, the library's own ways of shrinking its file fail
// with ERROR_USER_MAPPED_FILE instead of cutting pages from under the view
// (which would end the process when they are touched); once it is closed,
// they work.
TEST(MappedFile, ALiveViewKeepsItsFileFromShrinking) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    std::size_t const g = static_cast<std::size_t>(io::mapped_file_source::alignment());
    temporary_directory::write(path, pattern(3 * g));
    io::mapped_file_source view;
    view.open(params_for(path));
    ASSERT_TRUE(view.is_open());
    struct Case {
        char const* what;
        std::function<void()> shrink;
        std::string failure;
    };
    // Declared outside the cases because its open succeeds and only its resize fails. The check
    // after the loop then shows that the failed resize closed it.
    io::mapped_file other;
    Case const cases[] = {
        {"file_descriptor_sink truncating", [&] { io::file_descriptor_sink sink(path, ios_base::out | ios_base::trunc); },
         "failed opening file"},
        {"file_descriptor for output", [&] { io::file_descriptor out(path, ios_base::out); }, "failed opening file"},
        {"another mapping's resize",
         [&] {
             other.open(params_for(path, mapped_file_base::map_read_write));
             other.resize(static_cast<long long>(g));
         },
         "failed resizing mapped file"},
        {"a mapping with a new file size",
         [&] {
             mapped_file_params p = params_for(path, mapped_file_base::map_read_write);
             // 4g is more than the present 3g, yet the open is refused: setting a new size empties
             // the file first, which would take the pages from under the view.
             p.new_file_size = static_cast<std::int64_t>(4 * g);
             io::mapped_file sized;
             sized.open(p);
         },
         "failed opening file"},
    };
    for (auto const& c : cases) {
        // Cleared for each case, so that the error read afterwards cannot be left over from the
        // case before.
        win32::SetLastError(0);
        EXPECT_EQ(outcome_of(c.shrink), c.failure) << c.what;
        EXPECT_EQ(win32::GetLastError(), win32::ERROR_USER_MAPPED_FILE) << c.what;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(static_cast<std::size_t>(st.st_size), 3 * g) << c.what;
    }
    EXPECT_FALSE(other.is_open());
    // Growing under the view is fine.
    other.open(params_for(path, mapped_file_base::map_read_write));
    // Growing leaves the existing pages in place, so the older view of 3g bytes stays readable to
    // its end.
    other.resize(static_cast<long long>(4 * g));
    other.close();
    EXPECT_EQ(std::string(view.data() + 2 * g, g), pattern(3 * g).substr(2 * g));
    view.close();
    io::file_descriptor_sink(path, ios_base::out | ios_base::trunc).close();
    EXPECT_EQ(temporary_directory::read(path), "");
}

TEST(MappedFile, SystemFailuresLeaveTheRecordClosedWithTheErrorSet) {
    temporary_directory dir;
    std::string const path = dir.file("f");
    temporary_directory::write(path, pattern(100));
    struct Case {
        char const* call;
        std::string want;
    };
    const Case cases[] = {
        {"CreateFileMappingA", "failed create mapping"},
        {"MapViewOfFileEx", "failed mapping view"},
        {"SetEndOfFile", "failed setting file size"},
    };
    for (auto const& c : cases) {
        mapped_file_params p = params_for(path, mapped_file_base::map_read_write);
        // Asking for a new size makes open set the file's size as well as map it, which the
        // SetEndOfFile case depends on.
        p.new_file_size = 100;
        io::mapped_file_source view;
        // Declared after view and so destroyed before it, which ends the forced failure before the
        // destructor of view runs.
        win32::testing::scoped_failure fail(c.call, win32::ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(outcome_of([&] { view.open(p); }), c.want);
        EXPECT_TRUE(!view);
        EXPECT_FALSE(view.is_open());
    }
    temporary_directory::write(path, pattern(100));  // the failed size change left it empty
    io::mapped_file_source view;
    view.open(params_for(path));
    {
        // The inner block ends the forced failure before the reopening below. A failed close must
        // still leave the record closed, or that open would be refused as a second one.
        win32::testing::scoped_failure fail("UnmapViewOfFile", win32::ERROR_INVALID_ADDRESS);
        EXPECT_EQ(outcome_of([&] { view.close(); }), "failed closing mapped file");
    }
    EXPECT_TRUE(!view);
    EXPECT_FALSE(view.is_open());
    view.open(params_for(path));
    view.close();
    EXPECT_FALSE(!view) << "a successful close clears the error";
}

TEST(NumericErrors, TextsAndBases) {
    quelm::numeric::positive_overflow const p;
    quelm::numeric::negative_overflow const n;
    EXPECT_STREQ(p.what(), "bad numeric conversion: positive overflow");
    EXPECT_STREQ(n.what(), "bad numeric conversion: negative overflow");
    // The cast down from std::bad_cast shows that bad_numeric_cast is also a base, so a handler
    // for either type catches the overflow.
    std::bad_cast const& base = p;
    EXPECT_NE(dynamic_cast<quelm::numeric::bad_numeric_cast const*>(&base), nullptr);
}

}  // namespace
