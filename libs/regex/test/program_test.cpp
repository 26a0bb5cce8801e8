// The compiled program: its shape for the patterns the DOT reader uses, the
// summary values a search relies on (start map, can-be-null, restart kind,
// leading repeat), look-behind lengths, capture names and the compile-time
// bounds.

#include <gtest/gtest.h>

#include <string>

#include "program_dump.hpp"

namespace {

using namespace regex_test;
namespace rc = quelm::regex_constants;

std::string const skip_pattern =
    "\\A(?:(?:\\s+)|(?://.*?$)|(?:/\\*.*?\\*/)|(?:^#.*?$)|(?:[\\\\][\\n]))*";

// States are counted from 0. In the second row setrep is state 5 and its set state 6; state 7
// jumps back to 5, and "->8" leaves the loop at endmark(0). A non-capturing group is written with
// mark 0, like the mark that opens the whole program.
TEST(RegexProgram, DotReaderPatternsCompileToTheirShapes) {
    struct row {
        std::string pattern;
        char const* shape;
    };
    row const rows[] = {
        {skip_pattern,
         "mark(0) bufstart rep{0,inf}->45 mark(0) alt->11 mark(0) setrep{1,inf}->9 "
         "[\\x09-\\x0D\\x20] jump->6 endmark(0) jump->43 alt->20 mark(0) lit\"//\" "
         "dotrep{0,inf,lazy}->17 .1 jump->14 $ endmark(0) jump->43 alt->29 mark(0) lit\"/*\" "
         "dotrep{0,inf,lazy}->26 .1 jump->23 lit\"*/\" endmark(0) jump->43 alt->39 mark(0) ^ "
         "lit\"#\" dotrep{0,inf,lazy}->36 .1 jump->33 $ endmark(0) jump->43 mark(0) [\\x5C] "
         "[\\x0A] endmark(0) endmark(0) jump->2 end"},
        {"\\A([[:alpha:]_](?:\\w*))",
         "mark(0) bufstart mark(1) [A-Z_a-z] mark(0) setrep{0,inf}->8 [0-9A-Z_a-z] jump->5 "
         "endmark(0) endmark(1) end"},
        {"\\A([][{};=,:+()@]|[-][>-])",
         "mark(0) bufstart mark(1) alt->6 [()+,:;=@[\\x5D{}] jump->8 [\\x2D] [\\x2D>] endmark(1) "
         "end"},
        {"\\A([-]?(?:(?:\\.\\d+)|(?:\\d+(?:\\.\\d*)?)))",
         "mark(0) bufstart mark(1) setrep{0,1,leading}->6 [\\x2D] jump->3 mark(0) alt->15 mark(0) "
         "lit\".\" setrep{1,inf}->13 [0-9] jump->10 endmark(0) jump->28 mark(0) setrep{1,inf}->19 "
         "[0-9] jump->16 rep{0,1}->27 mark(0) lit\".\" setrep{0,inf}->25 [0-9] jump->22 "
         "endmark(0) jump->19 endmark(0) endmark(0) endmark(1) end"},
        {"\\A(\"(?:[^\"\\\\]|(?:[\\\\].))*\")",
         "mark(0) bufstart mark(1) lit\"\"\" rep{0,inf}->15 mark(0) alt->9 "
         "[\\x00-!#-[\\x5D-\\xFF] jump->13 mark(0) [\\x5C] .1 endmark(0) endmark(0) jump->4 "
         "lit\"\"\" endmark(1) end"},
        {"\\A<(/?)(?:[^!?'\"]|(?:'[^']*?')|(?:\"[^\"]*?\"))*?(/?)>",
         "mark(0) bufstart lit\"<\" mark(1) charrep{0,1}->7 lit\"/\" jump->4 endmark(1) "
         "rep{0,inf,lazy}->31 mark(0) alt->13 [\\x00-\\x20#-&(->@-\\xFF] jump->29 alt->22 mark(0) "
         "lit\"'\" setrep{0,inf,lazy}->19 [\\x00-&(-\\xFF] jump->16 lit\"'\" endmark(0) jump->29 "
         "mark(0) lit\"\"\" setrep{0,inf,lazy}->27 [\\x00-!#-\\xFF] jump->24 lit\"\"\" endmark(0) "
         "endmark(0) jump->8 mark(2) charrep{0,1}->35 lit\"/\" jump->32 endmark(2) lit\">\" end"},
        {"\\A\\Q<![CDATA[\\E.*?\\Q]]>\\E",
         "mark(0) bufstart lit\"<![CDATA[\" dotrep{0,inf,lazy}->6 .1 jump->3 lit\"]]>\" end"},
    };
    for (auto const& r : rows) {
        auto const e = compile(r.pattern);
        EXPECT_EQ(dump(e), r.shape) << r.pattern;
        // \A comes second in each program, after mark(0), so the restart kind has to be found by
        // looking past the mark.
        EXPECT_EQ(e->restart, restart_buf) << r.pattern;
    }
}

// In "a|b|c" each alt leads to the next branch and each jump to the common end; the last branch
// needs neither. Negative marks tell the groups apart: -1 and -2 for look-arounds, -3 for atomic
// and possessive ones, -4 for conditionals, -5 for \K. A repeat binds only the last character, so
// "\\Qa.b\\E+" splits its literal into "a." and a charrep over b. With ignore_case, letters are
// stored in lower case.
TEST(RegexProgram, ShapesOfTheConstructs) {
    struct row {
        char const* pattern;
        quelm::regex_syntax_flags flags;
        char const* shape;
    };
    row const rows[] = {
        {"a|b|c", 0, "mark(0) alt->4 lit\"a\" jump->8 alt->7 lit\"b\" jump->8 lit\"c\" end"},
        {"ab*", 0, "mark(0) lit\"a\" charrep{0,inf}->5 lit\"b\" jump->2 end"},
        {"(?:ab){2,3}?", 0, "mark(0) rep{2,3,lazy}->6 mark(0) lit\"ab\" endmark(0) jump->1 end"},
        {"a*+b", 0,
         "mark(0) mark(-3) jump->6 charrep{0,inf,leading}->6 lit\"a\" jump->3 endmark(-3) "
         "lit\"b\" end"},
        {"(?=a)b", 0, "mark(0) mark(-1) jump->4 lit\"a\" endmark(-1) lit\"b\" end"},
        {"(?!a)", 0, "mark(0) mark(-2) jump->4 lit\"a\" endmark(-2) end"},
        {"(?<!ab)c", 0, "mark(0) mark(-2) jump->5 backstep(2) lit\"ab\" endmark(-2) lit\"c\" end"},
        {"(?>a|b)", 0, "mark(0) mark(-3) jump->7 alt->6 lit\"a\" jump->7 lit\"b\" endmark(-3) end"},
        {"(?(1)a|b)(x)", 0,
         "mark(0) mark(-4) alt->6 cond(1) lit\"a\" jump->7 lit\"b\" endmark(-4) mark(1) lit\"x\" "
         "endmark(1) end"},
        {"(?(?=x)a)", 0,
         "mark(0) mark(-4) alt->8 mark(-1) jump->6 lit\"x\" endmark(-1) lit\"a\" endmark(-4) end"},
        {"(a)(?1)", 0,
         "mark(0) mark(1) lit\"a\" endmark(1) mark(0) recurse->1 case(-) endmark(0) end"},
        {"(?i)a(?-i)b", 0, "mark(0) case(i) lit\"a\" case(-) lit\"b\" end"},
        {"(?i:a)b", 0, "mark(0) mark(0) case(i) lit\"a\" case(-) endmark(0) lit\"b\" end"},
        {"A", rc::ignore_case, "mark(0) lit\"a\" end"},
        {"\\bx\\B", 0, "mark(0) \\b lit\"x\" \\B end"},
        {"[[:<:]]a", rc::basic_syntax, "\\< lit\"a\" end"},
        {"\\(a\\)\\1*", rc::basic_syntax,
         "mark(1) lit\"a\" endmark(1) rep{0,inf}->6 backref(1) jump->3 end"},
        {"a+?", rc::basic_syntax, "lit\"a+?\" end"},
        {"a+?", rc::basic_syntax | rc::basic_extensions, "charrep{1,inf,lazy,leading}->3 lit\"a\" jump->0 end"},
        {"a.b", rc::literal, "lit\"a.b\" end"},
        {"(*COMMIT)(*THEN)(*F)", 0, "mark(0) commit(2) THEN FAIL end"},
        {"a\\Kb", 0, "mark(0) lit\"a\" mark(-5) lit\"b\" end"},
        {"[[.space.]-]", 0, "mark(0) [\\x20\\x2D] end"},
        {"[\\d_]", rc::no_escape_in_sets, "mark(0) [0-9_] end"},
        {"[\\n]", rc::no_escape_in_sets, "mark(0) [\\x5Cn] end"},
        {"[[:^digit:]]", 0, "mark(0) [\\x00-/:-\\xFF] end"},
        {"[[=a=]]", 0, "mark(0) [Aa] end"},
        {"[A-C]", rc::ignore_case, "mark(0) [a-c] end"},
        {"[[.ch.]a]", 0, "mark(0) longset{a,ch} end"},
        {"\\012\\x41\\x{42}\\cA\\e", 0, "mark(0) lit\"\nAB\x01\x1B\" end"},
        {"\\Qa.b\\E+", 0, "mark(0) lit\"a.\" charrep{1,inf}->5 lit\"b\" jump->2 end"},
        {"(?x) a b # c\n d", 0, "mark(0) lit\"abd\" end"},
    };
    for (auto const& r : rows) EXPECT_EQ(dump(compile(r.pattern, r.flags)), r.shape) << r.pattern;
}

// Group marks are looked through, so "((\\Afoo))" restarts like "\\Afoo". With no_multiline ^ can
// hold only at the start of the buffer, which turns restart_line into restart_buf. \\b gives no
// restriction, while \\< does.
TEST(RegexProgram, RestartKindFollowsTheFirstRealState) {
    struct row {
        char const* pattern;
        quelm::regex_syntax_flags flags;
        int restart;
    };
    row const rows[] = {
        {"^abc", 0, restart_line},     {"\\bfoo", 0, restart_any},
        {"\\<foo", rc::basic_syntax | rc::basic_extensions, restart_word},
        {"\\Afoo", 0, restart_buf},    {"((\\Afoo))", 0, restart_buf},
        {"\\Gfoo", 0, restart_continue}, {"foo", 0, restart_any},
        {"^x", rc::no_multiline, restart_buf},
    };
    for (auto const& r : rows) EXPECT_EQ(compile(r.pattern, r.flags)->restart, r.restart) << r.pattern;
}

TEST(RegexProgram, StartMapAndCanBeNull) {
    auto const skip = compile(skip_pattern);
    for (int c = 0; c < 256; ++c) EXPECT_TRUE(skip->start_map[c] & 3) << c;  // the repeat can be empty
    // A pattern that can match empty must not be ruled out by the next byte, so this flag and a
    // full start map go together.
    EXPECT_TRUE(skip->can_be_null & 3);

    auto const word = compile("[ab]c|d");
    // Only the first byte of each branch counts: c is the second byte of "[ab]c" and must stay out
    // of the map.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ((word->start_map[c] & 3) != 0, c == 'a' || c == 'b' || c == 'd') << c;
    EXPECT_FALSE(word->can_be_null & 3);

    // The literal is stored in one case only, so the map has to admit both x and X or a search
    // would step over a valid start.
    auto const icase = compile("(?i)x");
    EXPECT_TRUE(icase->start_map['x'] & 3);
    EXPECT_TRUE(icase->start_map['X'] & 3);
    EXPECT_FALSE(icase->start_map['y'] & 3);

    // The optional a may be skipped, so the byte after it can start a match as well.
    auto const optional = compile("a?b");
    EXPECT_TRUE(optional->start_map['a'] & 3);
    EXPECT_TRUE(optional->start_map['b'] & 3);
    EXPECT_FALSE(optional->start_map['c'] & 3);

    // A repeat that needs an iteration starts with its body, not with what follows it.
    struct row {
        char const* pattern;
        // The bytes must be listed in rising order, because the loop below collects them that way.
        char const* starts;
        bool null;
    };
    // "a{2}b" starts with a alone, since one iteration is certain. In "(?:a?){2}b" both iterations
    // may be empty, so b can start a match too. For "($)+" the map holds the line separators
    // before which $ is true, and the match itself may be empty.
    row const rows[] = {
        {"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b", "0123456789", false},
        {"a{2}b", "a", false},
        {"(?:ab){1,}c", "a", false},
        {"(?:a?){2}b", "ab", false},  // the body can match empty
        {"(?:a|b?){2,}c", "abc", false},
        {"x*(?:y){2}", "xy", false},
        {"($)+", "\n\f\r\x85", true},
    };
    for (auto const& r : rows) {
        auto const e = compile(r.pattern);
        std::string starts;
        // Zero is left out because the expected bytes are a C string, which could not hold it.
        for (int c = 1; c < 256; ++c)
            if (e->start_map[c] & 3) starts += static_cast<char>(c);
        EXPECT_EQ(starts, r.starts) << r.pattern;
        EXPECT_EQ((e->can_be_null & 3) != 0, r.null) << r.pattern;
    }
}

// The same "a*" loses the leading mark once the pattern contains a back reference, even one that
// stands after it and refers to another group.
TEST(RegexProgram, LeadingRepeatNeedsNoBackReferences) {
    EXPECT_EQ(dump(compile("a*b")), "mark(0) charrep{0,inf,leading}->4 lit\"a\" jump->1 lit\"b\" end");
    EXPECT_EQ(dump(compile("a*b(c)\\1")),
              "mark(0) charrep{0,inf}->4 lit\"a\" jump->1 lit\"b\" mark(1) lit\"c\" endmark(1) "
              "backref(1) end");
    // A general repeat is never leading.
    EXPECT_EQ(dump(compile("(ab)*c")).find("leading"), std::string::npos);
}

// All branches must agree: "ab|cd" has length 2, while "a|bc" is invalid. A nested look-ahead adds
// nothing, so "a(?=b)c" counts 2. Ranges of counts, open repeats and back references have no fixed
// length, and a fixed count multiplies, as in "a{3}".
TEST(RegexProgram, LookBehindNeedsOneFixedLength) {
    struct row {
        char const* pattern;
        int length;  // -1: invalid
    };
    row const rows[] = {
        {"(?<=ab|cd)x", 2}, {"(?<=a)x", 1}, {"(?<=a{3})x", 3}, {"(?<=[ab].)x", 2},
        {"(?<=(?:ab|cd)e)x", 3}, {"(?<=a(?=b)c)x", 2}, {"(?<=\\d{2}\\.)x", 3},
        {"(?<=a|bc)x", -1}, {"(?<=a*)x", -1}, {"(?<=a{1,2})x", -1}, {"(?<=(a)\\1)x", -1},
        {"(?<=(?:ab)+)x", -1},
    };
    for (auto const& r : rows) {
        // The code stays 0 when compilation succeeds, so an invalid row that is accepted fails the
        // comparison with 2.
        int code = 0;
        std::string shape;
        try {
            shape = dump(compile(r.pattern));
        } catch (quelm::regex_error const& e) {
            code = e.code();
        }
        if (r.length < 0) {
            EXPECT_EQ(code, 2) << r.pattern;
        } else {
            // The closing bracket is part of the search text, so length 2 cannot be satisfied by a
            // step of 20. If the pattern was refused, shape is empty and the row fails here.
            EXPECT_NE(shape.find("backstep(" + std::to_string(r.length) + ")"), std::string::npos)
                << r.pattern << ": " << shape;
        }
    }
}

// The expected hashes lie between 0x40000000 and 0x7FFFFFFF, so they are positive as an int. The
// empty name has a value as well.
TEST(RegexProgram, CaptureNamesHashAndKeepDefinitionOrder) {
    struct row {
        char const* name;
        int hash;
    };
    // Worked out by hand from the hash's definition.
    row const rows[] = {{"", 0x40000000}, {"a", 0x5E377A1B}, {"ab", 0x4D94A58C},
                        {"x", 0x5E377A32}, {"name", 0x49C64CF0}, {"group", 0x6E9EA8A1},
                        {"\xC3\xA9", 0x4D94D00E}};
    for (auto const& r : rows) {
        std::string const n = r.name;
        EXPECT_EQ(capture_name_hash(n.data(), n.data() + n.size()), r.hash) << r.name;
    }
    auto const e = compile("(?<x>a)(?<y>b)(?<x>c)(?&x)");
    // The names are looked up by hash, here that of x. Groups with the same name share it and must
    // stay in the order of definition: 1 before 3, with y as group 2 between them.
    auto const range = e->names.equal_range(0x5E377A32);
    // ASSERT is needed because the next lines read two entries of the range.
    ASSERT_EQ(range.second - range.first, 2);
    EXPECT_EQ(range.first[0].index, 1);
    EXPECT_EQ(range.first[1].index, 3);
    // (?&x) recurses into the first group named x.
    EXPECT_NE(dump(e).find("recurse->1"), std::string::npos) << dump(e);
}

// Each pair holds the pattern offsets of a group's opening and closing bracket. In "(a)(?<n>b(c))"
// the named group opens at 3 and closes at 12, and the inner one spans 9 to 11. The order is that
// of the opening brackets.
TEST(RegexProgram, GroupLocationsAreKeptOnRequest) {
    auto const e = compile("(a)(?<n>b(c))", rc::keep_group_locations);
    ASSERT_EQ(e->group_locations.size(), 3u);
    EXPECT_EQ(e->group_locations[0], std::make_pair(std::ptrdiff_t{0}, std::ptrdiff_t{2}));
    EXPECT_EQ(e->group_locations[1], std::make_pair(std::ptrdiff_t{3}, std::ptrdiff_t{12}));
    EXPECT_EQ(e->group_locations[2], std::make_pair(std::ptrdiff_t{9}, std::ptrdiff_t{11}));
    // The count includes the whole match: three groups give 4, and with no_captures only the 1 for
    // the match is left.
    EXPECT_EQ(e->capture_count, 4u);
    EXPECT_EQ(compile("(a)(b)", rc::no_captures)->capture_count, 1u);
}

TEST(RegexProgram, StartMapRecursionIsBounded) {
    // Each nested optional group is one more step of the start-map walk.
    auto nested = [](int depth) {
        std::string p;
        for (int i = 0; i < depth; ++i) p += "(?:a|";
        p += "b";
        for (int i = 0; i < depth; ++i) p += ")?";
        return p;
    };
    // Both stay at these values if nothing is thrown, so a compilation that succeeds fails the
    // checks below.
    int code = 0;
    std::string message;
    try {
        compile(nested(120));
    } catch (quelm::regex_error const& e) {
        code = e.code();
        message = e.what();
    }
    EXPECT_EQ(code, 18);
    EXPECT_EQ(message, "Expression complexity exceeded.");
    // A moderate depth must still compile, which keeps the limit from being set too low.
    EXPECT_NO_THROW(compile(nested(20)));
}

// A recursion reached before a byte is consumed would enter itself again at the same position
// without end. Making it optional does not help, as "(?R)?" shows. In "a(?R)?b" each level takes
// an a first, so the depth is limited by the subject.
TEST(RegexProgram, LeftRecursionIsRefused) {
    for (char const* pattern : {"((?1))", "(?R)?", "(?R)"}) {
        int code = 0;
        try {
            compile(pattern);
        } catch (quelm::regex_error const& e) {
            code = e.code();
            EXPECT_STREQ(e.what(), "Encountered an infinite recursion.") << pattern;
        }
        EXPECT_EQ(code, 2) << pattern;
    }
    EXPECT_NO_THROW(compile("a(?R)?b"));
    EXPECT_NO_THROW(compile("(a(?1)?b)"));
}

TEST(RegexProgram, TheExpressionKeepsACopyOfThePattern) {
    std::string pattern = "a(b)c";
    auto const e = compile(pattern);
    // Changing the caller's string after compilation shows whether the expression still refers to
    // it.
    pattern[0] = 'z';
    ASSERT_NE(e->expression, nullptr);
    EXPECT_EQ(std::string(e->expression, e->expression_length), "a(b)c");
    // The copy has a terminator that its length does not count, so it can also be read as a C
    // string.
    EXPECT_EQ(e->expression[e->expression_length], '\0');
    EXPECT_EQ(e->status, 0);
    // The open repeat has no fixed length, so this fails with code 2. Under no_throw the code
    // arrives in status, and the expression text is null, so status has to be looked at first.
    auto const failed = compile("(?<=a*)", rc::no_throw);
    EXPECT_EQ(failed->status, 2);
    EXPECT_EQ(failed->expression, nullptr);
}

// 300 groups of two branches need more than 1024 bytes, so the buffer has to grow during
// compilation. Its capacity must remain a multiple of 8, and the capture count is 301 because the
// whole match is included.
TEST(RegexProgram, TheProgramBufferGrowsPastItsFirstKilobyte) {
    std::string pattern;
    for (int i = 0; i < 300; ++i) pattern += "(a|b)";
    auto const e = compile(pattern);
    EXPECT_GT(e->program.capacity(), 1024u);
    EXPECT_EQ(e->program.capacity() % 8, 0u);
    EXPECT_EQ(e->capture_count, 301u);
}

}  // namespace
