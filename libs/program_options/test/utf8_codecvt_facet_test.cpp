// The UTF-8 facet on 32-bit wchar_t: one code point per wchar_t.

#include <quelm/filesystem/detail/utf8_codecvt_facet.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using facet_type = quelm::filesystem::detail::utf8_codecvt_facet;
using result = std::codecvt_base::result;

// Shared by the helpers and tests, and never handed to a locale, so no locale deletes it. Tests
// that install a facet allocate their own with new.
facet_type const facet;

// The outcome of one call to in. The count and text are filled on partial and error too, which
// lets tests check how far the call got.
struct decoded {
    result r;
    std::size_t consumed;  // from_next - from
    std::wstring text;     // [to, to_next)
};

// The conversion state is new in each call, so nothing carries over. A caller resumes by passing
// the bytes from consumed onward again.
decoded decode(std::string const& bytes, std::size_t room = 64) {
    std::mbstate_t state{};
    // The spare element is not offered to the facet, whose output ends at room. It gives data()
    // real storage even when room is 0.
    std::vector<wchar_t> out(room + 1);
    char const* from_next = nullptr;
    wchar_t* to_next = nullptr;
    result const r = facet.in(state, bytes.data(), bytes.data() + bytes.size(), from_next,
                              out.data(), out.data() + room, to_next);
    return {r, static_cast<std::size_t>(from_next - bytes.data()),
            std::wstring(out.data(), to_next)};
}

// Here consumed counts wide characters, while bytes holds the narrow output.
struct encoded {
    result r;
    std::size_t consumed;
    std::string bytes;
};

// Mirror of decode: room is now a limit in bytes, so one character may need up to four of it.
encoded encode(std::wstring const& text, std::size_t room = 64) {
    std::mbstate_t state{};
    std::vector<char> out(room + 1);
    wchar_t const* from_next = nullptr;
    char* to_next = nullptr;
    result const r = facet.out(state, text.data(), text.data() + text.size(), from_next,
                               out.data(), out.data() + room, to_next);
    return {r, static_cast<std::size_t>(from_next - text.data()), std::string(out.data(), to_next)};
}

// Takes numbers so that bytes above 0x7F need no casts at the call, and so that a zero byte is
// kept: bytes({0x00}) has size 1, where a string literal would end at it.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string s;
    for (unsigned b : list) s += static_cast<char>(b);
    return s;
}

// The rows sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000.
TEST(Utf8Facet, EncodesAndDecodesEveryLength) {
    struct Case {
        char32_t cp;
        std::string utf8;
    };
    // For example 0x20AC is 0010 000010 101100 in binary; with the prefixes 1110, 10 and 10 this
    // gives E2 82 AC.
    const Case cases[] = {
        {0x00, bytes({0x00})},
        {0x41, bytes({0x41})},
        {0x7F, bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0xE9, bytes({0xC3, 0xA9})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0x20AC, bytes({0xE2, 0x82, 0xAC})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        // A lone surrogate unit is written and read as its 3-byte form.
        {0xD800, bytes({0xED, 0xA0, 0x80})},
        {0xDFFF, bytes({0xED, 0xBF, 0xBF})},
    };
    for (auto const& c : cases) {
        // The count-and-character constructor keeps the first row's zero as a one-character
        // string.
        std::wstring const wide(1, static_cast<wchar_t>(c.cp));
        encoded const e = encode(wide);
        EXPECT_EQ(e.r, std::codecvt_base::ok) << std::hex << c.cp;
        EXPECT_EQ(e.bytes, c.utf8) << std::hex << c.cp;
        decoded const d = decode(c.utf8);
        EXPECT_EQ(d.r, std::codecvt_base::ok) << std::hex << c.cp;
        EXPECT_EQ(d.text, wide) << std::hex << c.cp;
        EXPECT_EQ(d.consumed, c.utf8.size()) << std::hex << c.cp;
    }
}

// Every scalar value against the C runtime's UTF-8 conversion.
TEST(Utf8Facet, AgreesWithTheRuntimeOnEveryScalarValue) {
    // wcrtomb follows the current locale. uselocale switches it for the calling thread only, so
    // the process-wide locale is left alone.
    locale_t const utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // This can return from the test early, so it comes before the switch, when there is nothing to
    // restore.
    ASSERT_NE(utf8, nullptr) << "the C.UTF-8 locale is missing";
    locale_t const old = uselocale(utf8);
    std::size_t mismatches = 0;
    // Zero is left to the table test. Stopping after five mismatches keeps a general failure from
    // printing over a million lines.
    for (char32_t cp = 1; cp <= 0x10FFFF && mismatches < 5; ++cp) {
        // Surrogates are not scalar values. The runtime reports them as size_t(-1), which would
        // then be taken as a string length below, while the facet writes them in three bytes.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char expected[8];
        std::mbstate_t st{};
        std::size_t const n = std::wcrtomb(expected, static_cast<wchar_t>(cp), &st);
        std::string const want(expected, n);
        encoded const e = encode(std::wstring(1, static_cast<wchar_t>(cp)));
        decoded const d = decode(want);
        if (e.bytes != want || d.text != std::wstring(1, static_cast<wchar_t>(cp))) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(cp);
            ++mismatches;
        }
    }
    // The old locale goes back first, because freeing a locale that is still in use is undefined.
    uselocale(old);
    freelocale(utf8);
}

