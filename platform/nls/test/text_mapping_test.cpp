/*
 * Checks LCMapStringW and FoldStringW against tables of input and expected text, and checks their
 * error codes. The helpers map and fold call the function twice, once for the size and once to
 * write, so a table row also tests that both answers agree. The failure rows call the functions
 * directly and compare the last error with the code they expect.
 */
#include <string>

#include <gtest/gtest.h>

#include <quelm/win32/nls.hpp>

namespace {

using namespace quelm::win32;

// The text goes in with its explicit length, so no NUL is added to the result. An empty text would
// come back as <error>, since a length of 0 is refused.
std::u16string map(LCID lcid, DWORD flags, std::u16string const& text) {
    int const n = LCMapStringW(lcid, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n == 0) return u"<error>";
    // The # fill makes a unit that the second call leaves unwritten show up in the comparison.
    std::u16string out(static_cast<std::size_t>(n), u'#');
    EXPECT_EQ(LCMapStringW(lcid, flags, text.data(), static_cast<int>(text.size()), out.data(), n), n);
    return out;
}

// Works like map, but the size can differ from the input: U+00E9 goes in as one unit and comes out
// as two under MAP_COMPOSITE.
std::u16string fold(DWORD flags, std::u16string const& text) {
    int const n = FoldStringW(flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n == 0) return u"<error>";
    std::u16string out(static_cast<std::size_t>(n), u'#');
    EXPECT_EQ(FoldStringW(flags, text.data(), static_cast<int>(text.size()), out.data(), n), n);
    return out;
}

constexpr DWORD upper = LCMAP_UPPERCASE;
constexpr DWORD lower = LCMAP_LOWERCASE;
constexpr DWORD linguistic = LCMAP_LINGUISTIC_CASING;

// Texts holding an unpaired low surrogate, which no literal can spell.
const char16_t lone_ab[] = {u'a', 0xDC00, u'b', 0};
const char16_t lone_ab_upper[] = {u'A', 0xDC00, u'B', 0};
// Decomposing the last letter grows the text from three units to four, with the surrogate before
// it unchanged.
const char16_t lone_decomposed[] = {u'a', 0xDC00, 0x00E9, 0};
const char16_t lone_composed[] = {u'a', 0xDC00, u'e', 0x0301, 0};

TEST(LCMapString, SimpleCaseMappingKeepsTheLength) {
    struct Case { LCID lcid; DWORD flags; char16_t const* text; char16_t const* want; };
    const Case cases[] = {
        {0x0409, upper, u"Stra\u00DFe", u"STRA\u00DFE"},  // sharp s has no one-letter capital
        {0x0409, lower, u"\u00C4PFEL", u"\u00E4pfel"},
        {0x0409, upper, u"\U00010428", u"\U00010400"},  // Deseret, outside the BMP
        {0x0409, lower, u"\U00010400", u"\U00010428"},
        {0x0409, upper, lone_ab, lone_ab_upper},          // an unpaired surrogate stays
        {0x0409, lower, u"\u0130", u"i"},                   // no locale rules without the flag
        {0x0409, upper, u"\u0131", u"I"},
        {0x041F, lower, u"\u0130I", u"ii"},
        {0x041F, lower | linguistic, u"\u0130I", u"i\u0131"},
        {0x041F, upper | linguistic, u"i\u0131", u"\u0130I"},
        {0x042C, upper | linguistic, u"i", u"\u0130"},      // Azerbaijani too
        {0x0409, upper | linguistic, u"i", u"I"},
        {0, upper, u"\u03C3\u03C2", u"\u03A3\u03A3"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(map(c.lcid, c.flags, c.text), c.want) << "case " << (&c - cases);
}

TEST(LCMapString, SizeProtocolAndErrors) {
    // A length of -1 takes the text up to and including its NUL, so abc needs 3 + 1 = 4 units.
    EXPECT_EQ(LCMapStringW(0x0409, upper, u"abc", -1, nullptr, 0), 4);
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(LCMapStringW(0x0409, upper, u"abc", -1, out, 4), 4);
    EXPECT_EQ(std::u16string(out, 4), std::u16string(u"ABC\0", 4));
    // The call before wrote a NUL here, so the mark must be set again before the next check.
    out[3] = u'#';
    EXPECT_EQ(LCMapStringW(0x0409, upper, u"abcd", 3, out, 4), 3);
    EXPECT_EQ(out[3], u'#') << "an explicit length adds no NUL";

    struct Case { LCID lcid; DWORD flags; char16_t const* text; int n; char16_t* dst; int size; DWORD error; };
    // The first row needs 4 units and offers 3. The flag rows refuse both casings at once, no
    // operation at all, and linguistic casing with no direction to modify.
    const Case failures[] = {
        {0x0409, upper, u"abc", -1, out, 3, ERROR_INSUFFICIENT_BUFFER},
        {0x0409, upper, u"abc", 0, out, 4, ERROR_INVALID_PARAMETER},
        {0x0409, upper, u"abc", 3, nullptr, 4, ERROR_INVALID_PARAMETER},
        {0x0409, upper, u"abc", 3, out, -1, ERROR_INVALID_PARAMETER},
        {0x0428, upper, u"abc", 3, out, 4, ERROR_INVALID_PARAMETER},
        {0x0409, upper | lower, u"abc", 3, out, 4, ERROR_INVALID_FLAGS},
        {0x0409, 0, u"abc", 3, out, 4, ERROR_INVALID_FLAGS},
        {0x0409, linguistic, u"abc", 3, out, 4, ERROR_INVALID_FLAGS},
        {0x0409, upper | NORM_IGNORECASE, u"abc", 3, out, 4, ERROR_INVALID_FLAGS},
        {0x0409, LCMAP_SORTKEY | upper, u"abc", 3, out, 4, ERROR_INVALID_FLAGS},
    };
    for (auto const& c : failures) {
        // Clearing the error keeps a code left by the row before from passing as this row's.
        SetLastError(0);
        EXPECT_EQ(LCMapStringW(c.lcid, c.flags, c.text, c.n, c.dst, c.size), 0) << (&c - failures);
        EXPECT_EQ(GetLastError(), c.error) << (&c - failures);
    }
}

TEST(FoldString, NormalisesByMapFlags) {
    struct Case { DWORD flags; char16_t const* text; char16_t const* want; };
    // MAP_FOLDCZONE without a form flag also composes: the ligature becomes f and i, and e with
    // its accent becomes U+00E9.
    const Case cases[] = {
        {MAP_PRECOMPOSED, u"e\u0301", u"\u00E9"},
        {MAP_COMPOSITE, u"\u00E9", u"e\u0301"},
        {MAP_FOLDCZONE, u"\uFB01e\u0301", u"fi\u00E9"},
        {MAP_FOLDCZONE | MAP_PRECOMPOSED, u"\uFB01", u"fi"},
        {MAP_FOLDCZONE | MAP_COMPOSITE, u"\uFB01\u00E9", u"fie\u0301"},
        {MAP_PRECOMPOSED, u"\u212B", u"\u00C5"},        // the angstrom sign is canonically A-ring
        {MAP_COMPOSITE, lone_decomposed, lone_composed},
    };
    for (auto const& c : cases) EXPECT_EQ(fold(c.flags, c.text), c.want) << "case " << (&c - cases);
    EXPECT_EQ(FoldStringW(MAP_COMPOSITE, u"\u00E9", -1, nullptr, 0), 3) << "e, the accent and the NUL";

    struct Failure { DWORD flags; int n; DWORD error; };
    // A length of -3 is refused; it does not mean NUL-terminated as -1 does.
    const Failure failures[] = {
        {MAP_PRECOMPOSED | MAP_COMPOSITE, 1, ERROR_INVALID_FLAGS},
        {0, 1, ERROR_INVALID_FLAGS},
        {0x80, 1, ERROR_INVALID_FLAGS},
        {MAP_PRECOMPOSED, 0, ERROR_INVALID_PARAMETER},
        {MAP_PRECOMPOSED, -3, ERROR_INVALID_PARAMETER},
    };
    char16_t out[8];
    for (auto const& c : failures) {
        SetLastError(0);
        EXPECT_EQ(FoldStringW(c.flags, u"a", c.n, out, 8), 0) << (&c - failures);
        EXPECT_EQ(GetLastError(), c.error) << (&c - failures);
    }
    SetLastError(0);
    // The buffer has 8 units but only 1 is declared, and the decomposed letter needs 2.
    EXPECT_EQ(FoldStringW(MAP_COMPOSITE, u"\u00E9", 1, out, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
