// The text archives: the exact characters they write, the header, base64
// blocks, the stream they borrow, and what they refuse on input.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/serialization/codecvt_null.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/text_iarchive.hpp>
#include <quelm/serialization/text_oarchive.hpp>
#include <quelm/serialization/vector.hpp>

#include "archive_test_support.hpp"

namespace tt {
using archive_test::pair_of_ints;
using archive_test::tracked;
}  // namespace tt

namespace {

using quelm::archive::archive_exception;
using quelm::archive::class_name_type;
using quelm::archive::no_codecvt;
using quelm::archive::no_header;
using quelm::archive::text_iarchive;
using quelm::archive::text_oarchive;
using quelm::archive::iterators::dataflow_exception;

// Returns what the archive wrote for the given callback. The archive is destroyed before the
// string is read, because its destructor adds the final newline. The header is left out unless the
// caller passes other flags.
template <class F>
std::string written(F&& save, unsigned flags = no_header) {
    std::ostringstream out;
    {
        text_oarchive oa(out, flags);
        save(oa);
    }
    return out.str();
}

TEST(TextArchive, WritesTheWorkedExampleExactly) {
    std::string const text = written(
        [](text_oarchive& oa) {
            tt::tracked t;
            t.member = 7;
            oa << t;
        },
        0);
    // Flags of 0 keep the header: 22 is the length of "serialization::archive" and 20 the library
    // version. The last number is the member set above.
    EXPECT_EQ(text, "22 serialization::archive 20 1 0\n0 7\n");
}

TEST(TextArchive, SeparatesTokensAndCountsStrings) {
    std::string const text = written([](text_oarchive& oa) {
        tt::tracked const* null = nullptr;
        // Characters and bools are written as numbers, 'A' as 65 and 0x20AC as 8364. A string is
        // preceded by its length, here 5, which is why the blank and the newline inside it need no
        // escaping.
        oa << std::string("a b\nc") << std::string() << true << 'A' << (unsigned char)200
           << L'\x20AC' << -5 << null;
    });
    // An empty string leaves two separators side by side; a null pointer is
    // the class id -1.
    EXPECT_EQ(text, "5 a b\nc 0  1 65 200 8364 -5 -1\n");
}

TEST(TextArchive, WritesWideStringsAsLittleEndianUtf16Units) {
    std::string const text =
        written([](text_oarchive& oa) { oa << std::wstring(L"a\u00e9\U0001F600"); });
    // The emoji lies outside the 16-bit range and becomes the pair D83D DE00, so three characters
    // count as 4 units. With two bytes per unit, low byte first, that makes 8 bytes, plus "4 " and
    // the newline: 11. The explicit length is needed because of the NULs.
    EXPECT_EQ(text, std::string("4 a\0\xe9\0\x3d\xd8\0\xde\n", 11));
    // 0x110000 is one past the last code point and has no UTF-16 form.
    EXPECT_THROW(written([](text_oarchive& oa) { oa << std::wstring(1, wchar_t(0x110000)); }),
                 dataflow_exception);
}

TEST(TextArchive, WritesBinaryBlocksAsBase64Lines) {
    // 57 bytes make exactly one line of 76 characters, as 3 bytes turn into 4 characters. The 58th
    // byte is therefore the first to need a second line.
    std::vector<unsigned char> bytes(58);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    std::string const line57 =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";
    struct Case {
        std::size_t count;
        std::string want;
    };
    // The counts cover no data, both kinds of padding, a full line without padding, and the break
    // into a second line.
    Case const cases[] = {
        {0, "\n\n"},
        {1, "\n\nAA==\n"},
        {2, "\n\nAAE=\n"},
        {57, "\n\n" + line57 + "\n"},
        {58, "\n\n" + line57 + "\nOQ==\n"},
    };
    for (Case const& c : cases) {
        std::string const text =
            written([&](text_oarchive& oa) { oa.save_binary(bytes.data(), c.count); });
        EXPECT_EQ(text, c.want) << c.count << " bytes";

        std::istringstream in(text);
        text_iarchive ia(in, no_header);
        // The extra byte holds a marker that must survive, which shows that the load stops at the
        // requested count even when the base64 group is padded.
        std::vector<unsigned char> back(c.count + 1, 0xEE);
        ia.load_binary(back.data(), c.count);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + c.count, bytes.begin())) << c.count;
        EXPECT_EQ(back[c.count], 0xEE) << c.count << " bytes: wrote past the block";
    }
    // The token after a block starts a new line, and reads back.
    std::string const text = written([&](text_oarchive& oa) {
        oa << 5;
        oa.save_binary(bytes.data(), 1);
        oa << 6;
    });
    EXPECT_EQ(text, "5\n\nAA==\n6\n");
    std::istringstream in(text);
    text_iarchive ia(in, no_header);
    int five = 0, six = 0;
    // Starts at 1 so that the expected 0 can only come from the block.
    unsigned char byte = 1;
    ia >> five;
    ia.load_binary(&byte, 1);
    ia >> six;
    EXPECT_EQ(five, 5);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(six, 6);
}