// Two rules decide the position. A lead that cannot start a character, or a second byte that makes
// the form overlong or too large, is reported at the lead; a byte that is no continuation at all
// is reported at that byte.
TEST(Utf8Facet, RefusesMalformedInputAtTheRightByte) {
    struct Case {
        char const* what;
        std::string input;
        std::size_t error_at;
        std::wstring before;  // converted before the error
    };
    // E0 9F BF would decode to 0x7FF, which fits in two bytes, so it is overlong. F4 90 80 80
    // would be 0x110000, one past the range. In the last row the four bytes before the bad one are
    // 41 F0 9F 98, hence offset 4.
    const Case cases[] = {
        {"overlong '/'", bytes({0xC0, 0xAF}), 0, L""},
        {"overlong 2-byte", bytes({0xC1, 0xBF}), 0, L""},
        {"overlong 3-byte", bytes({0xE0, 0x80, 0xAF}), 0, L""},
        {"overlong 3-byte max", bytes({0xE0, 0x9F, 0xBF}), 0, L""},
        {"overlong 4-byte", bytes({0xF0, 0x80, 0x80, 0xAF}), 0, L""},
        {"overlong 4-byte max", bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0, L""},
        {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), 0, L""},
        {"lead F5", bytes({0xF5, 0x80, 0x80, 0x80}), 0, L""},
        {"5-byte form", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 0, L""},
        {"6-byte form", bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), 0, L""},
        {"FE", bytes({0xFE}), 0, L""},
        {"FF", bytes({0xFF}), 0, L""},
        {"stray continuation", bytes({0x80}), 0, L""},
        {"stray continuation after text", bytes({0x41, 0xBF}), 1, L"A"},
        {"bad second byte", bytes({0xC3, 0x41}), 1, L""},
        {"bad third byte", bytes({0xE2, 0x82, 0x41}), 2, L""},
        {"bad fourth byte", bytes({0x41, 0xF0, 0x9F, 0x98, 0x41}), 4, L"A"},
    };
    for (auto const& c : cases) {
        decoded const d = decode(c.input);
        EXPECT_EQ(d.r, std::codecvt_base::error) << c.what;
        EXPECT_EQ(d.consumed, c.error_at) << c.what;
        // Characters completed before the error are still delivered, but the broken one adds
        // nothing: E2 82 41 consumes two bytes and yields no text.
        EXPECT_EQ(d.text, c.before) << c.what;
    }
}

