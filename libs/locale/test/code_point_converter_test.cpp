/*
 * Tests the converters that turn one character at a time into a code point and back: plain ASCII,
 * UTF-8, the single-byte tables and the iconv-based one. The helpers decode() and encode() wrap a
 * single call and report both its result and how far it got, because the pointer movement on
 * failure is part of the contract. Tables of cases pin down the edges, and the single-byte
 * encodings are also compared byte by byte with the conversion API.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/base_converter.hpp>

namespace {

namespace util = quelm::locale::util;
using util::base_converter;
constexpr std::uint32_t illegal = base_converter::illegal;
constexpr std::uint32_t incomplete = base_converter::incomplete;

// Decodes the front of `bytes`: the result and how many bytes it moved.
std::pair<std::uint32_t, long> decode(base_converter& cvt, std::string const& bytes) {
    // to_unicode() takes the pointer by reference and advances it, so the difference from the
    // start is the number of bytes consumed.
    char const* p = bytes.data();
    std::uint32_t const c = cvt.to_unicode(p, bytes.data() + bytes.size());
    return {c, p - bytes.data()};
}

// Encodes into `room` bytes: the result and the bytes written.
std::pair<std::uint32_t, std::string> encode(base_converter& cvt, std::uint32_t u, int room) {
    char buffer[8] = {};
    std::uint32_t const n = cvt.from_unicode(u, buffer, buffer + room);
    // A result up to 4 is taken as a byte count. Illegal and incomplete are expected to be larger
    // and give an empty string, which keeps them from being used as a length.
    return {n, n <= 4 ? std::string(buffer, n) : std::string()};
}

TEST(CodePointConverters, DecodeAndMoveOnlyWhereTheContractSays) {
    base_converter ascii;
    auto utf8 = util::create_utf8_converter();
    auto cp1252 = util::create_simple_converter("cp1252");
    // The case table dereferences this pointer, so the test has to stop here if the encoding is
    // not found.
    ASSERT_TRUE(cp1252);
    struct Case {
        char const* what;
        base_converter& cvt;
        std::string bytes;
        std::uint32_t code;
        long moved;
    };
    // A cut sequence such as E2 82, two of the euro sign's three bytes, is incomplete and leaves
    // the pointer in place, so the caller can retry with more input. Illegal input also stays put
    // for ASCII and UTF-8, whereas the single-byte table steps over its undefined byte.
    const Case cases[] = {
        {"ascii letter", ascii, "A", 'A', 1},
        {"ascii high byte", ascii, "\x80", illegal, 0},
        {"ascii empty", ascii, "", incomplete, 0},
        {"utf8 euro", *utf8, "\xE2\x82\xAC!", 0x20AC, 3},
        {"utf8 cut", *utf8, "\xE2\x82", incomplete, 0},
        {"utf8 overlong", *utf8, "\xC0\x80", illegal, 0},
        {"utf8 surrogate", *utf8, "\xED\xA0\x80", illegal, 0},
        {"utf8 too large", *utf8, "\xF4\x90\x80\x80", illegal, 0},
        {"cp1252 euro", *cp1252, "\x80", 0x20AC, 1},
        {"cp1252 undefined moves on", *cp1252, "\x81", illegal, 1},
        {"cp1252 empty", *cp1252, "", incomplete, 0},
    };
    for (auto const& c : cases) {
        auto const got = decode(c.cvt, c.bytes);
        EXPECT_EQ(got.first, c.code) << c.what;
        EXPECT_EQ(got.second, c.moved) << c.what;
    }
}

TEST(CodePointConverters, EncodeIntoTheRoomGiven) {
    base_converter ascii;
    auto utf8 = util::create_utf8_converter();
    auto cp1252 = util::create_simple_converter("cp1252");
    struct Case {
        char const* what;
        base_converter& cvt;
        std::uint32_t u;
        int room;
        std::uint32_t result;
        std::string bytes;
    };
    // Lack of room gives incomplete, as for the three-byte euro sign into 2 bytes. The surrogate
    // with no room at all is still illegal, so validity has to be judged before space.
    const Case cases[] = {
        {"ascii", ascii, 'z', 1, 1, "z"},
        {"ascii e-acute", ascii, 0xE9, 1, illegal, ""},
        {"ascii no room", ascii, 'z', 0, incomplete, ""},
        {"euro into 2", *utf8, 0x20AC, 2, incomplete, ""},
        {"euro into 3", *utf8, 0x20AC, 3, 3, "\xE2\x82\xAC"},
        {"surrogate, no room", *utf8, 0xD800, 0, illegal, ""},
        {"above U+10FFFF", *utf8, 0x110000, 4, illegal, ""},
        {"emoji", *utf8, 0x1F600, 4, 4, "\xF0\x9F\x98\x80"},
        {"cp1252 euro", *cp1252, 0x20AC, 1, 1, "\x80"},
        {"cp1252 NUL", *cp1252, 0, 1, 1, std::string(1, '\0')},
        {"cp1252 han", *cp1252, 0x4E2D, 1, illegal, ""},
    };
    for (auto const& c : cases) {
        auto const got = encode(c.cvt, c.u, c.room);
        EXPECT_EQ(got.first, c.result) << c.what;
        if (c.result <= 4) EXPECT_EQ(got.second, c.bytes) << c.what;
    }
}

TEST(CodePointConverters, SimpleEncodingsAreTheThirtyInByteOrder) {
    auto const names = util::get_simple_encodings();
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(names.front(), "cp1250");
    EXPECT_EQ(names.back(), "windows1257");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(util::create_simple_converter("ISO-8859-15"));
    EXPECT_FALSE(util::create_simple_converter("UTF-8"));
    EXPECT_FALSE(util::create_simple_converter("cp866"));
    // This variant hands back a raw pointer and reports an unknown name as null.
    EXPECT_EQ(util::create_simple_converter_new_ptr("cp866"), nullptr);
}

TEST(CodePointConverters, EverySimpleEncodingRoundTripsEveryByte) {
    for (auto const& name : util::get_simple_encodings()) {
        auto cvt = util::create_simple_converter(name);
        ASSERT_TRUE(cvt) << name;
        // The reference: the conversion API on the whole byte range.
        auto reference = quelm::locale::conv::detail::make_utf_encoder<wchar_t>(
            name, quelm::locale::conv::skip);
        int defined = 0;
        // Zero is left out here; the encoding table above covers NUL for cp1252.
        for (int b = 1; b < 256; ++b) {
            std::string const byte(1, static_cast<char>(b));
            std::uint32_t const u = decode(*cvt, byte).first;
            std::wstring const want = reference->convert(byte.data(), byte.data() + 1);
            // With `skip`, a byte the encoding leaves undefined yields an empty string, so any
            // size but 1 means the converter must answer illegal.
            if (want.size() != 1) {
                EXPECT_EQ(u, illegal) << name << " byte " << b;
                continue;
            }
            ++defined;
            EXPECT_EQ(u, static_cast<std::uint32_t>(want[0])) << name << " byte " << b;
            EXPECT_EQ(encode(*cvt, u, 1).second, byte) << name << " byte " << b;
        }
        // Bytes 1 to 127 make 127 characters. The bound keeps the test from passing when nearly
        // all bytes were skipped as undefined.
        EXPECT_GE(defined, 127) << name;
    }
}

TEST(CodePointConverters, CollidingHashSlotsStillEncode) {
    // U+0401 lands in the slot of U+0001; byte 0xA8 in cp1251.
    auto cvt = util::create_simple_converter("cp1251");
    // The two code points differ by 0x400 and compete for one slot. Both must encode correctly, so
    // the lookup may not take the first slot's content without checking it.
    EXPECT_EQ(encode(*cvt, 0x0001, 1).second, "\x01");
    EXPECT_EQ(encode(*cvt, 0x0401, 1).second, "\xA8");
    EXPECT_EQ(encode(*cvt, 0x0410, 1).second, "\xC0");
}

TEST(CodePointConverters, IconvConverterReadsOneAndTwoByteCharacters) {
    auto sjis = quelm::locale::create_iconv_converter("SHIFT_JIS");
    ASSERT_TRUE(sjis);
    EXPECT_FALSE(sjis->is_thread_safe());
    EXPECT_EQ(sjis->max_len(), 2);
    struct Case {
        char const* what;
        std::string bytes;
        std::uint32_t code;
        long moved;
    };
    // 0x93 starts a two-byte character: alone it is incomplete, but followed by 0x20, which cannot
    // be a second byte, it is illegal. Neither case moves the pointer.
    const Case cases[] = {
        {"ascii", "A", 'A', 1},
        {"half-width katakana", "\xB1", 0xFF71, 1},
        {"two bytes", "\x93\xFA", 0x65E5, 2},
        {"lone lead", "\x93", incomplete, 0},
        {"bad trail", std::string("\x93\x20", 2), illegal, 0},
        {"not a lead", "\xA0", illegal, 0},
    };
    for (auto const& c : cases) {
        auto const got = decode(*sjis, c.bytes);
        EXPECT_EQ(got.first, c.code) << c.what;
        EXPECT_EQ(got.second, c.moved) << c.what;
    }
    // The clone has to encode by itself, and the unique_ptr takes ownership of the raw pointer.
    std::unique_ptr<base_converter> copy(sjis->clone());
    EXPECT_EQ(encode(*copy, 0x65E5, 2).second, "\x93\xFA");
    // A two-byte character that does not fit is incomplete, while the euro sign below has room and
    // is illegal because the encoding lacks it.
    EXPECT_EQ(encode(*copy, 0x65E5, 1).first, incomplete);
    EXPECT_EQ(encode(*copy, 'A', 1).second, "A");
    EXPECT_EQ(encode(*copy, 0, 1).second, std::string(1, '\0'));
    EXPECT_EQ(encode(*copy, 0x0410, 2).second, "\x84\x40");
    EXPECT_EQ(encode(*copy, 0x20AC, 2).first, illegal);
    EXPECT_FALSE(quelm::locale::create_iconv_converter("no-such-encoding"));
}

}  // namespace
