/*
 * Checks conversion between byte charsets, UTF-8 and wide text, through converters made for a
 * fixed backend (iconv, ICU or winapi) and through the free functions, which take no backend. Many
 * cases go through a helper that folds the converted text or the error into one string, so success
 * and failure are compared in the same way. Under stop a bad or unmappable character must raise an
 * error, under skip it must vanish, and where the backends drop different bytes the tables say so.
 * The wide expectations assume a 32-bit wchar_t, and several tests reuse one converter to show
 * that no state leaks between texts.
 */
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/conv.hpp>

namespace {

namespace conv = quelm::locale::conv;
using conv::detail::conv_backend;

struct family {
    char const* name;
    conv_backend backend;
};
// Tests that loop over this table expect the same result from all three backends; the name only
// labels a failure.
const family families[] = {
    {"iconv", conv_backend::iconv}, {"icu", conv_backend::icu}, {"winapi", conv_backend::winapi}};

// The outcome of one conversion as one line: the text in hex, or the error.
template <typename Convert>
std::string outcome(Convert&& convert) {
    // An empty result gives an empty string, which differs from both error texts. Exceptions of
    // other types are not caught here and fail the test.
    try {
        auto const text = convert();
        std::string hex;
        char buffer[16];
        for (auto c : text) {
            // The cast to the unsigned type of the same width stops sign extension: the char 0xC3
            // prints as C3, not FFFFFFC3. A 32-bit unit needs at most a space, eight digits and
            // the NUL, which fits the buffer.
            std::snprintf(buffer, sizeof buffer, hex.empty() ? "%X" : " %X",
                          static_cast<unsigned>(static_cast<std::make_unsigned_t<
                                                    std::remove_cv_t<decltype(c)>>>(c)));
            hex += buffer;
        }
        return hex;
    } catch (conv::conversion_error const&) {
        // The message is dropped here, while a charset error returns its text, so that tests can
        // check which name it reports.
        return "conversion_error";
    } catch (conv::invalid_charset_error const& e) {
        return e.what();
    }
}

// Builds a new converter for each call, so no case depends on the one before. Callers pass C
// strings, which end at the first NUL, so their tables cannot hold a zero byte.
std::string to_wide(std::string const& bytes, conv::method_type how, conv_backend backend) {
    auto cvt = conv::detail::make_utf_encoder<wchar_t>("UTF-8", how, backend);
    return outcome([&] { return cvt->convert(bytes.data(), bytes.data() + bytes.size()); });
}

TEST(Conv, EveryFamilyReadsUtf8Strictly) {
    struct Case {
        char const* bytes;
        char const* want;
    };
    // The good rows end at the highest code point, and the bad ones sit just past a limit: E0 9F
    // BF would decode to 7FF, which fits in two bytes, ED A0 80 to D800, and F4 90 80 80 to
    // 110000, one above 10FFFF.
    const Case cases[] = {
        {"A\xC3\xA9", "41 E9"},
        {"\xE2\x82\xAC", "20AC"},
        {"\xF0\x9F\x98\x80", "1F600"},
        {"\xF4\x8F\xBF\xBF", "10FFFF"},
        {"\xC0\x80", "conversion_error"},          // overlong NUL
        {"\xE0\x9F\xBF", "conversion_error"},      // overlong three-byte form
        {"\xED\xA0\x80", "conversion_error"},      // a surrogate
        {"\xF4\x90\x80\x80", "conversion_error"},  // above U+10FFFF
        {"A\xE2", "conversion_error"},             // cut short
        {"\x80", "conversion_error"},
    };
    for (auto const& f : families)
        for (auto const& c : cases)
            EXPECT_EQ(to_wide(c.bytes, conv::stop, f.backend), c.want) << f.name << " " << c.bytes;
    // utf_to_utf takes neither charset nor backend, yet must accept and refuse exactly the same
    // rows.
    for (auto const& c : cases)
        EXPECT_EQ(outcome([&] {
                      return conv::utf_to_utf<wchar_t>(c.bytes, c.bytes + std::strlen(c.bytes),
                                                       conv::stop);
                  }),
                  c.want)
            << "utf_to_utf " << c.bytes;
}

TEST(Conv, SkipDropsWhatEachFamilyRefuses) {
    // Our own reader drops every byte read for a bad sequence, the byte that
    // broke it included; iconv steps over what it refuses, as `iconv -c`.
    struct Case {
        char const* bytes;
        char const* winapi;
        char const* iconv;
    };
    // In the first row E2 opens a three-byte form and 41 breaks it. The winapi reader has consumed
    // both and goes on at 42; iconv steps over E2 alone and reads 41 again as a letter. The third
    // literal is split because a hex escape takes in all hex digits after it, and b is one.
    const Case cases[] = {
        {"\xE2\x41\x42", "42", "41 42"},
        {"A\xE2", "41", "41"},
        {"a\xFF" "b", "61 62", "61 62"},
        {"\xC0\x80x", "78", "78"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(to_wide(c.bytes, conv::skip, conv_backend::winapi), c.winapi) << c.bytes;
        EXPECT_EQ(to_wide(c.bytes, conv::skip, conv_backend::iconv), c.iconv) << c.bytes;
        std::string const bytes = c.bytes;
        // No method is passed here, so this also pins the default: it must skip, with the same
        // losses as the winapi backend.
        EXPECT_EQ(outcome([&] {
                      return conv::utf_to_utf<wchar_t>(bytes.data(), bytes.data() + bytes.size());
                  }),
                  c.winapi);
    }
}

TEST(Conv, EmptyInputGivesEmptyOutputEverywhere) {
    // Both pointers of each range are the same valid address, so the range is empty but not null.
    char const* none = "";
    wchar_t const* wnone = L"";
    for (auto const& f : families)
        for (auto how : {conv::skip, conv::stop}) {
            // Stop must not take an empty text for a truncated one, and skip must add nothing, in
            // each direction and for each result type.
            EXPECT_EQ(conv::detail::make_utf_encoder<char>("ISO-8859-1", how, f.backend)
                          ->convert(none, none),
                      "")
                << f.name;
            EXPECT_EQ(conv::detail::make_utf_encoder<wchar_t>("ISO-8859-1", how, f.backend)
                          ->convert(none, none),
                      L"")
                << f.name;
            EXPECT_EQ(conv::detail::make_utf_decoder<char>("ISO-8859-1", how, f.backend)
                          ->convert(none, none),
                      "")
                << f.name;
            EXPECT_EQ(conv::detail::make_utf_decoder<wchar_t>("ISO-8859-1", how, f.backend)
                          ->convert(wnone, wnone),
                      "")
                << f.name;
            EXPECT_EQ(conv::detail::make_narrow_converter("UTF-8", "ISO-8859-1", how, f.backend)
                          ->convert(none, none),
                      "")
                << f.name;
        }
}

TEST(Conv, UnknownCharsetsNameThemselvesInTheError) {
    // Converts an empty null range, so the outcome depends on the name alone: an empty string
    // means the charset was accepted, an error text that it was refused.
    auto const wide_winapi = [](std::string const& name) {
        return outcome([&] {
            return conv::detail::make_utf_encoder<wchar_t>(name, conv::skip, conv_backend::winapi)
                ->convert(nullptr, nullptr);
        });
    };
    char const text[] = "x";
    struct Case {
        char const* what;
        std::function<std::string()> call;
        char const* want;
    };
    // Both two-charset forms report the names in the order of their arguments. between takes the
    // target first and so reports "to-zz or from-zz"; the narrow factory takes the source first
    // and reports "src-zz or dst-zz".
    const Case cases[] = {
        {"to_utf", [&] { return outcome([&] { return conv::to_utf<char>(text, text + 1, "zz", conv::skip); }); },
         "Invalid or unsupported charset: zz"},
        {"from_utf", [&] { return outcome([&] { return conv::from_utf<char>(text, text + 1, "zz", conv::skip); }); },
         "Invalid or unsupported charset: zz"},
        {"between", [&] { return outcome([&] { return conv::between(text, text + 1, "to-zz", "from-zz", conv::skip); }); },
         "Invalid or unsupported charset: to-zz or from-zz"},
        {"narrow", [&] { return outcome([&] {
             return conv::detail::make_narrow_converter("src-zz", "dst-zz", conv::skip)->convert(text, text + 1); }); },
         "Invalid or unsupported charset: src-zz or dst-zz"},
        {"backend 4", [&] { return outcome([&] {
             // UTF-8 itself is a good name; a backend value that is not served is reported through
             // the same charset error.
             return conv::detail::make_utf_encoder<char>("UTF-8", conv::skip, conv_backend(4))->convert(text, text + 1); }); },
         "Invalid or unsupported charset: UTF-8"},
        // iconv knows it, the code page table does not.
        {"winapi only", [&] { return wide_winapi("ISO-8859-16"); },
         "Invalid or unsupported charset: ISO-8859-16"},
        {"winapi knows", [&] { return wide_winapi("ISO-8859-2"); }, ""},
    };
    // The calls run here, not when the table is built, so a failure is labelled with its own row.
    for (auto const& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
}

TEST(Conv, AnyFallsBackToIcuForNamesIconvRefuses) {
    // "windows1250" (no dash) is an ICU alias that iconv does not know.
    char const text[] = "\x8A";  // S with caron
    // With no backend named, the conversion must succeed although iconv refuses the name. Byte 8A
    // in this code page is U+0160, hence "160".
    EXPECT_EQ(outcome([&] { return conv::to_utf<wchar_t>(text, text + 1, "windows1250", conv::stop); }),
              "160");
    EXPECT_EQ(outcome([&] {
                  // The same name with the backend fixed to iconv must fail, which shows that the
                  // result above came from the fallback.
                  return conv::detail::make_utf_encoder<wchar_t>("windows1250", conv::stop,
                                                                 conv_backend::iconv)
                      ->convert(text, text + 1);
              }),
              "Invalid or unsupported charset: windows1250");
}

TEST(Conv, IconvStopsOnIrreversibleConversions) {
    // ASCII has no e with acute. With //TRANSLIT iconv may write a substitute and count it as an
    // irreversible conversion instead of failing, so stop has to look at that count and not just
    // at the error return.
    std::string const text = "caf\xC3\xA9";
    EXPECT_EQ(outcome([&] {
                  return conv::from_utf<char>(text.data(), text.data() + text.size(),
                                              "ASCII//TRANSLIT", conv::stop);
              }),
              "conversion_error");
    // Checks just that no error comes out, because the substitute text differs between iconv
    // implementations and locales.
    EXPECT_NE(outcome([&] {
                  return conv::from_utf<char>(text.data(), text.data() + text.size(),
                                              "ASCII//TRANSLIT", conv::skip);
              }),
              "conversion_error");
}

TEST(Conv, IconvAlwaysEndsWithTheResetCall) {
    // A stateful target shows the reset call: it shifts back to ASCII, also
    // when the last bytes were refused and skipped.
    auto const jis = [](std::string const& utf8) {
        // The target charset comes before the source: this reads UTF-8 and writes ISO-2022-JP.
        return conv::between(utf8.data(), utf8.data() + utf8.size(), "ISO-2022-JP", "UTF-8",
                             conv::skip);
    };
    // ESC $ B shifts to JIS X 0208, "F|" is U+65E5, and ESC ( B is the shift back. Nothing in the
    // input asks for that last part; it comes from the reset call.
    EXPECT_EQ(jis("\xE6\x97\xA5"), "\x1B$BF|\x1B(B");
    // Here the input ends in a refused byte, and in the next line in a cut character. Leaving the
    // loop early on either would lose the shift back.
    EXPECT_EQ(jis("\xE6\x97\xA5\xFF"), "\x1B$BF|\x1B(B");
    EXPECT_EQ(jis("\xE6\x97\xA5\xE6\x97"), "\x1B$BF|\x1B(B");
    // The x already forces the shift to ASCII, so the reset has nothing to add and the escape
    // appears once, before the x.
    EXPECT_EQ(jis("\xE6\x97\xA5\xFFx"), "\x1B$BF|\x1B(Bx");
}

TEST(Conv, SkipStepsOverOneWholeUnitOfTheSource) {
    // What `iconv -c` gives for the same bytes: a refused UTF-16 or UTF-32
    // unit goes as a whole, and a refused multi-byte sequence by the
    // encoding's own length, so no character is made up from its pieces.
    using namespace std::string_literals;
    struct Case {
        char const* what;
        char const* charset;
        std::string bytes;
        char const* utf8;  // hex of the UTF-8 result
        char const* wide;  // hex of the wchar_t result
        bool icu_too;      // ICU's skip gives the same
    };
    // Dropping one byte instead of a whole unit would shift the rest. In the first row, after a
    // (61 00), the refused unit is 00 D8; without its 00 the next unit would be D8 62, read as
    // U+62D8, and b would be lost. The Shift_JIS rows show the other side: 85 40 is a well-formed
    // pair and goes whole, while after F0 just the lead byte goes and 40 stays as "@". The s
    // suffix keeps the embedded zero bytes in the strings.
    const Case cases[] = {
        {"lone high surrogate", "UTF-16LE", "a\0\0\xD8" "b\0"s, "61 62", "61 62", true},
        {"lone low surrogate", "UTF-16LE", "a\0\0\xDC" "b\0"s, "61 62", "61 62", true},
        {"lone surrogate, big-endian", "UTF-16BE", "\0a\xD8\0\0b"s, "61 62", "61 62", true},
        {"odd byte at the end", "UTF-16LE", "a\0b"s, "61", "61", true},
        {"above U+10FFFF", "UTF-32LE", "a\0\0\0" "\0\0\x11\0" "b\0\0\0"s, "61 62", "61 62", true},
        {"surrogate value", "UTF-32BE", "\0\0\0a" "\0\0\xD8\0" "\0\0\0b"s, "61 62", "61 62", true},
        {"unmapped pair", "Shift_JIS", "a\x85\x40" "c"s, "61 63", "61 63", false},
        {"bad trail byte", "Shift_JIS", "a\xF0\x40" "c"s, "61 40 63", "61 40 63", false},
        {"unmapped pair", "EUC-KR", "a\xC9\xA1" "c"s, "61 63", "61 63", false},
        // A character cut by the end goes whole: its last bytes read alone
        // would give "0".
        {"cut four-byte form", "GB18030", "a\x81\x30\x81"s, "61", "61", false},
    };
    for (auto const& c : cases) {
        // The range comes from size(), since the UTF-16 and UTF-32 rows contain zero bytes that
        // would end a C string.
        char const* first = c.bytes.data();
        char const* last = first + c.bytes.size();
        for (auto const& f : families) {
            // iconv runs each row, ICU just the rows marked for it, and winapi none.
            if (f.backend == conv_backend::winapi || (!c.icu_too && f.backend != conv_backend::iconv))
                continue;
            EXPECT_EQ(outcome([&] {
                          return conv::detail::make_narrow_converter(c.charset, "UTF-8",
                                                                     conv::skip, f.backend)
                              ->convert(first, last);
                      }),
                      c.utf8)
                << f.name << " " << c.what;
            // The wide result takes a separate path from the UTF-8 one, so the same loss has to be
            // shown for both.
            EXPECT_EQ(outcome([&] {
                          return conv::detail::make_utf_encoder<wchar_t>(c.charset, conv::skip,
                                                                         f.backend)
                              ->convert(first, last);
                      }),
                      c.wide)
                << f.name << " " << c.what;
        }
        // The free functions run for each row, also those where ICU's skip differs, so they have
        // to give iconv's answer.
        EXPECT_EQ(outcome([&] { return conv::between(first, last, "UTF-8", c.charset, conv::skip); }),
                  c.utf8)
            << c.what;
        EXPECT_EQ(outcome([&] { return conv::to_utf<wchar_t>(first, last, c.charset, conv::skip); }),
                  c.wide)
            << c.what;
    }
}

TEST(Conv, EachTextStartsInTheInitialShiftState) {
    // The first text ends inside a two-byte character while shifted to
    // JIS X 0208; the next one is plain ASCII and must read as such.
    for (auto how : {conv::stop, conv::skip}) {
        // One converter serves both texts on purpose; a new one for the second text would hide a
        // leftover shift state.
        auto cvt = conv::detail::make_utf_encoder<char>("ISO-2022-JP", how, conv_backend::iconv);
        // ESC $ B shifts, "F|" is U+65E5, and the last F is the first half of a character that
        // never ends. Stop reports it; skip keeps the one whole character, E6 97 A5 in UTF-8.
        std::string const cut = "\x1B$BF|F";
        std::string const plain = "AB";
        EXPECT_EQ(outcome([&] { return cvt->convert(cut.data(), cut.data() + cut.size()); }),
                  how == conv::stop ? "conversion_error" : "E6 97 A5");
        // If the shift were still in force, the bytes 41 42 would be read as one two-byte
        // character instead of two letters.
        EXPECT_EQ(cvt->convert(plain.data(), plain.data() + plain.size()), "AB");
    }
}

TEST(Conv, MissingCharactersFailUnderStopAndVanishUnderSkip) {
    // The literal is split before b, which the hex escape would otherwise take as a further digit.
    // U+4E2D has no place in windows-1252, while its neighbours do.
    std::wstring const text = L"a\x4E2D" L"b";
    struct Case {
        char const* what;
        conv_backend backend;
    };
    for (auto const& f : families) {
        auto const run = [&](conv::method_type how) {
            return outcome([&] {
                return conv::detail::make_utf_decoder<wchar_t>("windows-1252", how, f.backend)
                    ->convert(text.data(), text.data() + text.size());
            });
        };
        // Under skip the missing character leaves no trace, not even a substitute such as a
        // question mark.
        EXPECT_EQ(run(conv::skip), "61 62") << f.name;
        EXPECT_EQ(run(conv::stop), "conversion_error") << f.name;
    }
    std::string const utf8 = "a\xE4\xB8\xAD" "b";
    // The same text as UTF-8: the three bytes E4 B8 AD are one missing character and must go
    // together. The charset is spelled "cp1252" here, and each backend has to know that name too.
    for (auto const& f : families)
        EXPECT_EQ(outcome([&] {
                      return conv::detail::make_utf_decoder<char>("cp1252", conv::skip, f.backend)
                          ->convert(utf8.data(), utf8.data() + utf8.size());
                  }),
                  "61 62")
            << f.name;
}

TEST(Conv, WindowsFamilyPassesNulsAndCleansUtf8) {
    // The explicit length is needed: built from the pointer alone, the string would end at the
    // first NUL and hold just x.
    std::wstring const text(L"x\0y\0z", 5);
    for (auto how : {conv::skip, conv::stop})
        EXPECT_EQ(conv::detail::make_utf_decoder<wchar_t>("cp1252", how, conv_backend::winapi)
                      ->convert(text.data(), text.data() + text.size()),
                  std::string("x\0y\0z", 5));
    // Source and target are both UTF-8, yet the text must still be decoded and checked, not copied
    // through.
    auto clean = conv::detail::make_narrow_converter("UTF-8", "UTF-8", conv::skip,
                                                     conv_backend::winapi);
    // Bad pieces sit in the middle and at the end: the overlong C0 80, the surrogate ED A0 80 and
    // a lone E2. The good characters between them, the space included, have to survive in order.
    std::string const dirty = "ok \xC3\xA9\xC0\x80 \xED\xA0\x80\xF0\x9F\x98\x80\xE2";
    EXPECT_EQ(clean->convert(dirty.data(), dirty.data() + dirty.size()),
              "ok \xC3\xA9 \xF0\x9F\x98\x80");
    auto strict = conv::detail::make_narrow_converter("UTF-8", "UTF-8", conv::stop,
                                                      conv_backend::winapi);
    // The same bytes under stop give no partial text, just the error.
    EXPECT_THROW(strict->convert(dirty.data(), dirty.data() + dirty.size()), conv::conversion_error);
    // Wide input: invalid code points are dropped one unit each.
    std::wstring const bad = {0xD800, L'A', L'B', 0x110000};
    EXPECT_EQ(conv::detail::make_utf_decoder<wchar_t>("cp1252", conv::skip, conv_backend::winapi)
                  ->convert(bad.data(), bad.data() + bad.size()),
              "AB");
    EXPECT_EQ(conv::detail::make_utf_decoder<wchar_t>("cp1252", conv::skip, conv_backend::icu)
                  ->convert(bad.data(), bad.data() + bad.size()),
              "AB");
}

TEST(Conv, WideTextHoldsOneCodePointPerUnit) {
    std::string const utf8 = "\xF0\x9F\x98\x80";
    // The braces make a string of one unit holding 1F600. With a 16-bit wchar_t this would be a
    // narrowing error at compile time, so the test needs 32-bit units.
    std::wstring const wide = {0x1F600};
    for (auto const& f : families) {
        EXPECT_EQ(conv::detail::make_utf_encoder<wchar_t>("UTF-8", conv::stop, f.backend)
                      ->convert(utf8.data(), utf8.data() + utf8.size()),
                  wide)
            << f.name;
        // Converts the same character back, so a backend that split it into a surrogate pair in
        // either direction would fail.
        EXPECT_EQ(conv::detail::make_utf_decoder<wchar_t>("UTF-8", conv::stop, f.backend)
                      ->convert(wide.data(), wide.data() + wide.size()),
                  utf8)
            << f.name;
    }
    EXPECT_EQ(conv::utf_to_utf<char>(wide.data(), wide.data() + 1), utf8);
}

TEST(Conv, IconvWideTextHoldsNothingButCodePoints) {
    // iconv's own UCS-4 also holds UTF-8 forms above U+10FFFF and UCS-4
    // surrogates; wide results never do, in long texts as in short ones.
    using namespace std::string_literals;
    // Long enough that the bad bytes arrive well after the start of the conversion, when much good
    // output is already there.
    std::string const long_run(100000, 'x');
    struct Case {
        char const* what;
        char const* charset;
        std::string bytes;
        char const* skipped;  // hex of the skip result
    };
    // The rows decode to 110000, 200000, D800 and 1000000 in hex. The first two are UTF-8 forms of
    // four and five bytes, the others UCS-4 units in little-endian order.
    const Case cases[] = {
        {"UTF-8 above U+10FFFF", "UTF-8", "a\xF4\x90\x80\x80" "b"s, "61 62"},
        {"UTF-8 five-byte form", "UTF-8", "a\xF8\x88\x80\x80\x80" "b"s, "61 62"},
        {"UCS-4 surrogate", "UCS-4LE", "a\0\0\0" "\0\xD8\0\0" "b\0\0\0"s, "61 62"},
        {"UCS-4 above U+10FFFF", "UCS-4LE", "a\0\0\0" "\0\0\0\x01" "b\0\0\0"s, "61 62"},
    };
    for (auto const& c : cases) {
        auto const run = [&](conv::method_type how, std::string const& bytes) {
            return outcome([&] {
                return conv::detail::make_utf_encoder<wchar_t>(c.charset, how, conv_backend::iconv)
                    ->convert(bytes.data(), bytes.data() + bytes.size());
            });
        };
        // Stop has to refuse the value and skip has to drop it; passing it on as a wide unit would
        // be wrong in both.
        EXPECT_EQ(run(conv::stop, c.bytes), "conversion_error") << c.what;
        EXPECT_EQ(run(conv::skip, c.bytes), c.skipped) << c.what;
        // Far into a long text, after many pieces of good output.
        std::string const late =
            std::string(c.charset) == "UTF-8" ? long_run + c.bytes : std::string();
        // Empty for the UCS-4 rows, which have no long form: there four x bytes would make the
        // unit 78787878, itself out of range, and the run would not be good text.
        if (!late.empty()) {
            // The error must still come out after 100000 good characters; a result cut off at the
            // bad place would not do.
            EXPECT_EQ(run(conv::stop, late), "conversion_error") << c.what;
            // Copying the chars one by one into wide units is enough because the run is ASCII;
            // "ab" is what remains of the short text once its bad value is gone.
            std::wstring const want = std::wstring(long_run.begin(), long_run.end()) + L"ab";
            EXPECT_EQ(conv::detail::make_utf_encoder<wchar_t>(c.charset, conv::skip,
                                                              conv_backend::iconv)
                          ->convert(late.data(), late.data() + late.size()),
                      want)
                << c.what;
        }
    }
}

TEST(Conv, IconvLongTextsConvertWholeAcrossItsPieces) {
    // Long enough for many input windows and output pieces, with characters
    // cut by the windows' ends; the ASCII first byte shifts every boundary.
    std::size_t const n = 200000;
    struct Case {
        char const* charset;
        std::string head, unit, tail;  // head + n units + tail
    };
    // Each unit is the same character, U+65E5, so one expected text serves all rows. The
    // ISO-2022-JP row shifts once in its head and back once in its tail, so the shift state has to
    // last through all 200000 characters; resetting it between windows would turn the rest into
    // plain "F|".
    const Case cases[] = {
        {"Shift_JIS", "a", "\x93\xFA", ""},
        {"UTF-8", "a", "\xE6\x97\xA5", ""},
        {"EUC-JP", "a", "\xC6\xFC", ""},
        {"ISO-2022-JP", "a\x1B$B", "F|", "\x1B(B"},
    };
    std::wstring const want_wide = L"a" + std::wstring(n, L'\x65E5');
    std::string want_utf8 = "a";
    for (std::size_t i = 0; i < n; ++i) want_utf8 += "\xE6\x97\xA5";
    for (auto const& c : cases) {
        std::string text = c.head;
        for (std::size_t i = 0; i < n; ++i) text += c.unit;
        text += c.tail;
        char const* const first = text.data();
        char const* const last = first + text.size();
        // The text is wholly valid, so both methods must give the same result. A character cut by
        // a window's end has to wait for its remaining bytes: stop must not report it, and skip
        // must not drop its first part.
        for (auto how : {conv::stop, conv::skip}) {
            // Compares inside EXPECT_TRUE, so a failure names the charset without printing two
            // texts of 200001 characters.
            EXPECT_TRUE(conv::detail::make_utf_encoder<wchar_t>(c.charset, how, conv_backend::iconv)
                            ->convert(first, last) == want_wide)
                << c.charset;
            // Repeats the check for UTF-8 output, where a character takes three bytes and the
            // output fills up at other places than with wide units.
            EXPECT_TRUE(conv::detail::make_narrow_converter(c.charset, "UTF-8", how,
                                                            conv_backend::iconv)
                            ->convert(first, last) == want_utf8)
                << c.charset;
        }
    }
}

TEST(Conv, FreeFunctionsConvertLikeTheirFactories) {
    // FC and DF are single Latin-1 bytes that become C3 BC and C3 9F in UTF-8. The literal is
    // split before e because e is a hex digit too.
    std::string const latin = "Gr\xFC\xDF" "e";
    std::string const utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
    EXPECT_EQ(conv::to_utf<char>(latin.data(), latin.data() + latin.size(), "ISO-8859-1",
                                 conv::stop),
              utf8);
    EXPECT_EQ(conv::from_utf<char>(utf8.data(), utf8.data() + utf8.size(), "ISO-8859-1",
                                   conv::stop),
              latin);
    // The target comes before the source in between, unlike in the narrow converter factory.
    EXPECT_EQ(conv::between(latin.data(), latin.data() + latin.size(), "UTF-8", "ISO-8859-1",
                            conv::stop),
              utf8);
    std::wstring const wide = conv::to_utf<wchar_t>(latin.data(), latin.data() + latin.size(),
                                                    "ISO-8859-1", conv::stop);
    EXPECT_EQ(wide, L"Gr\x00FC\x00DF" L"e");
    // Goes back from the wide text just made, so the two wide directions are checked against each
    // other.
    EXPECT_EQ(conv::from_utf<wchar_t>(wide.data(), wide.data() + wide.size(), "ISO-8859-1",
                                      conv::stop),
              latin);
}

TEST(Conv, IcuRefusesTextsItsLengthsCannotCount) {
    // 2^31 readable zero bytes, never touched when the length is refused.
    std::size_t const size = std::size_t(1) << 31;
    // Reserves address space for the wide case, 8 GiB with four-byte units; the char case uses the
    // start of the same mapping. Private anonymous pages take memory when touched, so the test
    // stays cheap as long as the length is checked before the text is read.
    void* const map = ::mmap(nullptr, size * sizeof(wchar_t), PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // An ASSERT, because going on with a failed mapping would hand a bad pointer to the
    // converters.
    ASSERT_NE(map, MAP_FAILED);
    auto const* bytes = static_cast<char const*>(map);
    auto const* wide = static_cast<wchar_t const*>(map);
    auto enc = conv::detail::make_utf_encoder<char>("ISO-8859-1", conv::skip, conv_backend::icu);
    // Skip covers bad characters, not lengths: even this method has to throw rather than convert a
    // shortened text.
    EXPECT_THROW(enc->convert(bytes, bytes + size), conv::conversion_error);
    auto dec = conv::detail::make_utf_decoder<wchar_t>("ISO-8859-1", conv::skip,
                                                       conv_backend::icu);
    EXPECT_THROW(dec->convert(wide, wide + size), conv::conversion_error);
    ::munmap(map, size * sizeof(wchar_t));
}

TEST(Conv, IcuStopsOnCharactersTheTargetLacks) {
    std::string const utf8 = "a\xE4\xB8\xAD" "b";
    // The source is valid UTF-8, so the error comes from the target side: ISO-8859-1 has no
    // U+4E2D.
    auto stop = conv::detail::make_utf_decoder<char>("ISO-8859-1", conv::stop, conv_backend::icu);
    EXPECT_THROW(stop->convert(utf8.data(), utf8.data() + utf8.size()), conv::conversion_error);
    // The converter stays usable after an error.
    EXPECT_EQ(stop->convert(utf8.data(), utf8.data() + 1), "a");
    // Here the source itself is broken, as FF cannot occur in UTF-8, so the error has to come from
    // reading.
    std::string const bad = "a\xFF";
    auto read = conv::detail::make_utf_encoder<char>("UTF-8", conv::stop, conv_backend::icu);
    EXPECT_THROW(read->convert(bad.data(), bad.data() + bad.size()), conv::conversion_error);
}

}  // namespace

namespace {

TEST(Conv, WindowsFamilyRetriesWithoutFlagsAndSkipsCharacterByCharacter) {
    struct Case {
        char const* what;
        char const* charset;
        std::string bytes;
        conv::method_type how;
        char const* want;
    };
    // In the bad pair, 93 is a lead byte and the space after it is no valid trail byte. Skip drops
    // both and gives "41 42", without the space. The lone lead has no second byte left to take,
    // and 81 is unassigned in windows-1252, so in both rows the good neighbours must remain.
    const Case cases[] = {
        // ISO-2022-JP (50220) takes no flags: the strict call is refused and
        // the conversion asks again without them.
        {"flags refused", "ISO-2022-JP", "\x1B$BF|\x1B(B", conv::stop, "65E5"},
        {"two-byte text", "Shift_JIS", "A\x93\xFA", conv::stop, "41 65E5"},
        {"bad pair, stop", "Shift_JIS", "A\x93 B", conv::stop, "conversion_error"},
        {"bad pair, skip", "Shift_JIS", "A\x93 B", conv::skip, "41 42"},
        {"lone lead at the end", "Shift_JIS", "A\x93", conv::skip, "41"},
        {"hole in 1252", "windows-1252", "a\x81" "b", conv::skip, "61 62"},
    };
    // The method is part of the row, so each row gets its own converter.
    for (auto const& c : cases) {
        auto cvt = conv::detail::make_utf_encoder<wchar_t>(c.charset, c.how, conv_backend::winapi);
        EXPECT_EQ(outcome([&] { return cvt->convert(c.bytes.data(), c.bytes.data() + c.bytes.size()); }),
                  c.want)
            << c.what;
    }
}

}  // namespace