TEST(TextArchive, DecodesBase64StrictlyAndSkipsWhitespace) {
    struct Case {
        std::string text;
        bool ok;
    };
    // In the fourth case the literal is split because E is a hex digit and would be taken into the
    // \x80 escape. "=AE" works with three characters, as they carry 18 bits and two bytes need 16.
    Case const cases[] = {
        {"AAE=", true},
        {" \n A\tA E = ", true},
        {"=AE", true},  // "=" counts as 0
        {"A\x80"
         "E=",
         false},
        {"A*E=", false},
        {"A", false},
        {"", false},
    };
    for (Case const& c : cases) {
        std::istringstream in(c.text);
        text_iarchive ia(in, no_header);
        // Neither start value matches the expected bytes 0 and 1, so an unwritten element would
        // show.
        unsigned char back[2] = {9, 9};
        if (c.ok) {
            ia.load_binary(back, 2);
            EXPECT_EQ(back[0], 0) << '"' << c.text << '"';
            EXPECT_EQ(back[1], 1) << '"' << c.text << '"';
        } else {
            try {
                // Running out of characters is reported with the same code as a character outside
                // the alphabet, so the last two cases share this check.
                ia.load_binary(back, 2);
                ADD_FAILURE() << '"' << c.text << "\" decoded";
            } catch (dataflow_exception const& e) {
                EXPECT_EQ(e.code, dataflow_exception::invalid_base64_character);
            }
        }
    }
}

TEST(TextArchive, ChecksTheHeader) {
    struct Case {
        char const* text;
        int code;  // -1: accepted
        unsigned version;
    };
    // A wrong name or name length is a signature error, while a missing or unreadable token is a
    // stream error. The version must fit 16 bits, so 65536 fails as a token, whereas 21 is read
    // properly and then refused as too new.
    Case const cases[] = {
        {"22 serialization::archive 20", -1, 20},
        {"22 serialization::archive 17", -1, 17},
        {"  22 serialization::archive\n3", -1, 3},
        {"22 serialization::archive 21", archive_exception::unsupported_version, 21},
        {"22 serialization::archivX 20", archive_exception::invalid_signature, 20},
        {"23 serialization::archive! 20", archive_exception::invalid_signature, 20},
        {"17179869184 serialization::archive 20", archive_exception::invalid_signature, 20},
        {"22 serialization::archive 65536", archive_exception::input_stream_error, 20},
        {"22 serialization::archive x", archive_exception::input_stream_error, 20},
        {"22 serialization", archive_exception::input_stream_error, 20},
        {"", archive_exception::input_stream_error, 20},
    };
    for (Case const& c : cases) {
        std::istringstream in(c.text);
        // With no_header the constructor leaves the header alone, and init() can be called inside
        // the try block. The archive object then survives the exception and can be asked for its
        // version.
        text_iarchive ia(in, no_header);
        int code = -1;
        try {
            ia.init();
        } catch (archive_exception const& e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.code) << '"' << c.text << '"';
        // The version is 20 until one has been read, so failures before that point leave 20. A
        // refused 21 is stored before the exception and stays visible.
        EXPECT_EQ(ia.get_library_version(), c.version) << '"' << c.text << '"';
    }
}

