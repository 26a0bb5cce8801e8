// The parser-combinator engine on its own: matching of each kind of
// parser, greediness, actions, rules, character sets and range lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <quelm/serialization/vorlix.hpp>

namespace {

namespace v = quelm::vorlix;

using scanner = v::scanner<char const*>;
using rule = v::rule<scanner>;
using ranges = std::vector<v::range_list::range>;

// Runs p over the whole of `text`: the match length, and in `rest` what
// follows the position the parser left.
template <class P>
v::match_length run(P const& p, std::string const& text, std::string* rest = nullptr) {
    // The scanner moves this variable itself, so after the parse it marks where the parser
    // stopped. That is why rest is built from first, on a failed match too.
    char const* first = text.data();
    scanner scan{first, text.data() + text.size()};
    v::match_length const m = v::as_parser(p).parse(scan);
    if (rest) *rest = std::string(first, text.data() + text.size());
    return m;
}

// A value a number parser handed to its action.
template <class T>
struct store {
    // Not owned: the variable must outlive the parser holding the action. Going through a pointer
    // lets the call operator be const and lets copies of the action write to the same place.
    T* target;
    void operator()(T v) const { *target = v; }
};

TEST(Vorlix, EdgeCases) {
    struct row {
        char const* what;
        // Each row is a self-contained check with its own parsers and variables, so a failing row
        // does not disturb the others and is reported by its text.
        std::function<bool()> holds;
    };
    row const rows[] = {
        {"an undefined rule fails the sequence it is in",
         [] {
             rule undefined;
             rule r;
             r = 'a' >> undefined;
             // An undefined rule fails even on empty text, so it is not an empty match. In r the
             // 'a' matches first, and the sequence still fails as a whole.
             return run(undefined, "") == v::no_match && run(r, "ab") == v::no_match;
         }},
        {"*(S >> X) leaves a trailing S unconsumed when X fails after it",
         [] {
             v::char_set<char> const space(" ");
             std::string rest;
             auto const p = *(+space >> 'x');
             // Two rounds take " x" each, which makes 4. The third takes both spaces and then
             // meets y instead of x, so the whole round is given back, spaces included.
             return run(p, " x x  y", &rest) == 4 && rest == "  y";
         }},
        {"+ of the complement of {&, <} takes letters, a quote and > to the end",
         [] {
             std::string rest;
             return run(+~v::char_set<wchar_t>(L"&<"), "ab\"c>d", &rest) == 6 && rest.empty();
         }},
        {"+ of that complement stops at & and at <",
         [] {
             // The length 2 covers a and b. On "<" not even one character fits, and + needs at
             // least one, so the result is no_match and not 0.
             return run(+~v::char_set<wchar_t>(L"&<"), "ab&c") == 2 &&
                    run(+~v::char_set<wchar_t>(L"&<"), "<") == v::no_match;
         }},
        {"uint base 10 takes 4294967295 and fails on 4294967296",
         [] {
             std::uint32_t x = 0;
             auto const p = v::uint_parser<std::uint32_t, 10>()[store<std::uint32_t>{&x}];
             // The first number is 2^32 - 1, the largest that fits. One more makes the parser fail
             // outright: it neither wraps to 0 nor settles for the first nine digits.
             return run(p, "4294967295") == 10 && x == 4294967295u &&
                    run(p, "4294967296") == v::no_match;
         }},
        {"uint base 10 stops at the first non-digit and needs one digit",
         [] {
             std::uint32_t x = 0;
             auto const p = v::uint_parser<std::uint32_t, 10>()[store<std::uint32_t>{&x}];
             // Leading zeros count towards the length but not the value: "007" has length 3 and
             // gives 7.
             return run(p, "007x") == 3 && x == 7 && run(p, "x") == v::no_match &&
                    run(p, "") == v::no_match;
         }},
        {"uint base 16 takes ffffFFFF and fails on a ninth significant digit",
         [] {
             std::uint32_t x = 0;
             auto const p = v::uint_parser<std::uint32_t, 16>()[store<std::uint32_t>{&x}];
             // The limit is on the value, not on the number of digits: "100000000" is 2^32 and
             // fails, while "0041" matches with length 4 and gives 0x41.
             return run(p, "ffffFFFF") == 8 && x == 0xFFFFFFFFu &&
                    run(p, "100000000") == v::no_match && run(p, "0041;") == 4 && x == 0x41 &&
                    run(p, "g") == v::no_match;
         }},
        {"int gives -32769 and the 32-bit bounds, and fails beyond them",
         [] {
             // All runs share x, so each comparison has to follow its own run directly; the &&
             // chain keeps that order. Lengths include the sign, and the lower bound has a
             // magnitude one greater than the upper, so the two limits are checked apart.
             std::int32_t x = 0;
             auto const p = v::int_parser<std::int32_t>()[store<std::int32_t>{&x}];
             bool ok = run(p, "-32769") == 6 && x == -32769;
             ok = ok && run(p, "+7") == 2 && x == 7;
             ok = ok && run(p, "-2147483648") == 11 && x == INT32_MIN;
             ok = ok && run(p, "2147483647") == 10 && x == INT32_MAX;
             return ok && run(p, "2147483648") == v::no_match &&
                    run(p, "-2147483649") == v::no_match;
         }},
        {"int fails on a lone minus and gives the sign back",
         [] {
             std::string rest;
             // The minus is read before the missing digit is noticed, so it has to be put back for
             // an alternative to start from the same place.
             return run(v::int_parser<std::int32_t>(), "-", &rest) == v::no_match && rest == "-";
         }},
        {"A-Z sets 26 bits, Z-A none, a- the letter and the minus",
         [] {
             auto count = [](v::char_set<char> const& s) {
                 int n = 0;
                 for (int c = 0; c < 256; ++c) n += s.test(char(c));
                 return n;
             };
             // A reversed range is empty rather than swapped, and a minus with nothing after it
             // has no upper end, so it stands for itself.
             v::char_set<char> const az("A-Z"), za("Z-A"), am("a-");
             return count(az) == 26 && az.test('A') && az.test('Z') && count(za) == 0 &&
                    count(am) == 2 && am.test('a') && am.test('-');
         }},
        {"a narrow range is bounded as signed bytes; bits are unsigned",
         [] {
             // As a signed byte \x81 is -127, below the space, so the range in cross is reversed
             // and empty. In split the ranges stay on one side of zero: 96 bytes from 0x20 to
             // 0x7f, then 0x80, then 127 from 0x81 to 0xff, together 224 = 0x100 - 0x20.
             v::char_set<char> const cross(" -\x81"), split(" -\x7f\x80\x81-\xff");
             int n = 0;
             for (int c = 0; c < 256; ++c) n += split.test(char(c));
             return !cross.test(' ') && !cross.test('\x81') && n == 0x100 - 0x20 &&
                    run(split, "\xff") == 1;
         }},
        {"a-c-e is the range a-e",
         [] {
             v::char_set<char> const s("a-c-e");
             // The second minus extends the range that ended at c, so d and e belong to the set
             // and the minus itself does not.
             return s.test('d') && s.test('e') && !s.test('-') && !s.test('f');
         }},
        {"the complement of {\"} is two ranges",
         [] {
             v::char_set<wchar_t> const quote(L"\"");
             // The quote is 0x22, which leaves the ranges on either side of it. The argument of
             // complement is the highest value considered, while ~ goes up to the 32-bit maximum.
             return quote.get().complement(0xFFFF).ranges() ==
                        ranges{{0x0000, 0x0021}, {0x0023, 0xFFFF}} &&
                    (~quote).get().ranges() == ranges{{0x0000, 0x0021}, {0x0023, 0xFFFFFFFF}};
         }},
        {"0x10-0x1F, 0x30-0x3F, then 0x20-0x2F merge into one range",
         [] {
             v::range_list l;
             l.set({0x10, 0x1F});
             l.set({0x30, 0x3F});
             bool const two = l.ranges() == ranges{{0x10, 0x1F}, {0x30, 0x3F}};
             // The new range overlaps neither neighbour but touches both: 0x1F + 1 = 0x20 and 0x2F
             // + 1 = 0x30. Touching is enough to merge, which keeps the list in its shortest form.
             l.set({0x20, 0x2F});
             return two && l.ranges() == ranges{{0x10, 0x3F}};
         }},
        {"a wide set tests a byte by its unsigned value",
         [] {
             v::char_set<wchar_t> const latin(L"\u00e0-\u00ff");
             // As a signed char \xe9 would be negative and miss the range; taken as 0xE9 it lies
             // between 0xE0 and 0xFF. The complement has to refuse the same byte.
             return run(latin, "\xe9") == 1 && run(~latin, "\xe9") == v::no_match;
         }},
    };
    for (row const& r : rows) EXPECT_TRUE(r.holds()) << r.what;
}

TEST(Vorlix, RangeListsSetClearAndTest) {
    v::range_list l;
    l.set({0x10, 0x1F});
    l.set({0x30, 0x3F});
    l.set({0x12, 0x13});  // covered
    EXPECT_EQ(l.ranges(), (ranges{{0x10, 0x1F}, {0x30, 0x3F}}));
    l.set({0x05, 0x50});  // covers both
    EXPECT_EQ(l.ranges(), (ranges{{0x05, 0x50}}));
    l.set({0x52, 0x60});  // apart
    l.set({0x51, 0x51});  // touches both
    EXPECT_EQ(l.ranges(), (ranges{{0x05, 0x60}}));
    l.set({0x00, 0x03});
    // This range ends at the largest 32-bit value, where the value one past the end would wrap to
    // 0. It must not be taken as touching the range that starts at 0x00.
    l.set({0xFFFFFFF0, 0xFFFFFFFF});
    EXPECT_EQ(l.ranges(), (ranges{{0x00, 0x03}, {0x05, 0x60}, {0xFFFFFFF0, 0xFFFFFFFF}}));
    // Starting from 0x05-0x60, this leaves 0x05-0x0F and 0x21-0x60. The next call cuts 0x00-0x03
    // to 0x00-0x01 and moves 0x05 up to 0x07; the last cuts 0x21-0x60 at 0x3F and the top range at
    // 0xFFFFFFF8.
    l.clear({0x10, 0x20});  // splits
    l.clear({0x02, 0x06});  // shortens two
    l.clear({0x40, 0xFFFFFFF7});
    EXPECT_EQ(l.ranges(),
              (ranges{{0x00, 0x01}, {0x07, 0x0F}, {0x21, 0x3F}, {0xFFFFFFF8, 0xFFFFFFFF}}));
    l.clear({0x00, 0xFFFFFFFF});
    EXPECT_TRUE(l.ranges().empty());
    EXPECT_FALSE(l.test(0));

    l.set({0x07, 0x0F});
    l.set({0x21, 0x3F});
    // Both ends of a range belong to it. The second loop takes the values just outside, where an
    // off-by-one in the search would show.
    for (std::uint32_t c : {0x07u, 0x0Fu, 0x21u, 0x3Fu}) EXPECT_TRUE(l.test(c)) << c;
    for (std::uint32_t c : {0x06u, 0x10u, 0x20u, 0x40u, 0xFFFFFFFFu}) EXPECT_FALSE(l.test(c)) << c;
    // The range 0x21-0x3F runs past the limit 0x30, so nothing is left after it and the complement
    // has two ranges, not three.
    EXPECT_EQ(l.complement(0x30).ranges(), (ranges{{0x00, 0x06}, {0x10, 0x20}}));
}

TEST(Vorlix, SetsAreValues) {
    v::char_set<char> const digits("0-9");
    v::char_set<char> copy = digits;
    copy.modify().set('x');
    EXPECT_TRUE(copy.test('x'));
    EXPECT_FALSE(digits.test('x'));
    v::char_set<char> const more = digits | 'y' | v::char_set<char>("z");
    EXPECT_TRUE(more.test('5') && more.test('y') && more.test('z'));
    EXPECT_FALSE(digits.test('y'));

    v::char_set<wchar_t> const a(L"a-f"), b(L"x-z");
    v::char_set<wchar_t> const u = a | b;
    EXPECT_EQ(u.get().ranges(), (ranges{{'a', 'f'}, {'x', 'z'}}));
    EXPECT_EQ(a.get().ranges(), (ranges{{'a', 'f'}}));
    EXPECT_EQ((a | a).get().ranges(), (ranges{{'a', 'f'}}));
    // Copies share the ranges until one is changed.
    v::char_set<wchar_t> shared = a;
    EXPECT_EQ(&shared.get(), &a.get());
    // modify has to separate the shared ranges before the change is made, or a would lose b to e
    // as well.
    shared.modify().clear({'b', 'e'});
    EXPECT_EQ(shared.get().ranges(), (ranges{{'a', 'a'}, {'f', 'f'}}));
    EXPECT_EQ(a.get().ranges(), (ranges{{'a', 'f'}}));
    EXPECT_TRUE(a.test(L'c'));
    EXPECT_FALSE(shared.test(L'c'));  // the low bits follow the change
    // A wide set or a character is an alternative, not a union.
    EXPECT_EQ(run(a | L'_', "_b"), 1);
}

TEST(Vorlix, GreedyRepetitionsAndCommittedAlternatives) {
    v::char_set<char> const letters("a-z");
    std::string rest;
    // The repetition takes both letters, so nothing is left for 'b', and it does not retry with
    // fewer.
    EXPECT_EQ(run(+letters >> 'b', "ab"), v::no_match);  // + gave nothing back
    EXPECT_EQ(run((v::str_lit<char>("ab") | "a") >> 'b', "ab"), v::no_match);  // committed
    // With the shorter literal first, "a" matches and leaves the b for the rest of the sequence.
    // The order of alternatives therefore decides the result.
    EXPECT_EQ(run((v::str_lit<char>("a") | "ab") >> 'b', "ab"), 2);
    EXPECT_EQ(run(*letters, "", &rest), 0);
    EXPECT_EQ(run(+letters, ""), v::no_match);
    EXPECT_EQ(run(!v::char_lit<char>('x') >> 'y', "y"), 1);
    // A literal that fails half-way is given back by the alternative.
    EXPECT_EQ(run(v::str_lit<char>("abc") | "abd", "abd", &rest), 3);
    EXPECT_TRUE(rest.empty());
    // A repetition of what matches nothing ends.
    EXPECT_EQ(run(*!v::char_lit<char>('x'), "y"), 0);
    // Two rounds take an x each; the third matches with length 0, which ends the repetition.
    // Without that stop it would go round for ever at the y.
    EXPECT_EQ(run(+!v::char_lit<char>('x'), "xxy", &rest), 2);
    EXPECT_EQ(rest, "y");
}

TEST(Vorlix, ActionsRunAtOnceAndStay) {
    std::string seen;
    auto const keep = [&seen](char const* b, char const* e) { seen.append(b, e); };
    v::char_set<char> const letters("a-z");
    // The first branch's action ran before its ";" failed; the second
    // branch's ran too.
    auto const p = ((+letters)[keep] >> ';') | (+letters)[keep] >> '.';
    EXPECT_EQ(run(p, "ab."), 3);
    // Going back to the second branch restores the position but not what an action has done, so an
    // action that appends sees "ab" twice.
    EXPECT_EQ(seen, "abab");
}

TEST(Vorlix, RulesNameLaterRulesAndRecurse) {
    rule group, item;
    std::string seen;
    auto const keep = [&seen](char const* b, char const* e) { seen.append(b, e); };
    // group := "(" item* ")", item := group | letter, defined in that order.
    group = '(' >> *item >> ')';
    item = group | v::char_set<char>("a-z")[keep];
    EXPECT_EQ(run(group, "(a(b)(c(d)))"), 12);
    EXPECT_EQ(seen, "abcd");
    EXPECT_EQ(run(group, "(a(b)"), v::no_match);

    // Assigning again replaces the parser; a duplicate matches alike.
    item = v::char_lit<char>('x');
    // Only item was assigned, yet group now takes x and refuses a letter, because it looks item up
    // when it parses.
    EXPECT_EQ(run(group, "(xx)"), 4);
    EXPECT_EQ(run(group, "(a)"), v::no_match);
    auto const copy = group.duplicate();
    char const text[] = "(x)";
    char const* first = text;
    // The end is text + 3 so that the terminating zero of the array is not part of the input.
    scanner scan{first, text + 3};
    EXPECT_EQ(copy->parse(scan), 3);
    EXPECT_EQ(rule().duplicate(), nullptr);
}

// A rule matches as the parser it holds, whatever the parser's shape
// (one character, a run of them, anything else), over each text.
template <class Char, class P>
void expect_rule_matches_alike(P const& p, std::vector<std::basic_string<Char>> const& texts) {
    using scan_type = v::scanner<Char const*>;
    v::rule<scan_type> r;
    r = p;
    for (std::basic_string<Char> const& text : texts) {
        Char const* end = text.data() + text.size();
        // Each parser gets a position of its own because parsing moves it. Comparing the positions
        // as well as the lengths also covers failures, where both must stop at the same place.
        Char const* at_rule = text.data();
        Char const* at_parser = text.data();
        scan_type by_rule{at_rule, end};
        scan_type by_parser{at_parser, end};
        EXPECT_EQ(r.parse(by_rule), v::as_parser(p).parse(by_parser))
            << testing::PrintToString(text);
        EXPECT_EQ(at_rule, at_parser) << testing::PrintToString(text);
    }
}

TEST(Vorlix, RulesMatchAsTheirParsers) {
    v::char_set<char> const letters("a-z\x80-\xff");
    std::vector<std::string> const texts = {"", "a", "ab1", "1a", "\xe9x", "zzzz", "-"};
    expect_rule_matches_alike<char>(letters, texts);
    expect_rule_matches_alike<char>(*letters, texts);
    expect_rule_matches_alike<char>(+letters, texts);
    expect_rule_matches_alike<char>(v::char_lit<char>('a'), texts);
    expect_rule_matches_alike<char>(+v::char_lit<char>('z'), texts);
    expect_rule_matches_alike<char>(!letters, texts);
    expect_rule_matches_alike<char>(+(letters | '1'), texts);
    expect_rule_matches_alike<char>(v::char_set<char>(), texts);
    v::char_set<char> const digits("0-9");
    // The digit 1 after \xe9 is written as \x31 because a hex escape takes as many hex digits as
    // follow: \xe91 would be read as one number.
    std::vector<std::string> const names = {"", "a", "a1", "a12b", "1a", "ab", "a\xe9\x31", "a-"};
    expect_rule_matches_alike<char>(letters >> *digits, names);
    expect_rule_matches_alike<char>(letters >> +digits, names);
    expect_rule_matches_alike<char>(v::char_lit<char>('a') >> +letters, names);
    expect_rule_matches_alike<char>(letters >> *digits >> '-', names);
    rule first_letter, more_digits;
    first_letter = letters;
    more_digits = *digits;
    expect_rule_matches_alike<char>(first_letter >> more_digits, names);

    v::char_set<wchar_t> const wide(L"a-z\u4e00-\u9fa5");
    v::char_set<wchar_t> const low(L"a-z");
    // The texts put characters of wide beyond a byte's range both before and after letters of low.
    // U+0100 lies in neither set, and the last text must stop after zz, whether wchar_t holds
    // U+10FFFF in one unit or two.
    std::vector<std::wstring> const wtexts = {L"",        L"a",      L"ab1",         L"\u4e00a",
                                              L"a\u4e00", L"\u0100", L"zz\U0010FFFF"};
    expect_rule_matches_alike<wchar_t>(wide, wtexts);
    expect_rule_matches_alike<wchar_t>(+wide, wtexts);
    expect_rule_matches_alike<wchar_t>(low, wtexts);
    expect_rule_matches_alike<wchar_t>(*low, wtexts);
    expect_rule_matches_alike<wchar_t>(+low, wtexts);
    expect_rule_matches_alike<wchar_t>(v::char_lit<wchar_t>(L'\u4e00'), wtexts);
    expect_rule_matches_alike<wchar_t>(*v::char_lit<wchar_t>(L'\u4e00'), wtexts);
    expect_rule_matches_alike<wchar_t>(low >> *wide, wtexts);
    expect_rule_matches_alike<wchar_t>(wide >> +low, wtexts);
    expect_rule_matches_alike<wchar_t>(low >> +low, wtexts);

    // A rule assigned again matches as its new parser, and so does a rule
    // naming it.
    rule item, list;
    // List is assigned once, before item is defined. The item parsers that follow differ in shape
    // (a set, a sequence, a repetition, a set again), so anything list kept from an earlier item
    // would give a wrong length.
    list = +item;
    item = letters;
    EXPECT_EQ(run(list, "ab1"), 2);
    item = v::char_lit<char>('a') >> '1';
    EXPECT_EQ(run(list, "a1a1b"), 4);
    item = +v::char_lit<char>('1');
    EXPECT_EQ(run(list, "11a"), 2);
    item = v::char_set<char>("0-9");
    EXPECT_EQ(run(item, "a"), v::no_match);
    EXPECT_EQ(run(list, "123a"), 3);

    // Also a rule that only the parse itself reaches (the second of a
    // sequence, inside a rule inside the rule parsed), after it was used
    // on its own.
    rule tail, pair, outer;
    outer = pair >> '.';
    pair = v::char_lit<char>('a') >> tail;
    tail = letters;
    // Using tail alone before outer reaches it, and again after the change, checks that neither
    // use leaves behind something that fits the old parser.
    EXPECT_EQ(run(tail, "b"), 1);
    EXPECT_EQ(run(outer, "ab."), 3);
    tail = v::char_lit<char>('1');
    EXPECT_EQ(run(outer, "a1."), 3);
    EXPECT_EQ(run(outer, "ab."), v::no_match);
    EXPECT_EQ(run(tail, "1"), 1);
    tail = +v::char_set<char>("0-9") >> '!';
    // Here tail is a whole sequence: a, then "12!" from tail, then the full stop, 1 + 3 + 1 = 5.
    EXPECT_EQ(run(outer, "a12!."), 5);
}

TEST(Vorlix, WideInput) {
    using wscanner = v::scanner<wchar_t const*>;
    v::rule<wscanner> name;
    std::wstring got;
    auto const keep = [&got](wchar_t const* b, wchar_t const* e) { got.assign(b, e); };
    // The action covers the bracketed sequence only, so got receives the name without the equals
    // sign and the quote. The narrow "=" works in a wide parser too.
    name = (v::char_set<wchar_t>(L"a-z\u4e00-\u9fa5") >> *v::char_set<wchar_t>(L"a-z0-9"))[keep] >>
           "=" >> L'"';
    std::wstring const text = L"\u4e00b7=\"";
    EXPECT_EQ(v::parse(text.data(), text.data() + text.size(), name), 5);
    EXPECT_EQ(got, L"\u4e00b7");
    std::wstring const bad = L"\u00e9=\"";
    EXPECT_EQ(v::parse(bad.data(), bad.data() + bad.size(), name), v::no_match);
}

}  // namespace
