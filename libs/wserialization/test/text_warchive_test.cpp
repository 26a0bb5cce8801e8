// The wide text archives: the characters they write compared with the narrow
// archive's, narrow and wide strings, base64 blocks, the bytes that reach a
// file, and what they refuse on input.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
#include <quelm/wserialization/text_wiarchive.hpp>
#include <quelm/wserialization/text_woarchive.hpp>

#include "archive_test_support.hpp"
#include "wide_test_support.hpp"

namespace wt {

struct tracked {
    int member = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& member;
    }
};

struct pair_of_ints {
    int a = 0;
    int b = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& a& b;
    }
};

}  // namespace wt

QUELM_CLASS_TRACKING(wt::tracked, track_always)

namespace {

using quelm::archive::archive_exception;
using quelm::archive::no_codecvt;
using quelm::archive::no_header;
using wide_test::archive_error_of;
using quelm::archive::text_iarchive;
using quelm::archive::text_oarchive;
using quelm::archive::text_wiarchive;
using quelm::archive::text_woarchive;
using quelm::archive::iterators::dataflow_exception;

template <class Save>
std::wstring written(Save&& save, unsigned flags = no_header) {
    std::wostringstream out;
    {
        text_woarchive oa(out, flags);
        save(oa);
    }
    return out.str();
}

template <class Save>
std::string written_narrow(Save&& save, unsigned flags = no_header) {
    std::ostringstream out;
    {
        text_oarchive oa(out, flags);
        save(oa);
    }
    return out.str();
}

// Each char as the wide character of the same value.
std::wstring widened(std::string const& s) {
    std::wstring w;
    for (char c : s) w.push_back(wchar_t(static_cast<unsigned char>(c)));
    return w;
}

// The same saves through both archives give the same characters, as long
// as the data is ASCII and holds no binary block or wide string.
TEST(WideTextArchive, WritesTheNarrowArchivesTokensAsWideCharacters) {
    auto graph = [](auto& oa) {
        wt::tracked t;
        t.member = 7;
        wt::tracked const* null = nullptr;
        std::vector<wt::pair_of_ints> pairs(2);
        pairs[1].a = -40000;
        oa << t << t << null << pairs << std::string("a b\nc") << std::string() << true << 'A'
           << (unsigned char)200 << L'\x20AC' << -5 << 2.5 << 1e30f;
    };
    std::string const narrow = written_narrow(graph, 0);
    EXPECT_EQ(written(graph, 0), widened(narrow));
    // The worked example of the narrow archive, as wide characters.
    EXPECT_EQ(written([](text_woarchive& oa) { oa << wt::tracked{7}; }, 0),
              L"22 serialization::archive 20 1 0\n0 7\n");
}

// libstdc++'s classic ctype<wchar_t> widens every byte from 0x80 on to WEOF
// and narrows it back to the default: the archive widens and narrows by
// value instead, so that any bytes come back.
TEST(WideTextArchive, NarrowStringsKeepEveryByte) {
    std::string const bytes = "\xC3\xA9\xFF";
    char const array[] = "\x80\x7F\x01";
    std::wstring const text = written([&](text_woarchive& oa) {
        oa << bytes;
        oa.save(array);
    });
    EXPECT_EQ(text, std::wstring(L"3 \xC3\xA9\xFF 3 \x80\x7F\x01\n"));

    std::wistringstream in(text);
    text_wiarchive ia(in, no_header);
    std::string back;
    char back_array[4] = {};
    ia >> back;
    ia.load(back_array, sizeof back_array);
    EXPECT_EQ(back, bytes);
    EXPECT_STREQ(back_array, array);
}

TEST(WideTextArchive, NarrowsCharactersThatNoCharHoldsToNul) {
    std::wistringstream in(L"5 a\u00FF\u0100\u4E00b");
    text_wiarchive ia(in, no_header);
    std::string s;
    ia >> s;
    EXPECT_EQ(s, std::string("a\xFF\0\0b", 5));
}

TEST(WideTextArchive, WritesWideStringsAsTheirCharacters) {
    std::wstring const wide = L"a\u00E9\u4E00\U0001F600";
    std::wstring const text = written([&](text_woarchive& oa) {
        oa << wide;
        oa.save(L"\U0010FFFF");
    });
    EXPECT_EQ(text, L"4 a\u00E9\u4E00\U0001F600 1 \U0010FFFF\n");

    std::wistringstream in(text);
    text_wiarchive ia(in, no_header);
    std::wstring back;
    wchar_t back_array[2] = {};
    ia >> back;
    ia.load(back_array, 2);
    EXPECT_EQ(back, wide);
    EXPECT_EQ(back_array[0], L'\U0010FFFF');
    EXPECT_EQ(back_array[1], L'\0');
}

// A block ends with its own newline: the token after it needs no
// separator, which leaves the characters between tokens as the narrow
// archive has them.
TEST(WideTextArchive, WritesBinaryBlocksAsBase64LinesEndingInANewline) {
    std::vector<unsigned char> bytes(58);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    std::wstring const line57 =
        L"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";
    struct Case {
        std::size_t count;
        std::wstring want;
    };
    Case const cases[] = {
        {0, L"\n\n\n"},
        {1, L"\n\nAA==\n\n"},
        {2, L"\n\nAAE=\n\n"},
        {57, L"\n\n" + line57 + L"\n\n"},
        {58, L"\n\n" + line57 + L"\nOQ==\n\n"},
    };
    for (Case const& c : cases) {
        std::wstring const text =
            written([&](text_woarchive& oa) { oa.save_binary(bytes.data(), c.count); });
        EXPECT_EQ(text, c.want) << c.count << " bytes";

        std::wistringstream in(text);
        text_wiarchive ia(in, no_header);
        std::vector<unsigned char> back(c.count + 1, 0xEE);
        ia.load_binary(back.data(), c.count);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + c.count, bytes.begin())) << c.count;
        EXPECT_EQ(back[c.count], 0xEE) << c.count << " bytes: wrote past the block";
    }

    auto tokens_around_a_block = [&](auto& oa) {
        oa << 5;
        oa.save_binary(bytes.data(), 1);
        oa << 6;
    };
    std::wstring const text = written(tokens_around_a_block);
    EXPECT_EQ(text, L"5\n\nAA==\n6\n");
    EXPECT_EQ(text, widened(written_narrow(tokens_around_a_block)));
    std::wistringstream in(text);
    text_wiarchive ia(in, no_header);
    int five = 0, six = 0;
    unsigned char byte = 1;
    ia >> five;
    ia.load_binary(&byte, 1);
    ia >> six;
    EXPECT_EQ(five, 5);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(six, 6);
}