TEST(TextArchive, RefusesMalformedTokens) {
    struct Case {
        char const* text;
        char const* what;
    };
    // Each input is loaded as an int, an unsigned char, a bool and a string.
    Case const cases[] = {
        {"2147483648 0 0 0 ", "int above its range"},
        {"-2147483649 0 0 0 ", "int below its range"},
        {"1 65536 0 0 ", "unsigned char above 16 bits"},
        {"1 1 2 0 ", "bool other than 0 or 1"},
        {"1 1 1 -1 ", "negative string length"},
        {"1 1 1 5 abc", "string longer than the input"},
        {"1 1 1 5", "no separator after the length"},
        {"x", "no number"},
        {"1 1", "end of the input"},
    };
    for (Case const& c : cases) {
        std::istringstream in(c.text);
        text_iarchive ia(in, no_header);
        int i = 0;
        unsigned char uc = 0;
        bool b = false;
        std::string s;
        try {
            // Extraction stops at the first bad token, so each case has valid values up to the one
            // it tests: "1 1 2 0 " passes the int and the unsigned char and fails at the bool.
            ia >> i >> uc >> b >> s;
            ADD_FAILURE() << c.what << " was accepted";
        } catch (archive_exception const& e) {
            EXPECT_EQ(e.code, archive_exception::input_stream_error) << c.what;
            // A stream left failed makes later reads through it fail too, instead of resuming in
            // the middle of a token.
            EXPECT_TRUE(in.fail()) << c.what << ": the stream was not left failed";
        }
    }
}

TEST(TextArchive, BoundsClassNamesAndCharacterArrays) {
    // One more than the longest name, for the terminator.
    char name[class_name_type::max_length + 1];
    std::istringstream ok("127 " + std::string(127, 'k'));
    text_iarchive ia_ok(ok, no_header);
    class_name_type n(name);
    ia_ok.load_override(n);
    EXPECT_EQ(std::string(name), std::string(127, 'k'));

    std::istringstream too_long("128 " + std::string(128, 'k'));
    text_iarchive ia_long(too_long, no_header);
    try {
        // A name one character over the limit is refused, not cut to fit.
        ia_long.load_override(n);
        FAIL() << "a 128-character class name loaded";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::class_name_too_long);
    }

    std::istringstream in("3 abc 4 abcd 2 \xe9\0\x3d\xd8\0\xde");
    std::string const source("3 abc 4 abcd 3 \xe9\0\x3d\xd8\0\xde", 21);
    in.str(source);
    text_iarchive ia(in, no_header);
    // Four characters hold "abc" and its terminator with nothing to spare; the next string,
    // "abcd", would need five.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    ia.load(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    try {
        ia.load(buffer, sizeof buffer);
        FAIL() << "4 characters loaded into an array of 4";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::array_size_too_short);
        // The length is checked before any character is stored, so the earlier content is still
        // there after the exception.
        EXPECT_STREQ(buffer, "abc") << "the array changed";
    }
}

TEST(TextArchive, FormatsNumbersInTheClassicFormWhateverTheLocale) {
    std::ostringstream grouped;
    grouped.imbue(archive_test::grouping_locale());
    grouped << 1234;
    // Makes sure that the locale really changes plain stream output; if it did not, the checks
    // below would prove nothing.
    ASSERT_EQ(grouped.str(), "1.234") << "the test locale does not group";

    // The two settings take different paths: with 0 the archive gives the stream a locale of its
    // own, with no_codecvt the stream keeps the grouping locale and the numbers must still come
    // out plain.
    for (unsigned flags : {0u, unsigned(no_codecvt)}) {
        std::ostringstream out;
        out.imbue(archive_test::grouping_locale());
        {
            text_oarchive oa(out, no_header | flags);
            oa << 1234 << 1234.5 << 1234567890123LL;
        }
        EXPECT_EQ(out.str(), "1234 1234.5 1234567890123\n") << "flags " << flags;

        std::istringstream in(out.str());
        // The reading side gets the same locale, in which the dot of 1234.5 would count as a
        // thousands separator.
        in.imbue(archive_test::grouping_locale());
        text_iarchive ia(in, no_header | flags);
        int i = 0;
        double d = 0;
        long long ll = 0;
        ia >> i >> d >> ll;
        EXPECT_EQ(i, 1234);
        EXPECT_EQ(d, 1234.5);
        EXPECT_EQ(ll, 1234567890123LL);
    }
}

// Facets are looked up by the id of the standard codecvt type, so use_facet returns whatever is
// installed in that slot; the dynamic_cast then tells whether it is the archive's own.
template <class Stream>
bool has_codecvt_null(Stream& s) {
    return dynamic_cast<quelm::archive::codecvt_null<char> const*>(
               &std::use_facet<std::codecvt<char, char, std::mbstate_t>>(s.getloc())) != nullptr;
}

