// Collation through the ICU backend, as applications reach it: the collator
// facet at each level, the std::collate beside it, sort keys and their hash,
// narrow text in UTF-8 and in a single-byte encoding, wide UTF-32 text, and
// one locale sorting in many threads at once.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/conv.hpp>
#include <quelm/locale/generator.hpp>

namespace {

using namespace quelm::locale;

// Static initialisation runs this before any test does, so no locale is built under the caller's
// environment. The last argument of 1 replaces values that are already set.
int const environment_pinned = [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    return 0;
}();

std::locale collation_locale(std::string const& name) {
    generator gen;
    gen.categories(category_t::collation);
    return gen.generate(name);
}

// The local static is built on the first call and lives until the program ends. Tests can
// therefore hold references to its facets, which stay valid as long as some locale still owns
// them.
std::locale const& utf8_de() {
    static std::locale const l = collation_locale("de_DE.UTF-8");
    return l;
}
std::locale const& latin1_de() {
    static std::locale const l = collation_locale("de_DE.ISO-8859-1");
    return l;
}

// The same words in UTF-8, in ISO-8859-1 and as UTF-32.
struct word {
    std::string utf8;
    std::string latin1;
    std::wstring wide;
};

// Tests pick words by position: 1 to 3 in the level table, 4 and 14 in the std::collate test. Add
// new words at the end, or those indexes will name other texts.
std::vector<word> const& words() {
    // Some literals are split because a hex escape swallows every hex digit after it: "\xDFe"
    // would read as one oversized escape, while "\xDF" "e" is two characters.
    static std::vector<word> const w = {
        {"", "", L""},
        {"a", "a", L"a"},
        {"A", "A", L"A"},
        {"\xC3\xA1", "\xE1", L"\u00E1"},  // á
        {"ab", "ab", L"ab"},
        {"apfel", "apfel", L"apfel"},
        {"Apfel", "Apfel", L"Apfel"},
        {"\xC3\x84pfel", "\xC4pfel", L"\u00C4pfel"},  // Äpfel
        {"B\xC3\xA4r", "B\xE4r", L"B\u00E4r"},        // Bär
        {"Baum", "Baum", L"Baum"},
        {"Stra\xC3\x9F"
         "e",
         "Stra\xDF"
         "e",
         L"Stra\u00DF"
         L"e"},  // Straße
        {"Strasse", "Strasse", L"Strasse"},
        {"Zebra", "Zebra", L"Zebra"},
        {"zu", "zu", L"zu"},
        {"a\x01"
         "b",
         "a\x01"
         "b",
         L"a\u0001b"},  // an ignorable control
    };
    return w;
}

// Returns a reference into the word, so the word must outlive it. The flag has no effect for
// wchar_t. The branch must be constexpr because the two arms yield different string types.
template <class CharT>
std::basic_string<CharT> const& text_of(word const& w, bool latin1) {
    if constexpr (std::is_same_v<CharT, char>)
        return latin1 ? w.latin1 : w.utf8;
    else
        return w.wide;
}

// std::string::compare promises just a sign, not a magnitude, while the facet's compare is
// expected to give exactly -1, 0 or 1. This brings both to the same scale.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

template <class S>
int key_order(S const& l, S const& r) {
    // For char, the string comparison treats units as unsigned bytes, so a key byte of 0xE1 sorts
    // above 0x7F even where char is signed.
    return sign(l.compare(r));
}

// The PJW/ELF hash of a key, up to its first zero unit.
template <class S>
long elf_hash(S const& key) {
    // Worked example: "ab" gives 0x61 after the first unit, then 0x610 + 0x62 = 0x672.
    std::uint32_t h = 0;
    for (auto unit : key) {
        // Going through the unsigned type first keeps a char of 0xE1 at 225. Widened directly, a
        // signed char would fill the upper bits with ones.
        auto const c =
            static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<decltype(unit)>>(unit));
        // Keys end in a zero unit. Hashing it too would shift the result by another four bits.
        if (c == 0) break;
        h = (h << 4) + c;
        // Folds the top four bits back into bits 4 to 7 and then clears them: 0x12345678 becomes
        // 0x12345668, then 0x02345668. The hash thus stays below 2^28, and the next shift by four
        // loses no bits.
        std::uint32_t const g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return static_cast<long>(h);
}

TEST(IcuCollation, LevelTableForEachTextKind) {
    struct Case {
        int level;
        int left, right;  // indexes into words()
        int want;
    };
    int const a = 1, A = 2, a_acute = 3;
    // Level 0 sees base letters alone, level 1 adds accents and level 2 adds case, lower before
    // upper. So á against A at level 1 gives 1: the case of A does not count there and the accent
    // does. The last rows expect -3 to act as level 0 and 9 as level 4.
    Case const cases[] = {
        {0, a, A, 0},
        {0, a, a_acute, 0},
        {0, A, a_acute, 0},
        {1, a, A, 0},
        {1, a, a_acute, -1},
        {1, a_acute, A, 1},
        {2, a, A, -1},
        {2, a, a_acute, -1},
        {2, A, a, 1},
        {3, a, A, -1},
        {3, a, a_acute, -1},
        {4, a, A, -1},
        {4, a_acute, a, 1},
        {4, a, a, 0},
        // Levels outside the range are clamped.
        {-3, a, A, 0},
        {-3, a, a_acute, 0},
        {9, a, A, -1},
    };
    auto const& w = words();
    auto const& narrow = std::use_facet<collator<char>>(utf8_de());
    auto const& latin1 = std::use_facet<collator<char>>(latin1_de());
    auto const& wide = std::use_facet<collator<wchar_t>>(utf8_de());
    for (auto const& c : cases) {
        auto const level = static_cast<collate_level>(c.level);
        std::string const what =
            "level " + std::to_string(c.level) + ": " + w[c.left].utf8 + " vs " + w[c.right].utf8;
        EXPECT_EQ(narrow.compare(level, w[c.left].utf8, w[c.right].utf8), c.want) << what;
        EXPECT_EQ(latin1.compare(level, w[c.left].latin1, w[c.right].latin1), c.want) << what;
        EXPECT_EQ(wide.compare(level, w[c.left].wide, w[c.right].wide), c.want) << what;
        // Sort keys order as compare does.
        EXPECT_EQ(key_order(narrow.transform(level, w[c.left].utf8),
                            narrow.transform(level, w[c.right].utf8)),
                  c.want)
            << what;
        // Latin-1 keys are not compared in this table; the test of sort keys and hashes covers
        // them.
        EXPECT_EQ(key_order(wide.transform(level, w[c.left].wide),
                            wide.transform(level, w[c.right].wide)),
                  c.want)
            << what;
    }
}

// Takes each ordered pair of words, including a word with itself, at each of the five levels. The
// key order serves as a second opinion on compare, and elf_hash as one on the facet's hash.
template <class CharT>
void expect_keys_agree_with_compare(std::locale const& loc, bool latin1, char const* name) {
    auto const& coll = std::use_facet<collator<CharT>>(loc);
    auto const& w = words();
    for (int l = 0; l <= 4; ++l) {
        auto const level = static_cast<collate_level>(l);
        for (auto const& x : w) {
            auto const& tx = text_of<CharT>(x, latin1);
            auto const kx = coll.transform(level, tx);
            // Even the empty word must yield a key, since its terminator counts. The check must
            // stop the helper here, because back() on an empty string is undefined.
            ASSERT_FALSE(kx.empty());
            EXPECT_EQ(kx.back(), CharT(0)) << name << " key of " << x.utf8 << " ends in zero";
            EXPECT_EQ(coll.hash(level, tx), elf_hash(kx)) << name << ' ' << x.utf8;
            EXPECT_LT(coll.hash(level, tx), 1L << 28);
            for (auto const& y : w) {
                auto const& ty = text_of<CharT>(y, latin1);
                int const c = coll.compare(level, tx, ty);
                EXPECT_EQ(c, key_order(kx, coll.transform(level, ty)))
                    << name << " level " << l << ": " << x.utf8 << " vs " << y.utf8;
                // Checked in one direction only: texts that compare equal must share a hash, but
                // different texts may collide.
                if (c == 0) {
                    EXPECT_EQ(coll.hash(level, tx), coll.hash(level, ty));
                }
            }
        }
    }
}

TEST(IcuCollation, SortKeysAndHashesAgreeWithCompare) {
    expect_keys_agree_with_compare<char>(utf8_de(), false, "UTF-8");
    expect_keys_agree_with_compare<char>(latin1_de(), true, "ISO-8859-1");
    expect_keys_agree_with_compare<wchar_t>(utf8_de(), false, "wide");
}

TEST(IcuCollation, NarrowAndWideKeysAreTheSameBytes) {
    auto const& narrow = std::use_facet<collator<char>>(utf8_de());
    auto const& wide = std::use_facet<collator<wchar_t>>(utf8_de());
    // The first text has a code point outside the 16-bit range, which takes four bytes in UTF-8,
    // one wchar_t here and a surrogate pair in UTF-16.
    std::vector<std::pair<std::string, std::wstring>> texts = {
        {"\xF0\x9F\x98\x80 smile", L"\U0001F600 smile"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
    };
    for (auto const& w : words()) texts.emplace_back(w.utf8, w.wide);
    for (auto const& [n, w] : texts) {
        for (int l = 0; l <= 4; ++l) {
            auto const level = static_cast<collate_level>(l);
            std::string const nk = narrow.transform(level, n);
            std::wstring const wk = wide.transform(level, w);
            // Stops on a length mismatch, because the loop below indexes both keys with one
            // counter.
            ASSERT_EQ(nk.size(), wk.size()) << n;
            // A wide key holds one key byte per wchar_t. The narrow byte is made unsigned first,
            // so that 0xE1 is compared as 225 and not as a negative number.
            for (std::size_t i = 0; i < nk.size(); ++i)
                EXPECT_EQ(static_cast<wchar_t>(static_cast<unsigned char>(nk[i])), wk[i])
                    << n << " byte " << i;
        }
    }
    // A value that is no code point sorts as U+FFFD does.
    std::wstring const bad = {L'x', wchar_t(0x110000)}, replaced = L"x\uFFFD";
    // Uses the strictest level, where a difference in code points that weaker levels ignore would
    // still show.
    EXPECT_EQ(wide.compare(collate_level::identical, bad, replaced), 0);
}

TEST(IcuCollation, StandardCollateWorksAtLevelIdentical) {
    auto const& w = words();
    std::string const ab = w[4].utf8, ab_ignorable = w[14].utf8;
    auto const& coll = std::use_facet<collator<char>>(utf8_de());
    // Equal up to the quaternary level; the identical level sees the control.
    EXPECT_EQ(coll.compare(collate_level::quaternary, ab, ab_ignorable), 0);
    // The texts first differ at their second code point, U+0001 against b (U+0062), so the one
    // with the control sorts first. The checks below rely on this order, hence the assertion.
    ASSERT_EQ(coll.compare(collate_level::identical, ab_ignorable, ab), -1);

    for (std::locale const* loc : {&utf8_de(), &latin1_de()}) {
        // A std::locale called with two strings asks its std::collate facet whether the first
        // sorts before the second. This tests the standard facet that was installed, not the
        // collator.
        EXPECT_TRUE((*loc)(ab_ignorable, ab));
        EXPECT_FALSE((*loc)(ab, ab_ignorable));
        auto const& standard = std::use_facet<std::collate<char>>(*loc);
        auto const& own = std::use_facet<collator<char>>(*loc);
        EXPECT_EQ(standard.transform(ab.data(), ab.data() + ab.size()),
                  own.transform(collate_level::identical, ab));
        EXPECT_EQ(standard.hash(ab.data(), ab.data() + ab.size()),
                  own.hash(collate_level::identical, ab));
    }
    std::wstring const wab = w[4].wide, wab_ignorable = w[14].wide;
    EXPECT_TRUE(utf8_de()(wab_ignorable, wab));
    EXPECT_FALSE(utf8_de()(wab, wab_ignorable));
}

TEST(IcuCollation, SortingFollowsTheLocalesRules) {
    // German puts Ä with A; Swedish puts it after Z.
    std::vector<std::string> const german_order = {"apfel", "\xC3\x84pfel", "B\xC3\xA4r", "Baum",
                                                   "Zebra"};
    std::vector<std::string> v = {"Zebra", "Baum", "\xC3\x84pfel", "B\xC3\xA4r", "apfel"};
    // The locale itself is the comparator. Äpfel and apfel have the same base letters, so the
    // accent decides and apfel comes first. Bär precedes Baum because r sorts before u, and the
    // accent is never consulted.
    std::sort(v.begin(), v.end(), utf8_de());
    EXPECT_EQ(v, german_order);

    std::vector<std::string> latin1 = {"Zebra", "Baum", "\xC4pfel", "B\xE4r", "apfel"};
    std::sort(latin1.begin(), latin1.end(), latin1_de());
    EXPECT_EQ(latin1, (std::vector<std::string>{"apfel", "\xC4pfel", "B\xE4r", "Baum", "Zebra"}));

    std::vector<std::wstring> wide = {L"Zebra", L"\u00C4pfel", L"apfel"};
    // The temporary locale is enough: std::sort takes its comparator by value, and a copied locale
    // keeps its facets alive.
    std::sort(wide.begin(), wide.end(), collation_locale("sv_SE.UTF-8"));
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"apfel", L"Zebra", L"\u00C4pfel"}));
}

