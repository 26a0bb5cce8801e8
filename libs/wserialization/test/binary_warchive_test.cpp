// The wide binary archives: the 56-byte header, every item as whole 4-byte
// units, the bytes that reach a file, and what they refuse on input.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/serialization/codecvt_null.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/vector.hpp>
#include <quelm/wserialization/binary_wiarchive.hpp>
#include <quelm/wserialization/binary_woarchive.hpp>

#include "archive_test_support.hpp"
#include "wide_test_support.hpp"

namespace {

using quelm::archive::archive_exception;
using quelm::archive::binary_wiarchive;
using quelm::archive::binary_woarchive;
using quelm::archive::class_name_type;
using quelm::archive::no_codecvt;
using quelm::archive::no_header;
using wide_test::archive_error_of;

static_assert(sizeof(wchar_t) == 4, "the layouts below are those of 4-byte units");

using bytes = std::vector<unsigned char>;

// The operands are a standard type, so argument-dependent lookup never searches this namespace for
// the operator; it is found because its callers sit in the same unnamed namespace. The left side
// is taken by value, so appending leaves the caller's vector as it was.
bytes operator+(bytes a, bytes const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The memory of the units, which codecvt_null<wchar_t> gives a file.
bytes bytes_of(std::wstring const& units) {
    bytes b(units.size() * sizeof(wchar_t));
    // An empty vector may give a null data(), which memcpy must not receive even for a size of
    // zero.
    if (!b.empty()) std::memcpy(b.data(), units.data(), b.size());
    return b;
}

// Units holding `b`, which must be a whole number of them.
std::wstring units_of(bytes const& b) {
    // The function returns a value, so a fatal ASSERT cannot be used here. After a failed check
    // the division drops the odd bytes, and the copy is sized by the units, so it stays in bounds.
    EXPECT_EQ(b.size() % sizeof(wchar_t), 0u);
    std::wstring units(b.size() / sizeof(wchar_t), L'\0');
    if (!units.empty()) std::memcpy(units.data(), b.data(), units.size() * sizeof(wchar_t));
    return units;
}

// Eight bytes in the machine's own order, which fill two units: length(5) is 5 and seven zeros on
// the little-endian layout the tables below spell out.
bytes length(std::uint64_t n) {
    bytes b(8);
    std::memcpy(b.data(), &n, 8);
    return b;
}

// The 22 characters take two zero bytes to reach 24, a multiple of 4, so with the length before
// them the signature fills 32 bytes.
bytes const signature = length(22) + bytes{'s', 'e', 'r', 'i', 'a', 'l', 'i', 'z', 'a', 't',
                                           'i', 'o', 'n', ':', ':', 'a', 'r', 'c', 'h', 'i',
                                           'v', 'e', 0,   0};
// The sizes of int, long, float and double of this platform, a unit each,
// and the int 1.
bytes const native = {4, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0};

// Runs `save` on a fresh archive and returns the bytes of its units. The default flag leaves out
// the header, so a test compares its items alone; passing 0 brings the header in.
template <class Save>
bytes written(Save&& save, unsigned flags = no_header) {
    std::wostringstream out;
    {
        // The inner block ends the archive before the stream is read, so whatever it still does on
        // destruction is part of the result.
        binary_woarchive oa(out, flags);
        save(oa);
    }
    return bytes_of(out.str());
}

TEST(WideBinaryArchive, WritesTheFiftySixHeaderBytes) {
    // Offsets that the broken-header cases rely on: length at 0, text at 8, version at 32, then
    // the sizes of int, long, float and double at 36, 40, 44 and 48, and the int 1 at 52.
    bytes const header = signature + bytes{20, 0, 0, 0} + native;
    ASSERT_EQ(header.size(), 56u);
    auto const nothing = [](binary_woarchive&) {};
    EXPECT_EQ(written(nothing, 0), header);

    // The same bytes reach a file, and read back with the checks passing.
    char dir_template[] = "/tmp/wser_binary_XXXXXX";
    // mkdtemp replaces the six X in place, which is why the template is a writable array. Without
    // the directory nothing below can work, so the failure ends the test.
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    std::string const path = std::string(dir_template) + "/archive.bin";
    {
        // Locals die in reverse order: the archive goes first, then the stream, which flushes and
        // closes the file before it is read back.
        std::wofstream out(path, std::ios::binary);
        binary_woarchive oa(out);
        oa << 1234567;
    }
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    bytes const stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 1234567 is 0x0012D687, stored lowest byte first.
    EXPECT_EQ(stored, header + bytes({0x87, 0xD6, 0x12, 0}));
    {
        std::wifstream in(path, std::ios::binary);
        binary_wiarchive ia(in);
        int value = 0;
        ia >> value;
        EXPECT_EQ(value, 1234567);
        EXPECT_EQ(ia.get_library_version(), 20);
    }

    // A file cut inside the last unit is a short read, not a stream error
    // of the file buffer's own.
    {
        std::ofstream cut(path, std::ios::binary | std::ios::trunc);
        // Writes 59 of the 60 bytes. The 56 header bytes stay whole, so the archive below is still
        // constructed and only the int, left with 3 of its 4 bytes, fails to load.
        cut.write(reinterpret_cast<char const*>(stored.data()), std::streamsize(stored.size() - 1));
    }
    std::wifstream in(path, std::ios::binary);
    binary_wiarchive ia(in);
    int value = 0;
    EXPECT_EQ(archive_error_of([&] { ia >> value; }), archive_exception::input_stream_error);
    std::remove(path.c_str());
    ::rmdir(dir_template);
}

// Every item is a whole number of units; what does not fill its last unit
// is padded with zero bytes.
TEST(WideBinaryArchive, StoresEveryItemInWholeUnits) {
    struct Case {
        char const* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*save)(binary_woarchive&);
        bytes want;
    };
    // Lengths count chars or wide characters without the padding: the two-character text in UTF-8
    // has length 3. Two-byte values are filled up with zeros and not sign-extended, so -2 as a
    // class id gives FE FF 00 00. A double takes two units, and a wide character is a unit by
    // itself, U+1F600 being 00 F6 01 00.
    Case const cases[] = {
        {"class name of 5", [](binary_woarchive& oa) { oa << class_name_type("abcde"); },
         length(5) + bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
        {"narrow string of 3", [](binary_woarchive& oa) { oa << std::string("\xC3\xA9z"); },
         length(3) + bytes{0xC3, 0xA9, 'z', 0}},
        {"narrow string of 4", [](binary_woarchive& oa) { oa << std::string("abcd"); },
         length(4) + bytes{'a', 'b', 'c', 'd'}},
        {"empty string", [](binary_woarchive& oa) { oa << std::string(); }, length(0)},
        {"wide string", [](binary_woarchive& oa) { oa << std::wstring(L"\u00E9\U0001F600"); },
         length(2) + bytes{0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0}},
        {"tracking", [](binary_woarchive& oa) { oa << quelm::archive::tracking_type(true); },
         {1, 0, 0, 0}},
        {"class id", [](binary_woarchive& oa) { oa << quelm::archive::class_id_type(-2); },
         {0xFE, 0xFF, 0, 0}},
        {"object id", [](binary_woarchive& oa) { oa << quelm::archive::object_id_type(0x01020304); },
         {4, 3, 2, 1}},
        {"version", [](binary_woarchive& oa) { oa << quelm::archive::version_type(7); },
         {7, 0, 0, 0}},
        {"bool and char", [](binary_woarchive& oa) { oa << true << 'x'; },
         {1, 0, 0, 0, 'x', 0, 0, 0}},
        {"short", [](binary_woarchive& oa) { oa << std::int16_t(-1); }, {0xFF, 0xFF, 0, 0}},
        {"double", [](binary_woarchive& oa) { oa << 1.0; }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    };
    for (Case const& c : cases) EXPECT_EQ(written(c.save), c.want) << c.what;
}

TEST(WideBinaryArchive, ReadsItemsBackFromTheirUnits) {
    // The flag is the unit's first byte; the rest is padding.
    for (auto [unit, tracked] : {std::pair{bytes{1, 0, 0, 0}, true},
                                 std::pair{bytes{0, 1, 1, 1}, false},
                                 std::pair{bytes{0x80, 0, 0, 0}, true}}) {
        std::wistringstream in(units_of(unit));
        binary_wiarchive ia(in, no_header);
        quelm::archive::tracking_type t;
        ia >> t;
        EXPECT_EQ(bool(t), tracked) << int(unit[0]) << " " << int(unit[1]);
    }

    // Three items back to back, with 3, 1 and 0 bytes of padding. Each later length is read
    // correctly only if the padding before it was consumed.
    std::wistringstream in(units_of(length(5) + bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0} +
                                     length(3) + bytes{0xC3, 0xA9, 'z', 0} + length(1) +
                                     bytes{0x00, 0xF6, 0x01, 0}));
    binary_wiarchive ia(in, no_header);
    char name[128];
    // The wrapper refers to the caller's array, so loading `cn` fills `name`.
    class_name_type cn(name);
    std::string s;
    std::wstring w;
    ia >> cn >> s >> w;
    EXPECT_STREQ(name, "abcde");
    EXPECT_EQ(s, "\xC3\xA9z");
    EXPECT_EQ(w, L"\U0001F600");
}

TEST(WideBinaryArchive, MovesBlocksOfOddAndEvenSizes) {
    bytes data(11);
    // The values run from 0xA0 to 0xAA, so none can be mistaken for the zero padding or for the
    // 0xEE guard below.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(0xA0 + i);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        bytes const stored = written([&](binary_woarchive& oa) { oa.save_binary(data.data(), n); });
        bytes want(data.begin(), data.begin() + std::ptrdiff_t(n));
        // Rounds up to whole units: 5 bytes become 8, 8 stay 8, and 0 stay 0.
        want.resize((n + 3) / 4 * 4, 0);
        EXPECT_EQ(stored, want) << n << " bytes";

        std::wistringstream in(units_of(stored + bytes{'m', 0, 0, 0}));
        binary_wiarchive ia(in, no_header);
        // One byte more than the block, as a guard behind its end; it also keeps the vector from
        // being empty when n is 0.
        bytes back(n + 1, 0xEE);
        ia.load_binary(back.data(), n);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + std::ptrdiff_t(n), data.begin()))
            << n << " bytes";
        EXPECT_EQ(back[n], 0xEE) << n << " bytes: wrote past the block";
        char marker = 0;
        ia >> marker;
        EXPECT_EQ(marker, 'm') << n << " bytes: the padding was not consumed";
    }
}