TEST(TextArchive, GivesTheStreamBackItsLocaleFlagsAndPrecision) {
    std::locale const original = archive_test::grouping_locale();
    // Settings that would spoil an archive if they stayed on: true would be written as a word and
    // 255 in hexadecimal.
    auto const flags = std::ios_base::hex | std::ios_base::boolalpha | std::ios_base::showpos;
    for (unsigned archive_flags : {0u, unsigned(no_codecvt)}) {
        bool const imbues = archive_flags == 0;
        std::stringstream s;
        s.imbue(original);
        s.flags(flags);
        s.precision(3);
        {
            text_oarchive oa(s, archive_flags);
            // These checks run while the archive is alive, when the stream still has the borrowed
            // settings. The ones after the block see the state its destructor puts back.
            EXPECT_EQ(has_codecvt_null(s), imbues);
            EXPECT_EQ(s.getloc() == original, !imbues);
            EXPECT_FALSE(s.flags() & std::ios_base::boolalpha);
            oa << true << 255;
        }
        EXPECT_TRUE(s.getloc() == original);
        EXPECT_EQ(s.flags(), flags);
        EXPECT_EQ(s.precision(), 3);
        {
            // Reads from the same stream, header included, so the reader too has to set the
            // hexadecimal and boolalpha flags aside and restore them.
            text_iarchive ia(s, archive_flags);
            EXPECT_EQ(has_codecvt_null(s), imbues);
            bool b = false;
            int i = 0;
            ia >> b >> i;
            EXPECT_TRUE(b);
            EXPECT_EQ(i, 255);
        }
        EXPECT_TRUE(s.getloc() == original);
        EXPECT_EQ(s.flags(), flags);
        EXPECT_EQ(s.precision(), 3);
    }
}

TEST(TextArchive, ReportsAFailedWriteAtTheNextOne) {
    // The number below has five digits and the buffer is made for four characters, so the failure
    // falls inside a single token.
    archive_test::limited_buffer buffer(4);
    std::ostream out(&buffer);
    text_oarchive oa(out, no_header);
    oa << 12345;  // cut short: the stream is now failed
    EXPECT_TRUE(out.fail());
    try {
        // The write that was cut short does not throw; the archive notices the failed stream when
        // it begins the next value.
        oa << 1;
        FAIL() << "a write to a failed stream succeeded";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::output_stream_error);
    }
}

// A short input that claims a huge length must fail before anything near
// that size is allocated.
TEST(TextArchive, NeverTrustsAStoredLengthForMemory) {
    struct Case {
        char const* what;
        std::string text;
        void (*load)(text_iarchive&);
    };
    // 17179869184 is 2^34, far more than the few characters that follow could supply. The wide
    // string claims half as many units because each takes two bytes, which comes to the same size.
    Case const cases[] = {
        {"string", "17179869184 abcdefgh",
         [](text_iarchive& ia) {
             std::string s;
             ia >> s;
         }},
        {"wide string", "8589934592 abcdefgh",
         [](text_iarchive& ia) {
             std::wstring s;
             ia >> s;
         }},
        {"vector of classes", "17179869184 0 0 1 2",
         [](text_iarchive& ia) {
             std::vector<tt::pair_of_ints> v;
             ia >> v;
         }},
        {"vector of numbers", "17179869184 1 2 3 4",
         [](text_iarchive& ia) {
             std::vector<int> v;
             ia >> v;
         }},
    };
    for (Case const& c : cases) {
        // Peak memory never falls during a process, so the difference shows growth beyond all
        // earlier use, and a large temporary allocation counts even after it is freed.
        long const before = archive_test::peak_rss_kib();
        auto const start = std::chrono::steady_clock::now();
        std::istringstream in(c.text);
        text_iarchive ia(in, no_header);
        EXPECT_THROW(c.load(ia), archive_exception) << c.what;
        // The time limit catches a loader that allocates little but still works through the
        // claimed count.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        // The figures are in KiB, so the limit is 64 MiB.
        EXPECT_LT(archive_test::peak_rss_kib() - before, 64 * 1024) << c.what;
    }
}

}  // namespace