TEST(IcuCollation, IllFormedUtf8SortsAsReplacementInCompareKeysAndHashes) {
    // Each ill-formed sequence reads as one U+FFFD everywhere, so compare,
    // transform and hash agree on every pair.
    auto const& coll = std::use_facet<collator<char>>(utf8_de());
    std::string const fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bad, replaced;
    };
    // The number of replacements depends on how far a sequence could still have been valid. E6 97
    // is a proper start of a three-byte form, so the cut pair counts once. C0 can never start a
    // character, and neither A0 after ED nor 90 after F4 is allowed, so there each byte counts
    // separately.
    std::vector<Case> const cases = {
        {"a\xFF" "b", "a" + fffd + "b"},
        {"a\xC3", "a" + fffd},
        {"a\xE6\x97" "b", "a" + fffd + "b"},          // a cut three-byte sequence
        {"\xC0\x80x", fffd + fffd + "x"},             // an overlong form, byte by byte
        {"\xED\xA0\x80", fffd + fffd + fffd},         // a surrogate
        {"z\xF4\x90\x80\x80", "z" + fffd + fffd + fffd + fffd},  // above U+10FFFF
    };
    // Well-formed neighbours of the bad texts, including the empty one and one that already holds
    // U+FFFD. The pairwise loops then test order as well as equality.
    std::vector<std::string> texts = {"ab", "a", "b", "z", "x", "a" + fffd, ""};
    for (auto const& c : cases) {
        texts.push_back(c.bad);
        for (int l = 0; l <= 4; ++l) {
            auto const level = static_cast<collate_level>(l);
            EXPECT_EQ(coll.compare(level, c.bad, c.replaced), 0) << c.replaced;
            EXPECT_EQ(coll.transform(level, c.bad), coll.transform(level, c.replaced)) << c.replaced;
            EXPECT_EQ(coll.hash(level, c.bad), coll.hash(level, c.replaced)) << c.replaced;
        }
    }
    for (auto const& x : texts)
        for (auto const& y : texts)
            for (int l = 0; l <= 4; ++l) {
                auto const level = static_cast<collate_level>(l);
                std::string const kx = coll.transform(level, x), ky = coll.transform(level, y);
                int const by_keys = kx < ky ? -1 : (ky < kx ? 1 : 0);
                EXPECT_EQ(coll.compare(level, x, y), by_keys) << x << " / " << y << " level " << l;
            }
    // The std::collate beside it, which sorted containers use.
    auto const& standard = std::use_facet<std::collate<char>>(utf8_de());
    for (auto const& x : texts)
        for (auto const& y : texts) {
            std::string const kx = standard.transform(x.data(), x.data() + x.size());
            std::string const ky = standard.transform(y.data(), y.data() + y.size());
            EXPECT_EQ(standard.compare(x.data(), x.data() + x.size(), y.data(), y.data() + y.size()),
                      kx < ky ? -1 : (ky < kx ? 1 : 0))
                << x << " / " << y;
        }
}