TEST(WideBinaryArchive, RefusesBrokenHeaders) {
    bytes const good = signature + bytes{20, 0, 0, 0} + native;
    // Copies the good header and changes one byte, so each case breaks a single field.
    auto with = [&good](std::size_t at, unsigned char value) {
        bytes h = good;
        h[at] = value;
        return h;
    };
    struct Case {
        char const* what;
        bytes header;
        // -1 stands for a header that is accepted; a null message below means that the text is not
        // compared.
        int code;
        char const* message;
    };
    // Byte 33 is the version's second, so a 1 there makes 276, which a reader looking at the low
    // byte alone would take for 20. The cuts at 20, 32 and 44 are multiples of 4, as units_of
    // needs. A header that ends right before the version counts as an unsupported version, while
    // the other two cuts are stream errors.
    Case const cases[] = {
        {"accepted", good, -1, nullptr},
        {"version 17", with(32, 17), -1, nullptr},
        {"version 21", with(32, 21), archive_exception::unsupported_version, nullptr},
        {"version 256+20", with(33, 1), archive_exception::unsupported_version, nullptr},
        {"signature length", with(0, 23), archive_exception::invalid_signature, nullptr},
        {"signature text", with(10, 'R'), archive_exception::invalid_signature, nullptr},
        {"size of int", with(36, 8), archive_exception::incompatible_native_format,
         "incompatible native format - size of int"},
        {"size of double", with(48, 4), archive_exception::incompatible_native_format,
         "incompatible native format - size of double"},
        {"byte order", with(52, 0), archive_exception::incompatible_native_format,
         "incompatible native format - endian setting"},
        {"end inside the signature", bytes(good.begin(), good.begin() + 20),
         archive_exception::input_stream_error, nullptr},
        {"end after the signature", bytes(good.begin(), good.begin() + 32),
         archive_exception::unsupported_version, nullptr},
        {"end inside the sizes", bytes(good.begin(), good.begin() + 44),
         archive_exception::input_stream_error, nullptr},
    };
    for (Case const& c : cases) {
        std::wistringstream in(units_of(c.header));
        int code = -1;
        try {
            // The constructor itself reads and checks the header, so no load is needed to raise
            // the error.
            binary_wiarchive ia(in);
        } catch (quelm::archive::archive_exception const& e) {
            code = e.code;
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message) << c.what;
            }
        }
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST(WideBinaryArchive, BoundsClassNamesAndCharacterArrays) {
    auto load_name = [](std::size_t n) {
        // For 127 and 128 alike the padded text is 128 bytes, so the two inputs differ only in the
        // stored length.
        std::wistringstream in(units_of(length(n) + bytes((n + 3) / 4 * 4, 'n')));
        binary_wiarchive ia(in, no_header);
        char buffer[128];
        class_name_type name(buffer);
        return archive_error_of([&] { ia >> name; });
    };
    // 127 characters and the terminating null just fill the buffer of 128.
    EXPECT_EQ(load_name(127), -1);
    EXPECT_EQ(load_name(128), archive_exception::class_name_too_long);

    std::wistringstream in(units_of(length(3) + bytes{'a', 'b', 'c', 0}));
    binary_wiarchive ia(in, no_header);
    // Three characters need a fourth place for the terminator, so an array of exactly 3 is
    // refused, and before anything is written to it.
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(archive_error_of([&] { ia.load(small, sizeof small); }),
              archive_exception::array_size_too_short);
    EXPECT_EQ(std::string(small, 3), "xxx");
}

