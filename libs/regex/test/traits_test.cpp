// The character traits: tables, classification, names, sort keys, integer
// reading, error texts and the process-wide cache.

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include <quelm/regex/traits.hpp>

namespace {

using quelm::class_mask;
using traits = quelm::regex_traits<char>;
namespace rd = quelm::re_detail;

// The traits take a pointer range, not a string. This helper lets the tests pass names directly
// and also reach the empty range.
class_mask classname(traits const& t, std::string const& name) {
    return t.lookup_classname(name.data(), name.data() + name.size());
}

// Numbers with no text of their own, including a negative one, have to give the general text and
// must not index outside the table.
TEST(RegexTraits, ErrorTextsAreTheDefaultTable) {
    traits const t;
    EXPECT_EQ(t.error_string(0), "Success");
    EXPECT_EQ(t.error_string(7), "Unmatched [ or [^ in character class declaration.");
    EXPECT_EQ(t.error_string(11), "Invalid range end in character class");
    EXPECT_EQ(t.error_string(18),
              "The complexity of matching the regular expression exceeded predefined bounds.  "
              "Try refactoring the regular expression to make each choice made by the state "
              "machine unambiguous.  This exception is thrown to prevent \"eternal\" matches that "
              "take an indefinite period time to locate.");
    EXPECT_EQ(t.error_string(19), "Ran out of stack space trying to match the regular expression.");
    EXPECT_EQ(t.error_string(21), "Unknown error.");
    EXPECT_EQ(t.error_string(25), "Unknown error.");
    EXPECT_EQ(t.error_string(-1), "Unknown error.");
}

// A name is looked up as written first and again in lower case if that fails. Zero is the answer
// for a name that neither lookup finds.
TEST(RegexTraits, ClassNamesFindTheirMasksWithALowerCaseRetry) {
    traits const t;
    struct row {
        char const* name;
        class_mask mask;
    };
    // "D" yields the digit mask and not its opposite, because the retry only changes case. "alph"
    // and "words" give 0, which shows that a name has to match whole, not as a prefix or with
    // extra letters.
    row const rows[] = {
        {"alnum", rd::mask_alnum}, {"alpha", rd::mask_alpha}, {"blank", rd::mask_blank},
        {"cntrl", rd::mask_cntrl}, {"d", rd::mask_digit}, {"digit", rd::mask_digit},
        {"graph", rd::mask_graph}, {"h", rd::mask_horizontal}, {"l", rd::mask_lower},
        {"lower", rd::mask_lower}, {"print", rd::mask_print}, {"punct", rd::mask_punct},
        {"s", rd::mask_space}, {"space", rd::mask_space}, {"u", rd::mask_upper},
        {"unicode", rd::mask_unicode}, {"upper", rd::mask_upper}, {"v", rd::mask_vertical},
        {"w", rd::mask_word | rd::mask_alnum}, {"word", rd::mask_word | rd::mask_alnum},
        {"xdigit", rd::mask_xdigit},
        // The lower-cased retry.
        {"W", rd::mask_word | rd::mask_alnum}, {"Word", rd::mask_word | rd::mask_alnum},
        {"D", rd::mask_digit}, {"ALPHA", rd::mask_alpha},
        {"xyz", 0}, {"", 0}, {"alph", 0}, {"words", 0},
    };
    for (auto const& r : rows) EXPECT_EQ(classname(t, r.name), r.mask) << r.name;
}

// The class is looked up by name for every row, so this covers the name lookup and the
// classification together.
TEST(RegexTraits, ClassificationFollowsTheEngineRules) {
    traits const t;
    struct row {
        char c;
        char const* cls;
        bool expected;
    };
    // The vertical tab is the row to watch: it belongs to "blank" but not to "h", so the two
    // classes are not interchangeable. The underscore belongs to "w" but not to "alnum", which is
    // why the word mask has a part of its own.
    row const rows[] = {
        {' ', "blank", true},       {'\t', "blank", true},     {'\n', "blank", false},
        {'\r', "blank", false},     {'\f', "blank", false},    {'\v', "blank", true},
        {'\v', "h", false},         {' ', "h", true},          {'\n', "h", false},
        {'\n', "v", true},          {'\r', "v", true},         {'\t', "v", false},
        {'_', "w", true},           {'_', "alnum", false},     {'a', "w", true},
        {'-', "w", false},          {'A', "upper", true},      {'a', "upper", false},
        {'5', "xdigit", true},      {'g', "xdigit", false},    {'!', "punct", true},
        {'\x7f', "cntrl", true},
    };
    for (auto const& r : rows)
        EXPECT_EQ(t.isctype(r.c, classname(t, r.cls)), r.expected) << int(r.c) << " " << r.cls;
    // No single byte belongs to the unicode class. The counter is an int because a char could
    // never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c)
        EXPECT_FALSE(t.isctype(static_cast<char>(c), rd::mask_unicode)) << c;
}

// The numbers are written out instead of named, so renumbering the constants would be noticed
// here.
TEST(RegexTraits, SyntaxTypesOfTheDefaultMap) {
    traits const t;
    struct row {
        char c;
        int type;
    };
    // Several characters can share a type, as all digits do with 17. Zero marks a character
    // without a special meaning, such as @ or a space. The byte \xe9 is in that group only because
    // the locale does not call it a letter.
    row const rows[] = {
        {'(', 1},  {')', 2},  {'$', 3},  {'^', 4},  {'.', 5},  {'*', 6},  {'+', 7},  {'?', 8},
        {'[', 9},  {']', 10}, {'|', 11}, {'\\', 12}, {'#', 13}, {'-', 14}, {'{', 15}, {'}', 16},
        {'0', 17}, {'9', 17}, {'b', 18}, {'B', 19}, {'<', 20}, {'>', 21}, {'d', 22}, {'w', 22},
        {'D', 23}, {'W', 23}, {'A', 24}, {'`', 24}, {'z', 25}, {'\'', 25}, {'\n', 26}, {',', 27},
        {'a', 28}, {'f', 29}, {'n', 30}, {'r', 31}, {'t', 32}, {'v', 33}, {'x', 34}, {'c', 35},
        {':', 36}, {'=', 37}, {'e', 38}, {'E', 47}, {'Q', 48}, {'X', 49}, {'C', 50}, {'Z', 51},
        {'G', 52}, {'!', 53}, {'p', 54}, {'P', 55}, {'N', 56}, {'g', 57}, {'k', 57}, {'K', 58},
        {'R', 59}, {'@', 0},  {' ', 0},  {'\xe9', 0},
    };
    for (auto const& r : rows) EXPECT_EQ(t.syntax_type(r.c), r.type) << r.c;
}

TEST(RegexTraits, CollatingNames) {
    traits const t;
    // An empty result means that the name is unknown, so a name standing for a NUL has to be told
    // apart by its length.
    auto collate = [&](std::string const& name) {
        return t.lookup_collatename(name.data(), name.data() + name.size());
    };
    EXPECT_EQ(collate("space"), " ");
    // The string holds one character, the NUL itself, and is not empty.
    EXPECT_EQ(collate("NUL"), std::string(1, '\0'));
    EXPECT_EQ(collate("DEL"), "\x7f");
    EXPECT_EQ(collate("left-square-bracket"), "[");
    EXPECT_EQ(collate("zero"), "0");
    // A digraph is a collating element of two characters and is returned as both of them, in the
    // case it was given.
    EXPECT_EQ(collate("ch"), "ch");
    EXPECT_EQ(collate("LJ"), "LJ");
    // A single character serves as its own name even though it has no longer one.
    EXPECT_EQ(collate("q"), "q");
    EXPECT_EQ(collate("unknown"), "");
    // Two characters are not accepted merely for being two: the pair has to be a known digraph.
    EXPECT_EQ(collate("xy"), "");
}

// A NUL inside a key could be taken for its end, so the encoding shifts every byte upwards and
// uses a second character to keep the keys distinct.
TEST(RegexTraits, SortKeysNeverHoldANul) {
    traits const t;
    auto transform = [&](std::string const& s) { return t.transform(s.data(), s.data() + s.size()); };
    auto primary = [&](std::string const& s) {
        return t.transform_primary(s.data(), s.data() + s.size());
    };
    // The C locale's collation is byte order: each byte b becomes b+1 'a'.
    EXPECT_EQ(transform("a"), "ba");
    EXPECT_EQ(transform(std::string("\x00", 1)), "");  // trailing NULs go first
    // Adding one to 0xFF would wrap round to NUL, so the byte stays as it is and the second
    // character becomes b. 0xFE also turns into 0xFF but with a, so the two keys differ and keep
    // their order. The literal is split because the b would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(transform("\xff"), "\xff" "b");
    EXPECT_EQ(transform("\xfe"), "\xff" "a");
    // Sort-key format unknown in "C", so the primary key ignores case: [[=a=]] is [aA].
    EXPECT_EQ(t.implementation()->sort_format(), rd::sort_unknown);
    EXPECT_EQ(primary("a"), primary("A"));
    EXPECT_NE(primary("a"), primary("b"));
    // An empty input gives a key of one NUL, not an empty string.
    EXPECT_EQ(primary(""), std::string(1, '\0'));
}

// A numpunct whose thousands separator is '5', to show where reading stops.
struct five_separator : std::numpunct<char> {
    // A digit is chosen on purpose: a comma would stop the reading anyway, so it could not show
    // that the separator is consulted.
    char do_thousands_sep() const override { return '5'; }
};

TEST(RegexTraits, ReadIntegerStopsAtTheThousandsSeparator) {
    // The reader moves p forward as it goes, and the distance moved shows where it stopped. That
    // matters to a parser, which has to go on from there.
    auto read = [](std::string const& text, int radix, std::ptrdiff_t& consumed) {
        char const* p = text.data();
        auto const value = traits::read_integer(p, text.data() + text.size(), radix);
        consumed = p - text.data();
        return value;
    };
    std::ptrdiff_t consumed = 0;
    EXPECT_EQ(read("12,5", 10, consumed), 12);
    EXPECT_EQ(consumed, 2);
    // With no digit to read, the result is -1 and the position does not move.
    EXPECT_EQ(read("zz", 10, consumed), -1);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(read("ff", 16, consumed), 255);
    EXPECT_EQ(consumed, 2);
    // In octal 17 is 8 plus 7, so 15. The brace is left for the caller, as when a number is
    // followed by a closing brace in a pattern.
    EXPECT_EQ(read("17}", 8, consumed), 15);
    EXPECT_EQ(consumed, 2);
    // The value does not fit, and overflow gives the same -1 as a missing number instead of a
    // wrapped value.
    EXPECT_EQ(read("99999999999999999999", 10, consumed), -1);
    // read_integer is called without a traits object, so the separator has to come from the global
    // locale, which is replaced for the next check.
    std::locale const saved = std::locale::global(std::locale(std::locale::classic(), new five_separator));
    // The 5 is a valid decimal digit but is taken as the separator, so only 12 is read and two
    // characters are used.
    EXPECT_EQ(read("1253", 10, consumed), 12);
    EXPECT_EQ(consumed, 2);
    // The global locale is shared by the whole process, so it is put back before other tests run.
    std::locale::global(saved);
}

// A ctype that calls 0xE9 a lower-case letter and 0xC9 its upper case.
struct accent_ctype : std::ctype<char> {
    // The table is static because the facets refer to it without copying it. All instances share
    // it, so they classify alike and differ only in identity.
    static mask const* make_table() {
        static std::vector<mask> table(classic_table(), classic_table() + table_size);
        table[0xE9] = lower | alpha | print | graph;
        table[0xC9] = upper | alpha | print | graph;
        return table.data();
    }
    accent_ctype() : std::ctype<char>(make_table()) {}
    // Only the one extra capital is handled here, and every other character goes to the base
    // class.
    char do_tolower(char c) const override {
        return c == '\xC9' ? '\xE9' : std::ctype<char>::do_tolower(c);
    }
    // The base class has separate virtual functions for one character and for a range. Both are
    // overridden, so that they agree whichever one a caller uses.
    char const* do_tolower(char* first, char const* last) const override {
        for (; first != last; ++first) *first = do_tolower(*first);
        return last;
    }
};

// The facet is passed through a locale, and each effect is checked in turn: syntax type, class
// membership and case folding.
TEST(RegexTraits, ACustomCtypeFacetDecidesLettersAndClasses) {
    traits const t(std::locale(std::locale::classic(), new accent_ctype));
    // The type follows from the case of the letter: a lower-case one becomes a class escape and an
    // upper-case one its negation, as with \d and \D.
    EXPECT_EQ(t.syntax_type('\xE9'), rd::escape_class);
    EXPECT_EQ(t.syntax_type('\xC9'), rd::escape_not_class);
    EXPECT_TRUE(t.isctype('\xE9', classname(t, "alpha")));
    EXPECT_TRUE(t.isctype('\xE9', classname(t, "w")));
    EXPECT_EQ(t.translate_nocase('\xC9'), '\xE9');
    // The lower-case retry of class names also has to work with a facet that replaces tolower.
    EXPECT_EQ(classname(t, "ALNUM"), rd::mask_alnum);
    traits const classic;
    // The same byte has no special type under the default traits, so the difference above comes
    // from the facet.
    EXPECT_EQ(classic.syntax_type('\xE9'), 0);
}

TEST(RegexTraitsCache, LocalesWithTheSameFacetsShareOneImplementation) {
    std::locale const a(std::locale::classic(), new accent_ctype);
    traits const first(a);
    traits const second(a);
    // Copying a locale shares its facets, so the copy leads to the same cache entry as the
    // original.
    traits const copy_of_locale{std::locale(a)};
    EXPECT_EQ(first.implementation(), second.implementation());
    EXPECT_EQ(first.implementation(), copy_of_locale.implementation());
    // This facet has the same type and behaviour but is another object. The cache compares
    // identity, so it builds a separate implementation.
    traits const other(std::locale(std::locale::classic(), new accent_ctype));
    EXPECT_NE(first.implementation(), other.implementation());
}

TEST(RegexTraitsCache, EvictsOnlyWhatNoExpressionHolds) {
    std::vector<std::locale> locales;
    // Each locale gets its own new facet, so the seven locales need seven different entries.
    for (int i = 0; i < 7; ++i) locales.emplace_back(std::locale::classic(), new accent_ctype);
    // The traits object is on the heap so that the test can choose when to let go of its
    // implementation.
    auto held = std::make_unique<traits>(locales[0]);
    // A weak pointer observes the implementation without keeping it alive. A shared one would
    // itself prevent the eviction being tested.
    std::weak_ptr<rd::cpp_regex_traits_implementation const> held_impl = held->implementation();
    std::weak_ptr<rd::cpp_regex_traits_implementation const> dropped;
    { dropped = traits(locales[1]).implementation(); }
    // Five more locales push the cache past its limit of five.
    for (int i = 2; i < 7; ++i) traits{locales[i]};
    EXPECT_TRUE(dropped.expired()) << "the unheld implementation should have been evicted";
    // The held entry is the oldest of the seven, so age alone would have removed it first. It
    // stays because the traits object still owns a share.
    EXPECT_FALSE(held_impl.expired());
    // Still cached, not rebuilt: the same object comes back.
    EXPECT_EQ(traits(locales[0]).implementation(), held->implementation());
    std::size_t size;
    {
        // The cache is shared by the process, so its size is copied out under its mutex. The lock
        // ends with the block, before anything else uses the cache.
        std::lock_guard<std::mutex> lock(rd::traits_cache_access::mutex());
        size = rd::traits_cache_access::cache().size();
    }
    // One more than the limit is accepted, since an entry that is still in use cannot be dropped.
    EXPECT_LE(size, 6u);
    held.reset();
}

}  // namespace