TEST(IcuCollation, AnEncodingIcuCannotOpenInstallsNothing) {
    // With no character type chosen, the narrow facet is requested too. It needs a converter for
    // the charset, so generate throws instead of returning a locale without it.
    EXPECT_THROW(collation_locale("en_US.no-such-charset"), conv::invalid_charset_error);
    generator wide_only;
    wide_only.categories(category_t::collation);
    // With wide facets alone the charset is never needed, so the same name now succeeds.
    wide_only.characters(char_facet_t::wide);
    std::locale const l = wide_only.generate("en_US.no-such-charset");
    EXPECT_TRUE(std::has_facet<collator<wchar_t>>(l));
    EXPECT_FALSE(std::has_facet<collator<char>>(l));
}

TEST(IcuCollation, TextsBeyondIcusLengthsAreRefusedUnread) {
    // Address space only: nothing of it can be read, so a refusal is the
    // only way through.
    std::size_t const size = std::size_t{1} << 31;
    // PROT_NONE makes any read of the area fault, so code that touched the text before checking
    // its length would crash the test. MAP_NORESERVE avoids setting swap aside for 2 GiB.
    void* area = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    auto const* b = static_cast<char const*>(area);
    char const small[] = "a";
    for (std::locale const* loc : {&utf8_de(), &latin1_de()}) {
        auto const& coll = std::use_facet<collator<char>>(*loc);
        // Only the left text is too long; the right one is a valid single byte.
        EXPECT_THROW(coll.compare(collate_level::primary, b, b + size, small, small + 1),
                     std::range_error);
        EXPECT_THROW(coll.transform(collate_level::primary, b, b + size), std::range_error);
    }
    munmap(area, size);
}