// Each half is a surrogate in its own 3-byte form. ED A0 BD is D83D and ED B8 80 is DE00, so the
// pair gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
TEST(Utf8Facet, CombinesSurrogatePairsWrittenAsTwoForms) {
    struct Case {
        char const* what;
        std::string input;
        std::wstring want;
    };
    // A high half not followed by a low one stands alone, and the next form is then read afresh.
    // The closing 0x41 in those rows matters, since a high half at the very end of longer input is
    // held back instead.
    const Case cases[] = {
        {"pair", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), L"\U0001F600"},
        {"lowest pair", bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}), L"\U00010000"},
        {"highest pair", bytes({0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}), L"\U0010FFFF"},
        {"lone high then text", bytes({0xED, 0xA0, 0xBD, 0x41}),
         std::wstring{static_cast<wchar_t>(0xD83D), L'A'}},
        {"high then high", bytes({0xED, 0xA0, 0xBD, 0xED, 0xA0, 0xBD, 0x41}),
         std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xD83D), L'A'}},
        {"lone low", bytes({0xED, 0xB8, 0x80}), std::wstring{static_cast<wchar_t>(0xDE00)}},
    };
    for (auto const& c : cases) {
        decoded const d = decode(c.input);
        EXPECT_EQ(d.r, std::codecvt_base::ok) << c.what;
        EXPECT_EQ(d.text, c.want) << c.what;
        EXPECT_EQ(d.consumed, c.input.size()) << c.what;
    }
}

// A sample with every form: cut at every byte, the first call converts the
// complete characters and stops at the cut one; resuming from from_next with
// the rest gives the one-pass result.
TEST(Utf8Facet, TruncatedInputIsPartialAtEveryCut) {
    std::string const sample = bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80,
                                      0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x5A});
    // U+1F600 appears twice because the sample spells it once in four bytes and once as a
    // surrogate pair in six.
    std::wstring const whole = L"A\u00E9\u20AC\U0001F600\U0001F600Z";
    // Byte offsets where a character starts, and the characters before each.
    std::vector<std::pair<std::size_t, std::size_t>> const starts = {
        {0, 0}, {1, 1}, {3, 2}, {6, 3}, {10, 4}, {16, 5}, {17, 6}};
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
        // Finds the last character start at or before the cut. Cut 13 falls between the two
        // surrogate halves and selects {10, 4}: the pair counts as one character, so the first
        // call must stop at byte 10 with four characters.
        auto it = starts.begin();
        while (std::next(it) != starts.end() && std::next(it)->first <= cut) ++it;
        bool const at_boundary = it->first == cut;
        decoded const head = decode(sample.substr(0, cut));
        EXPECT_EQ(head.r, at_boundary ? std::codecvt_base::ok : std::codecvt_base::partial)
            << "cut " << cut;
        EXPECT_EQ(head.consumed, it->first) << "cut " << cut;
        EXPECT_EQ(head.text, whole.substr(0, it->second)) << "cut " << cut;
        // This call has a new state, so the first call may not hide any bytes in the old one.
        // After cut 13 all six bytes of the pair are read again.
        decoded const tail = decode(sample.substr(head.consumed));
        EXPECT_EQ(tail.r, std::codecvt_base::ok) << "cut " << cut;
        EXPECT_EQ(head.text + tail.text, whole) << "cut " << cut;
    }
}

// A high surrogate that ends the input: with characters before it the call
// stops there (its partner may still come); offered alone, as a caller at
// the end of its input does, it stands as its own value.
TEST(Utf8Facet, AHighSurrogateAtTheEndIsKeptOnceNothingCanFollow) {
    struct Case {
        std::string input;
        result first_result;
        std::size_t first_consumed;
        std::wstring whole;  // after offering the rest again
    };
    std::string const high = bytes({0xED, 0xA0, 0x80});
    std::string const last_high = bytes({0xED, 0xAF, 0xBF});
    std::string const low = bytes({0xED, 0xB0, 0x80});
    // In the row with two high halves, the first is settled because the second cannot be its
    // partner, so three bytes are consumed and the second waits. The literal in the last row is
    // split because the letter a would otherwise be read as another hex digit.
    const Case cases[] = {
        {high, std::codecvt_base::ok, 3, L"\xD800"},
        {last_high, std::codecvt_base::ok, 3, L"\xDBFF"},
        {"a" + high, std::codecvt_base::partial, 1, L"a\xD800"},
        {high + high, std::codecvt_base::partial, 3, L"\xD800\xD800"},
        {low + high, std::codecvt_base::partial, 3, L"\xDC00\xD800"},
        {high + low, std::codecvt_base::ok, 6, L"\U00010000"},
        {high + "a", std::codecvt_base::ok, 4, L"\xD800" L"a"},
    };
    for (auto const& c : cases) {
        decoded const d = decode(c.input);
        EXPECT_EQ(d.r, c.first_result) << c.input.size();
        EXPECT_EQ(d.consumed, c.first_consumed) << c.input.size();
        // Offers the held bytes alone, as at the end of input. If the first call took everything,
        // this converts an empty range, which must also be ok with nothing consumed.
        decoded const rest = decode(c.input.substr(d.consumed));
        EXPECT_EQ(rest.r, std::codecvt_base::ok);
        EXPECT_EQ(rest.consumed, c.input.size() - d.consumed);
        EXPECT_EQ(d.text + rest.text, c.whole);
    }
    // A pair cut inside its low half waits for the rest.
    decoded const split = decode(high + low.substr(0, 2));
    // Five bytes give partial with none consumed, although the first three alone would be ok: the
    // started low half shows that a pair may still be completed.
    EXPECT_EQ(split.r, std::codecvt_base::partial);
    EXPECT_EQ(split.consumed, 0u);
    std::mbstate_t state{};
    // length has to agree with in, so a high half offered alone counts as its three bytes.
    EXPECT_EQ(facet.length(state, high.data(), high.data() + 3, 5), 3);
}