// A short input that claims a huge length fails before anything near that
// size is allocated.
TEST(WideBinaryArchive, NeverTrustsAStoredLengthForMemory) {
    // The peak never falls, so the difference at the end shows whether a load raised it beyond
    // what the process had used before.
    long const before = archive_test::peak_rss_kib();
    // Claims 2^34 elements, 16 GiB as chars and 64 GiB as wide characters or ints, with only 12
    // bytes behind the length.
    std::wstring const claim = units_of(length(std::uint64_t(1) << 34) + bytes(12, 'a'));
    auto load = [&claim](auto value) {
        return archive_error_of([&] {
            std::wistringstream in(claim);
            binary_wiarchive ia(in, no_header);
            ia >> value;
        });
    };
    EXPECT_EQ(load(std::string()), archive_exception::input_stream_error);
    EXPECT_EQ(load(std::wstring()), archive_exception::input_stream_error);
    EXPECT_EQ(load(std::vector<int>()), archive_exception::input_stream_error);
    EXPECT_LT(archive_test::peak_rss_kib() - before, 64 * 1024);
}

TEST(WideBinaryArchive, GivesTheBufferBackItsLocale) {
    for (unsigned flags : {0u, unsigned(no_codecvt)}) {
        std::wstringbuf sb;
        // A copy of a locale compares equal to it, so this one can later tell whether the very
        // same locale is back.
        std::locale const original = sb.getloc();
        auto imbued = [&sb] {
            return std::has_facet<quelm::archive::codecvt_null<wchar_t>>(sb.getloc());
        };
        {
            binary_woarchive oa(sb, flags);
            EXPECT_EQ(imbued(), flags == 0) << "flags " << flags;
            oa << 5;
        }
        EXPECT_TRUE(sb.getloc() == original) << "flags " << flags;
        {
            // Reads from the buffer just written, with the same flags, so both sides agree that a
            // header is there.
            binary_wiarchive ia(sb, flags);
            EXPECT_EQ(imbued(), flags == 0) << "flags " << flags;
            int five = 0;
            ia >> five;
            EXPECT_EQ(five, 5);
        }
        EXPECT_TRUE(sb.getloc() == original) << "flags " << flags;
    }
}

TEST(WideBinaryArchive, ReportsShortWritesAtOnce) {
    // The 'x' takes the fifteenth and last unit. The int would need a sixteenth, and the call that
    // writes it must throw, not a later one.
    wide_test::limited_wide_buffer buffer(15);
    binary_woarchive oa(buffer);  // the 14 header units fit
    oa << 'x';
    EXPECT_EQ(archive_error_of([&] { oa << 1; }), archive_exception::output_stream_error);
}

}  // namespace