// Every thread sorts its own copy through the one locale, by std::collate and
// by sort keys: each must come out exactly as a sort made alone does.
void expect_eight_threads_sort_alike(std::locale const& loc,
                                     std::vector<std::string> const& texts) {
    auto const& coll = std::use_facet<collator<char>>(loc);
    // Sorts pairs of key and text, so the key decides and the text merely breaks ties. The vector
    // is taken by value, which lets each thread call this on the shared texts without changing
    // them.
    auto by_keys = [&](std::vector<std::string> v, collate_level level) {
        std::vector<std::pair<std::string, std::string>> keyed;
        for (auto& s : v) keyed.emplace_back(coll.transform(level, s), s);
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = keyed[i].second;
        return v;
    };
    // Both reference results are made before any thread starts, so they come from undisturbed use
    // of the locale.
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end(), loc);
    std::vector<std::string> const expected_keys = by_keys(texts, collate_level::identical);
    // The identical level is a total order over distinct texts.
    ASSERT_EQ(expected, expected_keys);

    // One slot per thread: separate int elements can be written at the same time without a race.
    // They are read after the joins.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before this function returns.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                std::vector<std::string> mine = texts;
                // Gives each thread a different starting order. The largest shift is 70 * 7 = 490,
                // so texts must hold at least that many entries; both callers pass 600.
                std::rotate(mine.begin(), mine.begin() + 70 * t, mine.end());
                std::sort(mine.begin(), mine.end(), loc);
                if (mine != expected) ++failures[t];
                if (by_keys(texts, collate_level::identical) != expected_keys) ++failures[t];
                std::string const& s = texts[static_cast<std::size_t>(t)];
                if (coll.hash(collate_level::primary, s) !=
                    elf_hash(coll.transform(collate_level::primary, s)))
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// A linear congruential step that wraps modulo 2^32 and returns the upper 16 bits, 0 to 65535.
// From seed 1 the state becomes 1103527590 and the result is 16838. Fixed seeds give the same
// texts on every run.
std::uint32_t next_random(std::uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
}

