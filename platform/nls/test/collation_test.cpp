/*
 * Checks string comparison and sort keys against tables of expected orders and against each other.
 * Two helpers wrap the calls with explicit lengths; the key helper asks for the size first and
 * then fills a buffer of that many bytes. The central rule is that two keys, compared byte by
 * byte, rank their texts as CompareStringW does under the same locale and flags. The
 * default-locale test changes environment variables of the whole process, so it sets the ones it
 * depends on before its first call.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/win32/nls.hpp>

namespace {

using namespace quelm::win32;

// Yields 1, 2 or 3 for less, equal or greater, and 0 on failure. The explicit sizes let an empty
// string go in as length 0.
int compare(LCID lcid, DWORD flags, std::u16string const& a, std::u16string const& b) {
    return CompareStringW(lcid, flags, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
}

// The size counts bytes although the buffer parameter is typed char16_t*, hence the std::string
// and the cast. The 0xFF fill makes a last byte that was never written differ from the zero a key
// must end in.
std::string sort_key(LCID lcid, DWORD flags, std::u16string const& text) {
    int const n = LCMapStringW(lcid, LCMAP_SORTKEY | flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    std::string key(static_cast<std::size_t>(n), '\xFF');
    EXPECT_EQ(LCMapStringW(lcid, LCMAP_SORTKEY | flags, text.data(), static_cast<int>(text.size()),
                           reinterpret_cast<char16_t*>(key.data()), n),
              n);
    return key;
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareString, CaseAndAccentsCountByFlags) {
    struct Case { DWORD flags; char16_t const* a; char16_t const* b; int want; };
    const Case cases[] = {
        {0, u"a", u"A", CSTR_LESS_THAN},
        {NORM_IGNORESYMBOLS, u"a", u"A", CSTR_LESS_THAN},
        {NORM_IGNORECASE | NORM_IGNORESYMBOLS, u"a", u"A", CSTR_EQUAL},
        {NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS, u"a", u"A", CSTR_EQUAL},
        {NORM_IGNORECASE, u"r\u00E9sum\u00E9", u"RESUME", CSTR_GREATER_THAN},
        {NORM_IGNORECASE | NORM_IGNORENONSPACE, u"r\u00E9sum\u00E9", u"RESUME", CSTR_EQUAL},
        {NORM_IGNORENONSPACE, u"r\u00E9sum\u00E9", u"resume", CSTR_EQUAL},
        {NORM_IGNORENONSPACE, u"r\u00E9sum\u00E9", u"RESUME", CSTR_LESS_THAN},  // case still counts
        {0, u"e\u0301", u"\u00E9", CSTR_EQUAL},  // canonically equivalent
        {0, u"co-op", u"coop", CSTR_LESS_THAN},  // a symbol counts: it sorts before letters
        {NORM_IGNORESYMBOLS, u"co-op", u"coop", CSTR_EQUAL},
        {NORM_IGNORESYMBOLS | SORT_STRINGSORT | LOCALE_NOUSEROVERRIDE, u"a b", u"ab", CSTR_EQUAL},
        {0, u"", u"", CSTR_EQUAL},
        {0, u"", u"a", CSTR_LESS_THAN},
        {0, u"Zebra", u"\u00C4pfel", CSTR_GREATER_THAN},
    };
    // Iterating by reference matters: the case number in the message is the distance of c from the
    // start of the array.
    for (auto const& c : cases)
        EXPECT_EQ(compare(0x0409, c.flags, c.a, c.b), c.want)
            << "flags " << c.flags << " case " << (&c - cases);
}

TEST(CompareString, FollowsTheLocaleAndItsSortOrder) {
    // Swedish sorts a-ring after z; German beside a.
    EXPECT_EQ(compare(0x041D, 0, u"\u00E5", u"z"), CSTR_GREATER_THAN);
    EXPECT_EQ(compare(0x0407, 0, u"\u00E4", u"z"), CSTR_LESS_THAN);
    // Traditional Spanish (0x040A) keeps ch as a letter after c; the
    // international order (0x0C0A) does not.
    EXPECT_EQ(compare(0x040A, 0, u"chico", u"cuna"), CSTR_GREATER_THAN);
    // Letter by letter, h comes before u, so chico precedes cuna; with ch ranked as a letter after
    // c the result is the opposite.
    EXPECT_EQ(compare(0x0C0A, 0, u"chico", u"cuna"), CSTR_LESS_THAN);
    // Turkish dotless i is its own letter.
    EXPECT_EQ(compare(0x041F, NORM_IGNORECASE, u"\u0131", u"i"), CSTR_LESS_THAN);
    // The invariant locale has a collation of its own.
    EXPECT_EQ(compare(0, NORM_IGNORECASE, u"a", u"A"), CSTR_EQUAL);
    EXPECT_EQ(compare(0, 0, u"b", u"a"), CSTR_GREATER_THAN);
}

TEST(CompareString, DefaultLocaleFollowsTheEnvironmentBetweenCalls) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", "sv_SE.UTF-8", 1);
    // LC_ALL and LC_CTYPE are cleared first because they take precedence over LANG. The repeated
    // call must give the same answer, and the change of LANG after it must show in the very next
    // call.
    EXPECT_EQ(compare(LOCALE_USER_DEFAULT, 0, u"\u00E5", u"z"), CSTR_GREATER_THAN);
    EXPECT_EQ(compare(LOCALE_USER_DEFAULT, 0, u"\u00E5", u"z"), CSTR_GREATER_THAN);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(compare(LOCALE_USER_DEFAULT, 0, u"\u00E5", u"z"), CSTR_LESS_THAN);
    ::unsetenv("LANG");
    SetLastError(0);
    // With no variable set, the default identifier names no locale, so the call fails with 0
    // instead of falling back to the invariant order.
    EXPECT_EQ(compare(LOCALE_USER_DEFAULT, 0, u"a", u"b"), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Switching locales and flags call by call.
    for (int round = 0; round < 3; ++round) {
        // Neighbouring calls differ in locale or in flags, so a collator kept from the previous
        // call and reused without checking both would give a wrong answer here.
        EXPECT_EQ(compare(0x041D, 0, u"\u00E5", u"z"), CSTR_GREATER_THAN);
        EXPECT_EQ(compare(0x0407, 0, u"\u00E5", u"z"), CSTR_LESS_THAN);
        EXPECT_EQ(compare(0x0407, NORM_IGNORECASE, u"a", u"A"), CSTR_EQUAL);
        EXPECT_EQ(compare(0x0407, 0, u"a", u"A"), CSTR_LESS_THAN);
    }
}

TEST(CompareString, LengthsAndErrors) {
    // A length of -1 means the text runs to its NUL. An explicit length cuts it short, so abcd
    // with length 3 compares as abc.
    EXPECT_EQ(CompareStringW(0x0409, 0, u"abc", -1, u"abc", 3), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(0x0409, 0, u"abcd", 3, u"abc", -1), CSTR_EQUAL);
    // A null pointer is accepted with length 0; the first failure row expects the same pointer to
    // be refused with length 1.
    EXPECT_EQ(CompareStringW(0x0409, 0, nullptr, 0, u"", -1), CSTR_EQUAL);
    struct Case { LCID lcid; DWORD flags; char16_t const* a; int n; DWORD error; };
    const Case failures[] = {
        {0x0409, 0, nullptr, 1, ERROR_INVALID_PARAMETER},
        {0x0409, 0, u"a", -2, ERROR_INVALID_PARAMETER},
        {0x0428, 0, u"a", 1, ERROR_INVALID_PARAMETER},
        {0x0409, 0x8, u"a", 1, ERROR_INVALID_FLAGS},
        {0x0409, LCMAP_SORTKEY, u"a", 1, ERROR_INVALID_FLAGS},
    };
    for (auto const& c : failures) {
        // Cleared for each row, so an error left by the previous row can't satisfy the check.
        SetLastError(0);
        EXPECT_EQ(CompareStringW(c.lcid, c.flags, c.a, c.n, u"a", 1), 0) << (&c - failures);
        EXPECT_EQ(GetLastError(), c.error) << (&c - failures);
    }
}

TEST(SortKey, OrdersBytewiseLikeCompareStringForEveryFlagSet) {
    // The fixed seed repeats the same texts on each run, so a failing round can be reproduced with
    // the same standard library.
    std::mt19937 random(26);
    // Letters in both cases, accents (precomposed and combining), a
    // supplementary letter, symbols and an unpaired surrogate.
    const char16_t alphabet[] = {u'a',   u'A',   u'b',   u'B',   u'z',   u'Z',   0x00E4, 0x00C4, 0x00E9, 0x0301,
                                 u' ',   u'-',   u'\'',  u'.',   0x00DF, 0x0131, 0x0130, 0xD801, 0xDC28, 0xDC00,
                                 u'!',   0};
    // The distribution includes both ends. With 22 array entries it picks 0 to 20, which leaves
    // out the closing 0.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 2);
    std::uniform_int_distribution<int> length(0, 6);
    auto random_text = [&] {
        std::u16string s;
        for (int n = length(random); n > 0; --n) s += alphabet[pick(random)];
        return s;
    };
    const DWORD flag_sets[] = {0, NORM_IGNORESYMBOLS, NORM_IGNORECASE | NORM_IGNORESYMBOLS,
                               NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS, NORM_IGNORECASE,
                               NORM_IGNORENONSPACE};
    // 4 locales, 6 flag sets and 300 rounds make 7200 pairs, less those dropped for an empty first
    // text.
    for (LCID lcid : {0x0409u, 0x041Fu, 0x040Au, 0u})
        for (DWORD flags : flag_sets)
            for (int round = 0; round < 300; ++round) {
                std::u16string a = random_text();
                std::u16string b = random_text();
                if (a.empty()) continue;  // LCMapStringW takes no empty text
                // An empty b becomes a copy of a, which also supplies pairs that must come out
                // equal.
                if (b.empty()) b = a;
                std::string const ka = sort_key(lcid, flags, a);
                std::string const kb = sort_key(lcid, flags, b);
                ASSERT_EQ(ka.back(), '\0');
                int const by_key = sign(ka.compare(kb));  // bytewise, as unsigned char
                // Subtracting 2 turns 1, 2 and 3 into -1, 0 and 1. A failed comparison would give
                // -2, which no sign equals, so it can't pass as an order.
                ASSERT_EQ(by_key, compare(lcid, flags, a, b) - 2)
                    << "lcid " << lcid << " flags " << flags << " round " << round;
            }
}

TEST(SortKey, KeepsTheSizeProtocolInBytes) {
    int const n = LCMapStringW(0x0409, LCMAP_SORTKEY, u"hello", -1, nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(LCMapStringW(0x0409, LCMAP_SORTKEY, u"hello", 5, nullptr, 0), n)
        << "the NUL of a -1 text is not part of the key";
    // Four spare bytes hold 0xAA, so the first of them reveals a write beyond the n bytes
    // reported.
    std::vector<unsigned char> key(static_cast<std::size_t>(n) + 4, 0xAA);
    EXPECT_EQ(LCMapStringW(0x0409, LCMAP_SORTKEY, u"hello", -1, reinterpret_cast<char16_t*>(key.data()), n + 4), n);
    EXPECT_EQ(key[static_cast<std::size_t>(n) - 1], 0);
    EXPECT_EQ(key[static_cast<std::size_t>(n)], 0xAA) << "nothing written past the key";
    SetLastError(0);
    // One byte too few must fail outright, not deliver a truncated key.
    EXPECT_EQ(LCMapStringW(0x0409, LCMAP_SORTKEY, u"hello", -1, reinterpret_cast<char16_t*>(key.data()), n - 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Under NORM_IGNORECASE the keys must match byte for byte, not merely sort together, so equal
    // texts can be found by key.
    EXPECT_EQ(sort_key(0x0409, NORM_IGNORECASE, u"ABC"), sort_key(0x0409, NORM_IGNORECASE, u"abc"));
    EXPECT_NE(sort_key(0x0409, 0, u"ABC"), sort_key(0x0409, 0, u"abc"));
}

TEST(CompareString, CollatorsAreSharedSafelyAcrossThreads) {
    // Every thread asks for the same not-yet-made collators at once.
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the vector is never resized meanwhile, so the
    // counters need no lock. They are read after the joins.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                LCID const lcid = (i % 2) ? 0x0405 : 0x0406;
                // Flag sets that keep accents, so that c-caron stays after c.
                DWORD const flag_sets[] = {0, NORM_IGNORECASE, NORM_IGNORESYMBOLS,
                                           NORM_IGNORECASE | NORM_IGNORESYMBOLS};
                // As both indexes come from i, 0x0406 runs with flag sets 0 and 2 and 0x0405 with
                // 1 and 3: four pairs, each used 50 times per thread.
                DWORD const flags = flag_sets[i % 4];
                if (CompareStringW(lcid, flags, u"\u010Dx", -1, u"cx", -1) != CSTR_GREATER_THAN) ++failures[t];
                char16_t key[64];
                // sizeof gives 128, the size in bytes, which is the unit a sort key is measured
                // in; the element count 64 would understate it.
                if (LCMapStringW(lcid, LCMAP_SORTKEY | flags, u"\u010Dx", -1, key, sizeof key) <= 0) ++failures[t];
            }
        });
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
