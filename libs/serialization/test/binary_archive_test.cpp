// The binary archives: the exact header, the item widths of every library
// version, the buffer they borrow, and what they refuse on input.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/serialization/binary_iarchive.hpp>
#include <quelm/serialization/binary_oarchive.hpp>
#include <quelm/serialization/codecvt_null.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/vector.hpp>

#include "archive_test_support.hpp"

namespace bt {
using archive_test::pair_of_ints;

// 56 bytes, tracked always.
struct record {
    // Seven longs of 8 bytes make the 56 bytes that the pipe test below reckons with: ten million
    // records are 560 MB. A change to the members changes that figure and the memory limit that
    // rests on it.
    long a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& a& b& c& d& e& f& g;
    }
};

// Points at an element stored before it in the same vector.
struct node {
    int id = 0;
    node* earlier = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& id& earlier;
    }
};
}  // namespace bt

// Tracking gives each saved element an object id. A node's pointer can then be stored as a
// reference and come back as the address of the loaded element; an untracked target would come
// back as a separate copy.
QUELM_CLASS_TRACKING(bt::record, track_always)
QUELM_CLASS_TRACKING(bt::node, track_always)

namespace {

using quelm::archive::archive_exception;
using quelm::archive::basic_binary_iarchive;
using quelm::archive::binary_iarchive;
using quelm::archive::binary_oarchive;
using quelm::archive::class_name_type;
using quelm::archive::no_codecvt;
using quelm::archive::no_header;
using quelm::archive::version_type;
using quelm::serialization::collection_size_type;

using bytes = std::vector<unsigned char>;

// Built from an iterator range, so the zero bytes that fill these headers are kept and do not end
// the string.
std::string text_of(bytes const& b) {
    return std::string(b.begin(), b.end());
}

// The left operand is taken by value, so a chain such as signature + version + native appends to a
// copy and leaves the constants as they were.
bytes operator+(bytes a, bytes const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The length 22 in eight little-endian bytes, then the 22 characters: 30 bytes. A two-byte version
// therefore sits at offsets 30 and 31, the four sizes at 32 to 35 and the int 1 at 36 to 39, which
// are the offsets RefusesBrokenHeaders overwrites.
bytes const signature = {22,  0,   0,   0,   0,   0,   0,   0,   's', 'e', 'r', 'i', 'a', 'l', 'i',
                         'z', 'a', 't', 'i', 'o', 'n', ':', ':', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
// int, long, float and double sizes of this platform, and the int 1.
bytes const native = {4, 8, 4, 8, 1, 0, 0, 0};

// Runs the header check of an archive built with no_header, so that the
// library version it stored stays visible after a refusal.
int header_code(binary_iarchive& ia) {
    // The two calls take consecutive parts of the same stream, signature and version before the
    // native sizes, so they cannot be swapped.
    try {
        static_cast<basic_binary_iarchive<binary_iarchive>&>(ia).init();
        static_cast<quelm::archive::basic_binary_iprimitive<binary_iarchive, char,
                                                            std::char_traits<char>>&>(ia)
            .init();
    } catch (archive_exception const& e) {
        return e.code;
    }
    // No exception means the header was accepted; -1 is the value the Case tables use for that.
    return -1;
}

TEST(BinaryArchive, WritesTheFortyHeaderBytesOfThisPlatform) {
    // The expected bytes are written out for these sizes, so a platform with others stops at
    // compile time instead of failing on a puzzling byte comparison.
    static_assert(sizeof(int) == 4 && sizeof(long) == 8 && sizeof(float) == 4 &&
                  sizeof(double) == 8);
    std::ostringstream out;
    { binary_oarchive oa(out); }
    // 30 bytes of signature, 2 of version and 8 of native format give the forty.
    EXPECT_EQ(out.str(), text_of(signature + bytes{20, 0} + native));

    std::ostringstream bare;
    {
        // The int16 -2 is 0xFFFE, stored low byte first as FE FF, directly after the eight zero
        // bytes of the empty string's length.
        binary_oarchive oa(bare, no_header);
        oa << std::string() << std::int16_t(-2);
    }
    // With no_header the first item comes first; an empty string is its
    // eight-byte length alone.
    EXPECT_EQ(bare.str(), text_of({0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF}));
}

TEST(BinaryArchive, ReadsTheLibraryVersionInItsOneAndTwoByteForms) {
    struct Case {
        bytes version;
        int code;  // -1: accepted
        unsigned want;
    };
    // The rows with 0x99 show that the second byte of a two-byte version is consumed but not
    // counted: 6 then 0x99 must give 6, not 0x9906. For 7 the next byte decides, 0 being part of
    // the version and 4 already the size of int.
    Case const cases[] = {
        {{20, 0}, -1, 20},
        {{7, 0}, -1, 7},  // the 0 belongs to the version
        {{7}, -1, 7},     // 7 then 4 (the size of int): one byte
        {{6, 0x99}, -1, 6},
        {{8, 0x99}, -1, 8},
        {{5}, -1, 5},
        {{0}, -1, 0},
        {{21, 0}, archive_exception::unsupported_version, 21},
        {{0xFF, 0}, archive_exception::unsupported_version, 255},
    };
    for (Case const& c : cases) {
        // The marker 0xAB follows the header directly. If the version took one byte too many or
        // too few, the native check or the marker read after it would be out of step.
        std::istringstream in(text_of(signature + c.version + native + bytes{0xAB}));
        binary_iarchive ia(in, no_header);
        EXPECT_EQ(header_code(ia), c.code) << "version byte " << int(c.version[0]);
        EXPECT_EQ(ia.get_library_version(), c.want) << "version byte " << int(c.version[0]);
        // A refusal can stop before the native bytes are read, so the marker is looked for only
        // after an accepted header.
        if (c.code == -1) {
            unsigned char marker = 0;
            ia >> marker;
            EXPECT_EQ(marker, 0xAB) << "version byte " << int(c.version[0]) << ": wrong width";
        }
    }
}

TEST(BinaryArchive, RefusesBrokenHeaders) {
    // Returns the valid 40-byte header with a single byte changed, so each such row has one reason
    // to be refused. Offset 29 is the last letter of the signature.
    auto with = [](std::size_t at, unsigned char value) {
        bytes h = signature + bytes{20, 0} + native;
        h[at] = value;
        return h;
    };
    struct Case {
        char const* what;
        bytes input;
        int code;
        char const* message;
    };
    // Byte 4 of the little-endian length is 4, so the length is 4 * 2^32 = 2^34, while twelve
    // characters follow. The expected code is invalid_signature and not input_stream_error: the
    // length alone must settle it, before the characters are read.
    bytes const huge_length = {0,   0,   0,   0,   4,   0,   0,   0,   's', 'e',
                               'r', 'i', 'a', 'l', 'i', 'z', 'a', 't', 'i', 'o'};
    Case const cases[] = {
        {"end inside the length", bytes(signature.begin(), signature.begin() + 5),
         archive_exception::input_stream_error, nullptr},
        {"end inside the signature", bytes(signature.begin(), signature.begin() + 20),
         archive_exception::input_stream_error, nullptr},
        {"end after the signature", signature, archive_exception::unsupported_version, nullptr},
        {"a 16 GB signature", huge_length, archive_exception::invalid_signature, nullptr},
        {"another signature", with(29, 'E'), archive_exception::invalid_signature, nullptr},
        {"end inside the sizes", signature + bytes{20, 0, 4, 8},
         archive_exception::input_stream_error, nullptr},
        {"4-byte int", with(32, 2), archive_exception::incompatible_native_format,
         "incompatible native format - size of int"},
        {"4-byte long", with(33, 4), archive_exception::incompatible_native_format,
         "incompatible native format - size of long"},
        {"8-byte float", with(34, 8), archive_exception::incompatible_native_format,
         "incompatible native format - size of float"},
        {"4-byte double", with(35, 4), archive_exception::incompatible_native_format,
         "incompatible native format - size of double"},
        {"big-endian", with(39, 1), archive_exception::incompatible_native_format,
         "incompatible native format - endian setting"},
    };
    // ADD_FAILURE, unlike FAIL, does not leave the function, so the remaining rows still run after
    // a header is wrongly accepted.
    for (Case const& c : cases) {
        std::istringstream in(text_of(c.input));
        try {
            binary_iarchive ia(in);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (archive_exception const& e) {
            EXPECT_EQ(e.code, c.code) << c.what;
            // A null message means that the row checks the code alone.
            if (c.message) EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    // The missing version byte counts as 65535, not as something older.
    std::istringstream in(text_of(signature));
    binary_iarchive ia(in, no_header);
    EXPECT_EQ(header_code(ia), archive_exception::unsupported_version);
    EXPECT_EQ(ia.get_library_version(), 65535);
}

TEST(BinaryArchive, ReadsItemWidthsOfEveryLibraryVersion) {
    struct Case {
        unsigned char library_version;
        std::size_t version_width;
        std::size_t count_width;
    };
    // Class versions take 4 bytes in library versions 1 and 2, 1 byte in 3, 5 and 7, 2 bytes in 6,
    // and 4 again from 8. Counts grow from 4 to 8 bytes at version 6.
    Case const cases[] = {
        {1, 4, 4}, {2, 4, 4}, {3, 1, 4}, {5, 1, 4}, {6, 2, 8}, {7, 1, 8}, {8, 4, 8}, {20, 4, 8},
    };
    // Each width gives a different number from these bytes: 0x04 from one, 0x0304 from two and
    // 0x01020304 from four. A wrong width therefore shows in the value as well as in the marker.
    bytes const value = {0x04, 0x03, 0x02, 0x01};
    bytes const count = {2, 0, 0, 0, 0, 0, 0, 0};  // no more than the input holds
    for (Case const& c : cases) {
        bytes header = signature + bytes{c.library_version};
        // The header itself follows the one-byte and two-byte forms: up to 5, and for 7, the
        // version is a single byte.
        if (c.library_version > 5 && c.library_version != 7) header.push_back(0);
        // Two bytes end the input because the count claims two elements; one alone would leave
        // fewer bytes than elements.
        bytes const input = header + native +
                            bytes(value.begin(), value.begin() + c.version_width) +
                            bytes(count.begin(), count.begin() + c.count_width) + bytes{0xAB, 0xAB};
        std::istringstream in(text_of(input));
        binary_iarchive ia(in);
        version_type v;
        collection_size_type n;
        ia.load(v);
        ia.load(n);
        std::uint64_t want = 0;
        for (std::size_t i = 0; i < c.version_width; ++i)
            want |= std::uint64_t(value[i]) << (8 * i);
        EXPECT_EQ(unsigned(v), want) << "library version " << int(c.library_version);
        EXPECT_EQ(std::size_t(n), 2u) << "library version " << int(c.library_version);
        unsigned char marker = 0;
        ia >> marker;
        EXPECT_EQ(marker, 0xAB) << "library version " << int(c.library_version);
    }
}

bytes length(std::uint64_t n) {
    // Copied in native byte order, which is the little-endian order that the header rows expect.
    bytes b(8);
    std::memcpy(b.data(), &n, 8);
    return b;
}

TEST(BinaryArchive, BoundsClassNamesAndCharacterArrays) {
    // The wrapper n refers to this array, so load_override fills name itself. The extra element is
    // for the terminating zero: 127 characters need 128.
    char name[class_name_type::max_length + 1];
    class_name_type n(name);
    std::istringstream ok(text_of(length(127)) + std::string(127, 'k'));
    binary_iarchive ia_ok(ok, no_header);
    ia_ok.load_override(n);
    EXPECT_EQ(std::string(name), std::string(127, 'k'));

    // The input does hold all 128 characters, so the refusal comes from the length limit and not
    // from a short read.
    std::istringstream too_long(text_of(length(128)) + std::string(128, 'k'));
    binary_iarchive ia_long(too_long, no_header);
    try {
        ia_long.load_override(n);
        FAIL() << "a 128-character class name loaded";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::class_name_too_long);
    }

    std::wstring const wide = L"\U0001F600z";
    std::istringstream in(text_of(length(3)) + "abc" + text_of(length(4)) + "abcd" +
                          text_of(length(2)) +
                          std::string(reinterpret_cast<char const*>(wide.data()), 8));
    binary_iarchive ia(in, no_header);
    // Filled with x so that a missing terminator shows: after "abc" is loaded, the fourth element
    // must have become zero for the comparison to hold.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    ia.load(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    try {
        // The size passed counts the terminator. Three characters and a zero fill the array of 4;
        // four would need 5, and the load must refuse before it writes, leaving "abc" in place.
        ia.load(buffer, sizeof buffer);
        FAIL() << "4 characters loaded into an array of 4";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::array_size_too_short);
        EXPECT_STREQ(buffer, "abc") << "the array changed";
    }
    std::istringstream win(text_of(length(2)) +
                           std::string(reinterpret_cast<char const*>(wide.data()), 8));
    binary_iarchive wia(win, no_header);
    // Two characters and the terminator. The size given to load counts wchar_t elements, not
    // bytes, and so does the stored length of 2.
    wchar_t wbuffer[3];
    wia.load(wbuffer, 3);
    EXPECT_EQ(std::wstring(wbuffer), wide);
}

TEST(BinaryArchive, WritesWideStringsAsWholeWcharT) {
    std::ostringstream out;
    {
        binary_oarchive oa(out, no_header);
        oa << std::wstring(L"a\U0001F600");
    }
    // The length counts wchar_t, 2 here, and not the 8 bytes that follow. U+1F600 is one element,
    // 00 F6 01 00 with the low byte first.
    EXPECT_EQ(out.str(), text_of(length(2) + bytes{'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0}));
}

TEST(BinaryArchive, GivesTheBufferBackItsLocale) {
    // This locale has no name, so it compares equal only to copies of itself. The later
    // comparisons therefore prove that this very locale came back, not one that merely looks like
    // it.
    std::locale const original = archive_test::grouping_locale();
    for (unsigned flags : {0u, unsigned(no_codecvt)}) {
        std::stringbuf sb;
        sb.pubimbue(original);
        // Tells whether the buffer's present codecvt facet is a codecvt_null, which is what an
        // archive opened without no_codecvt puts there.
        auto imbued = [&sb] {
            return dynamic_cast<quelm::archive::codecvt_null<char> const*>(
                       &std::use_facet<std::codecvt<char, char, std::mbstate_t>>(sb.getloc())) !=
                   nullptr;
        };
        {
            binary_oarchive oa(sb, flags);
            EXPECT_EQ(imbued(), flags == 0);
            oa << 5;
        }
        // Checked after the archive's scope has closed, since the locale is given back when the
        // archive is destroyed. The input archive below then reads the same buffer, whose read
        // position still stands at the header.
        EXPECT_TRUE(sb.getloc() == original) << "flags " << flags;
        {
            binary_iarchive ia(sb, flags);
            EXPECT_EQ(imbued(), flags == 0);
            int five = 0;
            ia >> five;
            EXPECT_EQ(five, 5);
        }
        EXPECT_TRUE(sb.getloc() == original) << "flags " << flags;
    }
}

TEST(BinaryArchive, ReportsShortWritesAtOnce) {
    // One byte of room beyond the header: the int needs four, so its second byte is refused. The
    // exception must come out of the << itself, not wait for a flush or the destructor.
    archive_test::limited_buffer buffer(41);
    binary_oarchive oa(buffer);  // the 40 header bytes fit
    try {
        oa << 1;
        FAIL() << "a short write succeeded";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::output_stream_error);
    }
}

// A short input that claims a huge length must fail before anything near
// that size is allocated.
TEST(BinaryArchive, NeverTrustsAStoredLengthForMemory) {
    // The length 2^34 takes 8 bytes and 12 characters follow, 20 in all. Each load below meets
    // that same claim as a character count or an element count.
    std::string const claim = text_of(length(std::uint64_t(1) << 34)) + "abcdefghijkl";
    ASSERT_EQ(claim.size(), 20u);
    struct Case {
        char const* what;
        void (*load)(binary_iarchive&);
    };
    Case const cases[] = {
        {"string",
         [](binary_iarchive& ia) {
             std::string s;
             ia >> s;
         }},
        {"wide string",
         [](binary_iarchive& ia) {
             std::wstring s;
             ia >> s;
         }},
        {"vector of classes",
         [](binary_iarchive& ia) {
             std::vector<bt::pair_of_ints> v;
             ia >> v;
         }},
        {"vector of numbers",
         [](binary_iarchive& ia) {
             std::vector<int> v;
             ia >> v;
         }},
    };
    for (Case const& c : cases) {
        // The peak never falls, so the difference measures growth beyond what the process had
        // already reached. It is in KiB, which makes the limit of 64 * 1024 equal to 64 MiB.
        long const before = archive_test::peak_rss_kib();
        auto const start = std::chrono::steady_clock::now();
        std::istringstream in(claim);
        binary_iarchive ia(in, no_header);
        EXPECT_THROW(c.load(ia), archive_exception) << c.what;
        // The time limit catches a load that allocates little but still does work in proportion to
        // the claimed length.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        EXPECT_LT(archive_test::peak_rss_kib() - before, 64 * 1024) << c.what;
    }
}

// Reads like a pipe: a few characters at a time (one by default), no
// length, no seeking.
class pipe_buffer : public std::streambuf {
public:
    explicit pipe_buffer(std::string text, std::size_t piece = 1)
        : m_text(std::move(text)), m_piece(piece) {}

protected:
    // Called once the get area is used up. It exposes the next piece of m_text in place and moves
    // m_next past it: five characters with a piece of 2 come as 2, 2 and 1, then eof. The text
    // must not change while these pointers are in use.
    int_type underflow() override {
        if (m_next == m_text.size()) return traits_type::eof();
        std::size_t const n = std::min(m_piece, m_text.size() - m_next);
        setg(&m_text[m_next], &m_text[m_next], &m_text[m_next] + n);
        m_next += n;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string m_text;
    std::size_t m_piece;
    // Counts the characters already handed to a get area, whether or not they have been read from
    // it.
    std::size_t m_next = 0;
};

// Where the input cannot tell how much it holds, a vector of tracked
// elements claiming ten million of them must cost memory only for what the
// input holds.
TEST(BinaryArchive, AVectorOfTrackedElementsGrowsWithItsInputOnAPipe) {
    // Two elements as saved, with the count made ten million; the input
    // ends after the second.
    std::vector<bt::record> const two(2);
    std::ostringstream out;
    {
        binary_oarchive oa(out, no_header);
        oa << two;
    }
    std::string claim = out.str();
    std::uint64_t const count = 10000000;
    // With no_header the element count is the first eight bytes of the output, so overwriting them
    // changes the claim and leaves both stored elements intact.
    std::memcpy(&claim[0], &count, sizeof count);
    long const before = archive_test::peak_rss_kib();
    pipe_buffer pipe(claim);
    binary_iarchive ia(pipe, no_header);
    std::vector<bt::record> v;
    EXPECT_THROW(ia >> v, archive_exception);
    // Ten million elements take 560 MB; the reserved storage touches no
    // page until an element is made (a sanitizer's shadow of it takes an
    // eighth).
    EXPECT_LT(archive_test::peak_rss_kib() - before, 128 * 1024);
    EXPECT_EQ(v.size(), 3u);  // the two loaded, and the one the input ended in
}

// Elements stay where they were loaded: pointers to them stay good.
TEST(BinaryArchive, PointersToEarlierElementsOfAVectorStayGood) {
    std::vector<bt::node> nodes(10000);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].id = int(i);
        // i / 2 is below i for every i from 1, so the target has been loaded before the pointer to
        // it: 9999 points at 4999, and 1 at 0. Element 0 has no predecessor and gets null.
        nodes[i].earlier = i ? &nodes[i / 2] : nullptr;
    }
    std::ostringstream out;
    {
        binary_oarchive oa(out);
        oa << nodes;
    }
    pipe_buffer pipe(out.str());
    binary_iarchive ia(pipe);
    std::vector<bt::node> back;
    ia >> back;
    ASSERT_EQ(back.size(), nodes.size());
    for (std::size_t i = 1; i < back.size(); ++i) {
        // Compares addresses, not ids. Had the vector moved its elements while growing without the
        // archive being told, the pointers would still name the old storage.
        ASSERT_EQ(back[i].earlier, &back[i / 2]) << i;
        EXPECT_EQ(back[i].id, int(i));
    }
}

// Items read whole from the buffer's get area or across its refills give
// the same values, and an input that ends anywhere is a short read.
TEST(BinaryArchive, ReadsItemsAcrossTheBuffersRefills) {
    std::vector<bt::node> nodes(40);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The factor spreads the ids over several bytes, as in 39 * 100003 = 0x3B82D5, so bytes
        // joined in the wrong order across a refill give another number.
        nodes[i].id = int(i * 100003);
        nodes[i].earlier = i ? &nodes[i / 3] : nullptr;
    }
    std::string const text = "a string between the numbers";
    std::ostringstream out;
    {
        binary_oarchive oa(out);
        char const c = 'q';
        short const h = -12345;
        long long const ll = -1234567890123456789LL;
        double const d = 0.1;
        // The one-byte and two-byte items come first and shift what follows, so the larger items
        // do not line up with the pieces.
        oa << c << h << nodes << ll << text << d;
    }
    std::string const saved = out.str();
    auto load = [](std::streambuf& sb) {
        binary_iarchive ia(sb);
        char c = 0;
        short h = 0;
        long long ll = 0;
        double d = 0;
        std::vector<bt::node> back;
        std::string t;
        ia >> c >> h >> back >> ll >> t >> d;
        EXPECT_EQ(c, 'q');
        EXPECT_EQ(h, -12345);
        EXPECT_EQ(ll, -1234567890123456789LL);
        EXPECT_EQ(d, 0.1);
        EXPECT_EQ(t, "a string between the numbers");
        EXPECT_EQ(back.size(), 40u);
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].id, int(i * 100003));
            EXPECT_EQ(back[i].earlier, i ? &back[i / 3] : nullptr);
        }
        // Nothing may be left over: a load that consumed too little would pass the value checks
        // but fail here.
        EXPECT_EQ(sb.sgetc(), std::char_traits<char>::eof());
    };
    // A piece of 1 splits every item longer than a byte, while the larger pieces mix items that
    // lie whole in the get area with items that cross its end.
    for (std::size_t piece : {1, 2, 3, 5, 7, 8, 9, 13, 4096}) {
        SCOPED_TRACE(piece);
        pipe_buffer whole(saved, piece);
        load(whole);
        // Every proper prefix is tried, from the empty one to the one that lacks just the last
        // byte of d. The full text is left out, as it must load.
        for (std::size_t cut = 0; cut < saved.size(); ++cut) {
            pipe_buffer part(saved.substr(0, cut), piece);
            EXPECT_THROW(load(part), archive_exception) << cut;
        }
    }
}

}  // namespace