TEST(IcuCollationThreads, EightThreadsSortWithOneLatin1Locale) {
    std::vector<std::string> texts;
    std::uint32_t seed = 12345;
    static char const letters[] = "aAbBeEoOsSzZ\xE4\xC4\xF6\xD6\xFC\xDC\xDF\xE9\xE8 -";
    for (int i = 0; i < 600; ++i) {
        std::string s;
        int const n = 1 + static_cast<int>(next_random(seed) % 12);
        // sizeof counts the terminating zero, so one is subtracted: 23 letters, indexes 0 to 22.
        // No text gets an embedded zero.
        for (int k = 0; k < n; ++k) s += letters[next_random(seed) % (sizeof letters - 1)];
        texts.push_back(s);
    }
    expect_eight_threads_sort_alike(collation_locale("de_DE.ISO-8859-1"), texts);
}

// ISO-2022-JP keeps its shift state in the converter while it decodes: one
// converter shared by several threads decodes garbage or crashes.
TEST(IcuCollationThreads, EightThreadsSortWithOneStatefulEncoding) {
    // The pieces mix ASCII and Japanese, so most encoded texts switch character sets by escape
    // sequences, some of them several times.
    std::wstring const pieces[] = {L"\u65E5\u672C\u8A9E abc", L"\u3042\u3044\u3046",
                                   L"abc \u6F22\u5B57 def", L"\u30AB\u30BF\u30AB\u30CA", L"xyz"};
    std::vector<std::string> texts;
    std::uint32_t seed = 1;
    for (int i = 0; i < 600; ++i) {
        std::wstring s;
        // The first draw from seed 1 is 16838, and 16838 % 5 = 3 picks the fourth piece. Four
        // draws from five pieces allow 625 texts, so repeats among 600 are likely; equal texts are
        // interchangeable in the sorted results.
        for (int k = 0; k < 4; ++k) s += pieces[next_random(seed) % std::size(pieces)];
        // conv::stop makes a character that the encoding lacks an error, so no text is silently
        // shortened.
        texts.push_back(conv::from_utf(s.data(), s.data() + s.size(), "ISO-2022-JP", conv::stop));
    }
    expect_eight_threads_sort_alike(collation_locale("ja_JP.ISO-2022-JP"), texts);
}

}  // namespace