// A wide file stream reads a file that ends in a lone high surrogate.
TEST(Utf8Facet, AWideFileEndingInAHighSurrogateReads) {
    std::string const path = ::testing::TempDir() + "utf8_facet_trailing_surrogate.txt";
    std::string const text = "x" + bytes({0xED, 0xA0, 0xBD});
    {
        // The inner scope closes the stream, so the bytes are in the file before it is opened for
        // reading.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::wifstream in(path);
    // The locale takes over the new facet and deletes it with its last copy. It is set before the
    // first read so that the whole file goes through this facet.
    in.imbue(std::locale(std::locale::classic(), new facet_type));
    std::wstring got;
    // The text has no null character, so this delimiter makes getline read to the end of the file.
    std::getline(in, got, L'\0');
    // Reaching the end sets eofbit, which is expected here; only badbit would tell of a failed
    // read.
    EXPECT_FALSE(in.bad());
    EXPECT_EQ(got, L"x\xD83D");
    std::remove(path.c_str());
}

TEST(Utf8Facet, SmallBuffersGiveTheOnePassResult) {
    std::wstring const text = L"a\u00E9\u20AC\U0001F600\U0010FFFFz\u07FF\u0800";
    std::string const once = encode(text).bytes;
    for (std::size_t room = 1; room <= 6; ++room) {
        // Output in pieces of `room` bytes (wide to UTF-8); 4 bytes hold any
        // character.
        if (room >= 4) {
            std::string joined;
            std::wstring rest = text;
            // Partial is normal while text remains. With room 4, the first call fits a and U+00E9
            // in three bytes, and the euro sign must start the next piece.
            while (!rest.empty()) {
                encoded const e = encode(rest, room);
                ASSERT_NE(e.r, std::codecvt_base::error);
                // Without progress the erase below would remove nothing and the loop would not
                // end, so this stops the test.
                ASSERT_GT(e.consumed, 0u) << "room " << room;
                joined += e.bytes;
                rest.erase(0, e.consumed);
            }
            EXPECT_EQ(joined, once) << "room " << room;
        }
        // Input into pieces of `room` characters (UTF-8 to wide).
        std::wstring wide;
        std::string in = once;
        while (!in.empty()) {
            // Room counts wide characters here, and one holds any code point, so even room 1 must
            // make progress.
            decoded const d = decode(in, room);
            ASSERT_NE(d.r, std::codecvt_base::error);
            ASSERT_GT(d.consumed, 0u);
            wide += d.text;
            in.erase(0, d.consumed);
        }
        EXPECT_EQ(wide, text) << "room " << room;
    }
}

TEST(Utf8Facet, OutputThatDoesNotFitIsTakenBackWhole) {
    struct Case {
        wchar_t c;
        std::size_t room;
    };
    // Each room is one byte less than the character needs. The call adds one more for the x in
    // front.
    const Case cases[] = {{0xE9, 1}, {0x20AC, 2}, {0x1F600, 3}};
    for (auto const& c : cases) {
        encoded const e = encode(std::wstring{L'x', c.c}, c.room + 1);
        EXPECT_EQ(e.r, std::codecvt_base::partial) << std::hex << c.c;
        EXPECT_EQ(e.consumed, 1u);
        // No start of the second character may remain. If E2 82 stayed in the output, retrying the
        // euro sign would write those bytes twice.
        EXPECT_EQ(e.bytes, "x");
    }
}

// 0x110000 is the first value past the range. Where wchar_t is signed, -1 would pass a check
// against the upper limit alone. The call stops at the bad value, so b is not written.
TEST(Utf8Facet, RefusesValuesAboveTheUnicodeRange) {
    for (wchar_t c : {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x7FFFFFFF),
                      static_cast<wchar_t>(-1)}) {
        encoded const e = encode(std::wstring{L'a', c, L'b'});
        EXPECT_EQ(e.r, std::codecvt_base::error);
        EXPECT_EQ(e.consumed, 1u);
        EXPECT_EQ(e.bytes, "a");
    }
}

