/*
 * Tests the codecvt facets that connect wide text to encoded bytes, first by calling them directly
 * and then through file streams. read() and write() each make one conversion call into a small
 * buffer and return the result code, the input consumed and the output produced, so the cases can
 * check exactly where a conversion stops. The CodecvtFiles fixture writes raw bytes to a temporary
 * file and reads them back as wide text. The last test installs the facets through a backend, a
 * manager and a generator. The expected values assume a wchar_t that holds a whole code point.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/generator.hpp>
#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/util/locale_data.hpp>
#include <quelm/locale/util/codecvt.hpp>

namespace {

namespace util = quelm::locale::util;
using quelm::locale::char_facet_t;
using wcodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// The reference lives only as long as some locale holds the facet, so the tests keep the locale in
// a variable beside it.
wcodecvt const& facet_of(std::locale const& loc) { return std::use_facet<wcodecvt>(loc); }

// One do_in call: result, bytes consumed and the units written.
struct in_outcome {
    std::codecvt_base::result result;
    long consumed;
    std::wstring units;
};
// `room` limits the output and may not exceed the 16 units of the buffer. Each call starts from a
// fresh state, so nothing carries over between cases.
in_outcome read(wcodecvt const& f, std::string const& bytes, std::size_t room) {
    std::mbstate_t state{};
    wchar_t buffer[16];
    char const* from_next = nullptr;
    wchar_t* to_next = nullptr;
    auto const r = f.in(state, bytes.data(), bytes.data() + bytes.size(), from_next, buffer,
                        buffer + room, to_next);
    // The facet sets both next pointers even when it stops early, and they give the input consumed
    // and the end of the valid output.
    return {r, from_next - bytes.data(), std::wstring(buffer, to_next)};
}

struct out_outcome {
    std::codecvt_base::result result;
    long consumed;
    std::string bytes;
};
// The counterpart of read(): `consumed` counts wide units here, `room` counts bytes and is again
// at most 16.
out_outcome write(wcodecvt const& f, std::wstring const& units, std::size_t room) {
    std::mbstate_t state{};
    char buffer[16];
    wchar_t const* from_next = nullptr;
    char* to_next = nullptr;
    auto const r = f.out(state, units.data(), units.data() + units.size(), from_next, buffer,
                         buffer + room, to_next);
    return {r, from_next - units.data(), std::string(buffer, to_next)};
}

using std::codecvt_base;

TEST(Codecvt, Utf8FacetReportsWhereInputStops) {
    auto const loc = util::create_utf8_codecvt(std::locale::classic(), char_facet_t::wide);
    auto const& f = facet_of(loc);
    struct Case {
        char const* what;
        std::string bytes;
        std::size_t room;
        codecvt_base::result result;
        long consumed;
        std::wstring units;
    };
    // Partial means that more room or more input would help; error means that the bytes can never
    // be valid. In both cases the characters before the stop are delivered and the consumed count
    // ends just before the offending sequence: "x" followed by a cut euro sign gives 1.
    const Case cases[] = {
        {"emoji", "\xF0\x9F\x98\x80", 1, codecvt_base::ok, 4, {0x1F600}},
        {"room for one of two", "a\xC3\xA9", 1, codecvt_base::partial, 1, L"a"},
        {"cut euro", "x\xE2\x82", 4, codecvt_base::partial, 1, L"x"},
        {"overlong NUL", "x\xC0\x80", 4, codecvt_base::error, 1, L"x"},
        {"surrogate", "\xED\xA0\x80", 4, codecvt_base::error, 0, L""},
        {"empty", "", 4, codecvt_base::ok, 0, L""},
    };
    for (auto const& c : cases) {
        auto const got = read(f, c.bytes, c.room);
        EXPECT_EQ(got.result, c.result) << c.what;
        EXPECT_EQ(got.consumed, c.consumed) << c.what;
        EXPECT_EQ(got.units, c.units) << c.what;
    }
}

TEST(Codecvt, Utf8FacetWritesWholeCharactersOnly) {
    auto const loc = util::create_utf8_codecvt(std::locale::classic(), char_facet_t::wide);
    auto const& f = facet_of(loc);
    struct Case {
        char const* what;
        std::wstring units;
        std::size_t room;
        codecvt_base::result result;
        long consumed;
        std::string bytes;
    };
    // A character is written whole or not at all: the emoji needs 4 bytes, so with room for 3
    // nothing is written and no unit is consumed. The lone surrogate is an error, but the "a"
    // before it has already been written and counted.
    const Case cases[] = {
        {"emoji into 3", {0x1F600}, 3, codecvt_base::partial, 0, ""},
        {"emoji into 4", {0x1F600}, 4, codecvt_base::ok, 1, "\xF0\x9F\x98\x80"},
        {"lone surrogate", {L'a', 0xDC00}, 8, codecvt_base::error, 1, "a"},
        {"above U+10FFFF", {0x110000}, 8, codecvt_base::error, 0, ""},
        {"NUL passes", std::wstring(1, L'\0'), 8, codecvt_base::ok, 1, std::string(1, '\0')},
    };
    for (auto const& c : cases) {
        auto const got = write(f, c.units, c.room);
        EXPECT_EQ(got.result, c.result) << c.what;
        EXPECT_EQ(got.consumed, c.consumed) << c.what;
        EXPECT_EQ(got.bytes, c.bytes) << c.what;
    }
}

TEST(Codecvt, LengthCountsWholeCharactersAndUnshiftWritesNothing) {
    auto const loc = util::create_utf8_codecvt(std::locale::classic(), char_facet_t::wide);
    auto const& f = facet_of(loc);
    // The characters take 1, 4 and 2 bytes, followed by two bytes of a cut euro sign. The lengths
    // for 1, 2 and 3 characters are therefore 1, 5 and 7, and a maximum of 9 still gives 7 because
    // the cut sequence is not counted.
    std::string const text = "a\xF0\x9F\x98\x80\xC3\xA9\xE2\x82";
    struct Case { std::size_t max; int want; };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 5}, {3, 7}, {9, 7}};
    for (auto const& c : cases) {
        std::mbstate_t state{};
        EXPECT_EQ(f.length(state, text.data(), text.data() + text.size(), c.max), c.want)
            << "max " << c.max;
    }
    std::mbstate_t state{};
    char buffer[4];
    char* next = nullptr;
    // UTF-8 has no shift state to close, so the call succeeds and leaves `next` at the start of
    // the buffer.
    EXPECT_EQ(f.unshift(state, buffer, buffer + 4, next), codecvt_base::ok);
    EXPECT_EQ(next, buffer);
    // By the standard's convention, 0 says that the number of bytes per character varies.
    EXPECT_EQ(f.encoding(), 0);
    EXPECT_EQ(f.max_length(), 4);
    EXPECT_FALSE(f.always_noconv());
}

TEST(Codecvt, NarrowFacetsPassBytesThrough) {
    using ccodecvt = std::codecvt<char, char, std::mbstate_t>;
    for (auto const& loc :
         {util::create_utf8_codecvt(std::locale::classic(), char_facet_t::narrow),
          util::create_simple_codecvt(std::locale::classic(), "cp1251", char_facet_t::narrow),
          util::create_codecvt(std::locale::classic(), nullptr, char_facet_t::narrow)}) {
        auto const& f = std::use_facet<ccodecvt>(loc);
        // This answer tells file streams that they may copy the bytes without calling the facet.
        // It has to hold for the null converter as well.
        EXPECT_TRUE(f.always_noconv());
        EXPECT_EQ(f.max_length(), 1);
    }
}

TEST(Codecvt, SimpleFacetUsesItsTables) {
    auto const loc = util::create_simple_codecvt(std::locale::classic(), "cp1251",
                                                 char_facet_t::wide);
    auto const& f = facet_of(loc);
    EXPECT_EQ(read(f, "\xC0\xA8", 4).units, L"\x0410\x0401");
    EXPECT_EQ(write(f, L"\x0410", 4).bytes, "\xC0");
    // The "a" fits the encoding and is consumed; the Han character has no byte in cp1251, so the
    // call stops there with an error.
    auto const han = write(f, L"a\x4E2D", 4);
    EXPECT_EQ(han.result, codecvt_base::error);
    EXPECT_EQ(han.consumed, 1);
    EXPECT_EQ(f.max_length(), 1);
    // 0x98 is the one byte cp1251 leaves undefined.
    auto const bad = read(f, "a\x98", 4);
    EXPECT_EQ(bad.result, codecvt_base::error);
    EXPECT_EQ(bad.consumed, 1);
}

TEST(Codecvt, SimpleFactoryRefusesOtherEncodings) {
    // The type `none` must fail like `wide`, so the encoding name has to be checked even when no
    // facet would be installed.
    for (auto type : {char_facet_t::wide, char_facet_t::none}) {
        try {
            util::create_simple_codecvt(std::locale::classic(), "UTF-8", type);
            // Reached only if nothing was thrown. It records a failure without throwing, so the
            // loop goes on to the next type.
            ADD_FAILURE() << "no error";
        } catch (quelm::locale::conv::invalid_charset_error const& e) {
            EXPECT_STREQ(e.what(), "Invalid or unsupported charset: Invalid simple encoding UTF-8");
        }
    }
}

TEST(Codecvt, NullConverterGivesUsAscii) {
    auto const loc = util::create_codecvt(std::locale::classic(), nullptr, char_facet_t::wide);
    auto const& f = facet_of(loc);
    // U+00E9 lies outside ASCII and cannot be written, just as byte 0x80 below cannot be read.
    EXPECT_EQ(write(f, L"\x00E9", 4).result, codecvt_base::error);
    EXPECT_EQ(write(f, L"ok", 4).bytes, "ok");
    EXPECT_EQ(read(f, "\x80", 4).result, codecvt_base::error);
}

TEST(Codecvt, ClonedConverterFacetReadsTwoByteCharacters) {
    auto const loc = util::create_codecvt(std::locale::classic(),
                                          quelm::locale::create_iconv_converter("SHIFT_JIS"),
                                          char_facet_t::wide);
    auto const& f = facet_of(loc);
    // The limit comes from the converter, whose longest character is two bytes.
    EXPECT_EQ(f.max_length(), 2);
    // "A" takes one byte and the next character two, which makes 3 consumed. The final 0x93 is a
    // lead byte without its second byte, so it stays unread and the result is partial.
    auto const got = read(f, "A\x93\xFA\x93", 8);
    EXPECT_EQ(got.result, codecvt_base::partial);
    EXPECT_EQ(got.consumed, 3);
    EXPECT_EQ(got.units, L"A\x65E5");
    EXPECT_EQ(write(f, L"\x65E5", 8).bytes, "\x93\xFA");
}

class CodecvtFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name in the path keep tests that run at the same time out of
        // each other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("quelm_codecvt_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::wstring read_file(std::string const& bytes, std::locale const& loc) {
        auto const path = dir_ / "text";
        {
            // The enclosing block closes the stream, and so flushes the file, before it is opened
            // for reading. Binary mode keeps the bytes exactly as given.
            std::ofstream out(path, std::ios::binary);
            out << bytes;
        }
        std::wifstream in;
        // The locale is set before the file is opened, so its facet converts from the first byte
        // on.
        in.imbue(loc);
        in.open(path);
        std::wstring text;
        wchar_t c;
        while (in.get(c)) text += c;
        return text;
    }

    std::filesystem::path dir_;
};

TEST_F(CodecvtFiles, WideStreamsReadUtf8AndCp1251Files) {
    // Long enough to cross the stream buffer's chunks at odd places.
    std::string utf8;
    std::wstring want;
    std::string cp1251;
    std::wstring want1251;
    // A UTF-8 line is 1 + 2 + 3 + 4 + 1 = 11 bytes and becomes 5 wide units; a cp1251 line is 9
    // bytes and 9 units. Because 11 and 9 are odd, buffers of an even size end at shifting places
    // in the line, including inside multi-byte characters.
    for (int i = 0; i < 3000; ++i) {
        utf8 += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
        want += L"a\x00E9\x20AC";
        want += wchar_t(0x1F600);
        want += L"\n";
        cp1251 += "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\n";
        want1251 += L"\x041F\x0440\x0438\x0432\x0435\x0442 \x0401\n";
    }
    auto const base = std::locale::classic();
    EXPECT_EQ(read_file(utf8, util::create_utf8_codecvt(base, char_facet_t::wide)), want);
    EXPECT_EQ(read_file(cp1251, util::create_simple_codecvt(base, "cp1251", char_facet_t::wide)),
              want1251);
}

// What a backend does for the code-page category: the UTF-8 facet for UTF-8
// locales, the table facet for the single-byte encodings.
class codepage_backend final : public quelm::locale::localization_backend {
public:
    // The copy takes the locale name along, and the caller owns it.
    localization_backend* clone() const override { return new codepage_backend(*this); }
    void set_option(std::string const& name, std::string const& value) override {
        // Options other than "locale" are ignored.
        if (name == "locale") name_ = value;
    }
    void clear_options() override { name_.clear(); }
    std::locale install(std::locale const& base, quelm::locale::category_t category,
                        char_facet_t type) override {
        // Returning the base unchanged keeps whatever facets it already holds.
        if (category != quelm::locale::category_t::codepage) return base;
        // The name is parsed at each install, so the "locale" option must be set before the call.
        util::locale_data const data(name_);
        if (data.is_utf8()) return util::create_utf8_codecvt(base, type);
        // An encoding that is neither UTF-8 nor one of the single-byte tables makes this throw
        // invalid_charset_error.
        return util::create_simple_codecvt(base, data.encoding(), type);
    }

private:
    std::string name_;
};

TEST_F(CodecvtFiles, WideStreamsReadFilesInGeneratedLocales) {
    quelm::locale::localization_backend_manager manager;
    manager.add_backend("codepage", std::make_unique<codepage_backend>());
    quelm::locale::generator gen(manager);
    // Ten bytes become four units: three characters of two bytes and one of four. The expected
    // string stands in parentheses because the macro would otherwise split its braces at the
    // commas.
    EXPECT_EQ(read_file("\xD0\x9F\xD1\x80\xC3\xA9\xF0\x9F\x98\x80", gen.generate("ru_RU.UTF-8")),
              (std::wstring{0x041F, 0x0440, 0xE9, 0x1F600}));
    // The same first two letters are one byte each in this encoding, so correct text shows that
    // the backend chose the facet by the locale's encoding.
    EXPECT_EQ(read_file("\xCF\xF0\xA8", gen.generate("ru_RU.CP1251")), L"\x041F\x0440\x0401");
}

}  // namespace