// Only ASCII is base64: a wide character is never cut to its low byte.
TEST(WideTextArchive, RefusesBase64CharactersOutsideAscii) {
    struct Case {
        wchar_t const* text;
        bool accepted;
    };
    Case const cases[] = {
        {L"\nQUJD", true},
        {L"\n \tQU\nJD", true},
        {L"\n\uFF31UJD", false},  // full-width Q
        {L"\n\u0151UJD", false},  // 0x151: its low byte is 'Q'
        {L"\n\u0100UJD", false},
        {L"\nQU\u3000JD", false},  // ideographic space is no separator here
        {L"\nQUJ", false},         // the end of the input
    };
    for (Case const& c : cases) {
        std::wistringstream in(c.text);
        text_wiarchive ia(in, no_header);
        unsigned char back[3] = {};
        bool accepted = true;
        try {
            ia.load_binary(back, 3);
        } catch (dataflow_exception const& e) {
            EXPECT_EQ(e.code, dataflow_exception::invalid_base64_character);
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << "case " << (&c - cases);
        if (c.accepted) {
            EXPECT_EQ(std::string(back, back + 3), "ABC");
        }
    }
}

// The header's errors are those of the narrow archive, raised as its own
// archive_exception class (the one libquelm_serialization exports).
TEST(WideTextArchive, ChecksTheHeaderWithTheNarrowLibrarysExceptions) {
    struct Case {
        wchar_t const* text;
        int code;  // -1: accepted
        unsigned version;
        char const* message;
    };
    Case const cases[] = {
        {L"22 serialization::archive 20", -1, 20, nullptr},
        {L"22 serialization::archive 17", -1, 17, nullptr},
        {L"22 serialization::archive 21", archive_exception::unsupported_version, 21,
         "unsupported version"},
        {L"22 serialization::archivX 20", archive_exception::invalid_signature, 20,
         "invalid signature"},
        {L"22 serialization::archiv\u0165 20", archive_exception::invalid_signature, 20,
         "invalid signature"},  // 0x165 never narrows to 'e'
        {L"22 serialization::archive \uFF12\uFF10", archive_exception::input_stream_error, 20,
         "input stream error"},  // full-width digits are no digits
        {L"22 serialization", archive_exception::input_stream_error, 20, "input stream error"},
        {L"", archive_exception::input_stream_error, 20, "input stream error"},
    };
    for (Case const& c : cases) {
        std::wistringstream in(c.text);
        text_wiarchive ia(in, no_header);
        int code = -1;
        try {
            ia.init();
        } catch (quelm::archive::archive_exception const& e) {
            code = e.code;
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(code, c.code) << "case " << (&c - cases);
        EXPECT_EQ(ia.get_library_version(), c.version) << "case " << (&c - cases);
    }
}

TEST(WideTextArchive, BoundsClassNamesAndCharacterArrays) {
    auto load_name = [](std::wstring const& text) {
        return archive_error_of([&] {
            std::wistringstream in(text);
            text_wiarchive ia(in, no_header);
            char buffer[128];
            quelm::archive::class_name_type name(buffer);
            ia.load_override(name);
            EXPECT_EQ(std::string(buffer).size(), 127u);
        });
    };
    EXPECT_EQ(load_name(L"127 " + std::wstring(127, L'n')), -1);
    EXPECT_EQ(load_name(L"128 " + std::wstring(128, L'n')), archive_exception::class_name_too_long);

    std::wistringstream in(L"3 abc 3 abc");
    text_wiarchive ia(in, no_header);
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(archive_error_of([&] { ia.load(small, sizeof small); }),
              archive_exception::array_size_too_short);
    EXPECT_EQ(std::string(small, 3), "xxx");
    std::wistringstream win(L"3 abc");
    text_wiarchive wia(win, no_header);
    wchar_t wsmall[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(archive_error_of([&] { wia.load(wsmall, 3); }),
              archive_exception::array_size_too_short);
    EXPECT_EQ(std::wstring(wsmall, 3), L"xxx");
}

// A short input that claims a huge length fails before anything near that
// size is allocated.
TEST(WideTextArchive, NeverTrustsAStoredLengthForMemory) {
    long const before = archive_test::peak_rss_kib();
    auto load = [](std::wstring const& text, auto value) {
        return archive_error_of([&] {
            std::wistringstream in(text);
            text_wiarchive ia(in, no_header);
            ia >> value;
        });
    };
    EXPECT_EQ(load(L"17179869184 abcdefgh", std::string()), archive_exception::input_stream_error);
    EXPECT_EQ(load(L"17179869184 abcdefgh", std::wstring()), archive_exception::input_stream_error);
    EXPECT_EQ(load(L"17179869184 1 2 3", std::vector<int>()),
              archive_exception::input_stream_error);
    EXPECT_LT(archive_test::peak_rss_kib() - before, 64 * 1024);
}

// The file under a wide stream: with the archive's facet, each character is
// its 4 bytes, little-endian, so the archive is the narrow one in UTF-32LE;
// with no_codecvt the stream's own conversion (the classic locale's) gives
// one byte a character here.
TEST(WideTextArchive, ReachesAFileAsUtf32UnlessToldToLeaveTheLocale) {
    char dir_template[] = "/tmp/wser_text_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    std::string const path = std::string(dir_template) + "/archive.txt";
    auto graph = [](auto& oa) { oa << wt::tracked{7} << std::string("\xC3\xA9") << 2.5; };
    std::string const narrow = written_narrow(graph, 0);

    for (unsigned flags : {0u, unsigned(no_codecvt)}) {
        {
            std::wofstream out(path, std::ios::binary);
            text_woarchive oa(out, flags);
            if (flags == 0) {
                graph(oa);
            } else {
                // The classic conversion cannot write the two non-ASCII
                // characters: keep to the ASCII part here.
                oa << wt::tracked{7};
            }
        }
        std::ifstream file(path, std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        if (flags == 0) {
            std::string want;
            for (char c : narrow) want += std::string{c, '\0', '\0', '\0'};
            EXPECT_EQ(bytes, want);
            EXPECT_EQ(bytes.size(), 4 * narrow.size());
            std::wifstream in(path, std::ios::binary);
            text_wiarchive ia(in);
            wt::tracked t;
            std::string s;
            double d = 0;
            ia >> t >> s >> d;
            EXPECT_EQ(t.member, 7);
            EXPECT_EQ(s, "\xC3\xA9");
            EXPECT_EQ(d, 2.5);

            // A file that ends inside a character is a short input, not a
            // stream error of the file buffer's own.
            {
                std::ofstream cut(path, std::ios::binary | std::ios::trunc);
                cut.write(bytes.data(), std::streamsize(bytes.size() - 1));
            }
            std::wifstream cut_in(path, std::ios::binary);
            text_wiarchive cut_ia(cut_in);
            cut_ia >> t >> s;
            EXPECT_EQ(archive_error_of([&] { cut_ia >> d; }), archive_exception::input_stream_error);
        } else {
            EXPECT_EQ(bytes, "22 serialization::archive 20 1 0\n0 7\n");
        }
    }
    std::remove(path.c_str());
    ::rmdir(dir_template);
}

bool has_codecvt_null(std::ios_base const& s) {
    return std::has_facet<quelm::archive::codecvt_null<wchar_t>>(s.getloc());
}

TEST(WideTextArchive, GivesTheStreamBackItsLocaleFlagsAndPrecision) {
    auto const flags = std::ios_base::hex | std::ios_base::boolalpha | std::ios_base::showpos;
    for (unsigned archive_flags : {0u, unsigned(no_codecvt)}) {
        bool const imbues = archive_flags == 0;
        std::wstringstream s;
        s.flags(flags);
        s.precision(3);
        {
            text_woarchive oa(s, archive_flags);
            EXPECT_EQ(has_codecvt_null(s), imbues);
            EXPECT_FALSE(s.flags() & std::ios_base::boolalpha);
            oa << true << 255;
        }
        EXPECT_FALSE(has_codecvt_null(s));
        EXPECT_EQ(s.flags(), flags);
        EXPECT_EQ(s.precision(), 3);
        {
            text_wiarchive ia(s, archive_flags);
            EXPECT_EQ(has_codecvt_null(s), imbues);
            bool b = false;
            int i = 0;
            ia >> b >> i;
            EXPECT_TRUE(b);
            EXPECT_EQ(i, 255);
        }
        EXPECT_FALSE(has_codecvt_null(s));
        EXPECT_EQ(s.flags(), flags);
        EXPECT_EQ(s.precision(), 3);
    }
}

TEST(WideTextArchive, ReportsAFailedWriteAtTheNextOne) {
    wide_test::limited_wide_buffer buffer(4);
    std::wostream out(&buffer);
    text_woarchive oa(out, no_header);
    oa << std::string("too long");  // cut short: the stream is now failed
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(archive_error_of([&] { oa << 1; }), archive_exception::output_stream_error);
}

}  // namespace