// The result is in bytes, while max limits wide characters. With max 2, the first row takes one
// byte for A and two for U+00E9, giving 3. Counting stops before a cut or malformed character, and
// a surrogate pair is one character of six bytes.
TEST(Utf8Facet, LengthCountsWholeCharacters) {
    struct Case {
        std::string input;
        std::size_t max;
        int want;
    };
    const Case cases[] = {
        {bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x42}), 2, 3},
        {bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x42}), 10, 7},
        {bytes({0x41, 0xE2, 0x82}), 5, 1},
        {bytes({0x80, 0x41, 0x41}), 3, 0},
        {bytes({0xC0, 0xAF}), 3, 0},
        {bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x41}), 1, 6},
    };
    for (auto const& c : cases) {
        std::mbstate_t state{};
        EXPECT_EQ(facet.length(state, c.input.data(), c.input.data() + c.input.size(), c.max),
                  c.want);
    }
}

TEST(Utf8Facet, ReportsItsShape) {
    // Zero is the standard's answer for an encoding whose characters differ in length.
    EXPECT_EQ(facet.encoding(), 0);
    EXPECT_FALSE(facet.always_noconv());
    // Six, not four, because one wide character can come from two 3-byte surrogate forms.
    EXPECT_EQ(facet.max_length(), 6);
    struct Lead {
        unsigned char b;
        unsigned n;
    };
    // The count includes the lead byte. It covers F8 and FC although in refuses those leads, and
    // gives 6 for the stray continuation 0x80.
    for (auto [b, n] : {Lead{0x41, 1}, Lead{0xC3, 2}, Lead{0xE2, 3}, Lead{0xF0, 4},
                        Lead{0xF8, 5}, Lead{0xFC, 6}, Lead{0x80, 6}})
        EXPECT_EQ(facet_type::get_octet_count(b), n) << std::hex << unsigned(b);
    struct Out {
        wchar_t c;
        unsigned n;
    };
    // This count leaves out the lead byte, so 0x7F gives 0 and 0x10000 gives 3.
    for (auto [c, n] : {Out{0x7F, 0}, Out{0x80, 1}, Out{0x7FF, 1}, Out{0x800, 2}, Out{0xFFFF, 2},
                        Out{0x10000, 3}, Out{0x10FFFF, 3}})
        EXPECT_EQ(facet_type::get_cont_octet_out_count(c), n) << std::hex << c;
}

TEST(Utf8Facet, WorksInstalledInALocale) {
    std::locale const loc(std::locale::classic(), new facet_type);
    // The lookup uses the standard base type, so it finds the new facet only if that takes the
    // base's slot in the locale. The call below then reaches it through the virtual functions.
    auto const& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(loc);
    std::mbstate_t state{};
    std::string const in = bytes({0xE2, 0x82, 0xAC});
    wchar_t out[4];
    char const* from_next;
    wchar_t* to_next;
    EXPECT_EQ(cvt.in(state, in.data(), in.data() + 3, from_next, out, out + 4, to_next),
              std::codecvt_base::ok);
    EXPECT_EQ(to_next - out, 1);
    EXPECT_EQ(out[0], 0x20AC);
}

}  // namespace
