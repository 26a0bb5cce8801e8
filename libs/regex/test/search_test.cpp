// Searching: the handlers' behaviour on the edge cases that matter, Perl and
// POSIX rules, the search flags, and the bounds that keep every search finite.

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <locale>
#include <string>
#include <thread>

#include <quelm/regex/regex.hpp>

namespace {

namespace rc = quelm::regex_constants;
using quelm::regex;
using results = quelm::match_results<char>;

// "start,length" of group `group`, "-" for an unmatched group, "none" when
// there is no match, "error N" for regex_error N.
std::string search(std::string const& pattern, std::string const& subject, int group = 0,
                   quelm::regex_syntax_flags syntax = 0, quelm::regex_match_flags flags = 0) {
    // The try covers both the compile and the search, so a bad pattern and an exhausted bound come
    // back in the same "error N" form. Rows can therefore expect a failure as plainly as a
    // position.
    try {
        regex const e(pattern, syntax);
        // The results hold pointers into the subject. The subject must outlive them, which it does
        // here because both offsets are turned into text before the function returns.
        results m;
        // The range is given by data and size, so a subject containing a NUL character is searched
        // to its real end.
        if (!quelm::regex_search(subject.data(), subject.data() + subject.size(), m, e, flags))
            return "none";
        // This test comes before the pointer subtraction because an unmatched group has no
        // position to report. It also applies to group 0: a partial match returns true here yet
        // gives "-".
        if (!m[group].matched) return "-";
        // The offset counts from the start of the subject, not from the previous match. For abc
        // found in xxabcx the text is "2,3".
        return std::to_string(m[group].first - subject.data()) + "," + std::to_string(m.length(group));
    } catch (quelm::regex_error const& e) {
        // Only regex_error becomes text. The std::logic_error and std::invalid_argument that the
        // library throws for misuse are not caught by this handler as such, so tests of those call
        // regex_search directly.
        return "error " + std::to_string(e.code());
    }
}

// A row is a complete search of its own through search(), with default syntax and match flags, so
// rows can be added or reordered freely.
TEST(RegexSearch, HandlersOnTheirEdgeCases) {
    struct row {
        char const* pattern;
        char const* subject;
        // Group 0 is the whole match. A few rows ask for group 1 instead, to show where a capture
        // ended up and not just that the pattern matched.
        int group;
        char const* expected;
    };
    // As an example of a traced row, aaa(*SKIP)b on "aaaac" passes the verb at offset 3 and then
    // finds an a where b is needed. The search resumes at 3, not 1, and the second alternative a+c
    // takes "ac" there, giving "3,2". Without the verb, a+c would have matched at offset 0.
    row const rows[] = {
        {"abc", "xxabcx", 0, "2,3"},
        {"(a+)(b)", "xaab", 1, "1,2"},
        {"(?:a*)*b", "aab", 0, "0,3"},            // an empty iteration ends the repeat
        {"(a|)+b", "aab", 0, "0,3"},
        {".*?$", "a\nb", 0, "0,1"},                // the lazy repeat stops before the newline
        {".", "\n", 0, "0,1"},                     // . matches a newline by default
        {"(?s-s).", "\n", 0, "none"},
        {"^b", "a\nb", 0, "2,1"},
        {"^b", "a\r\nb", 0, "3,1"},
        {"x$", "x\r\n", 0, "0,1"},                 // $ before CR LF: at the CR
        {"\\r$", "x\r\n", 0, "none"},              // not between CR and LF
        {"x\\Z", "x\n\n", 0, "0,1"},
        {"x\\z", "x\n", 0, "none"},
        {"(?>a*)a", "aaa", 0, "none"},
        {"a*+a", "aaa", 0, "none"},
        {"a++b", "aab", 0, "0,3"},
        {"(?<=ab)c", "abc", 0, "2,1"},
        {"(?<!ab)c", "abc", 0, "none"},
        {"(?<=a|b)c", "bc", 0, "1,1"},
        {"a(?=b)", "ac ab", 0, "3,1"},
        {"a(?!b)", "ab ac", 0, "3,1"},
        {"(a)|b\\1", "b", 0, "none"},              // Perl rules: an unset group fails
        {"(a)\\1", "aa", 0, "0,2"},
        {"(?i)(a)\\1", "aA", 0, "0,2"},
        {"(?<n>a)\\k<n>", "aa", 0, "0,2"},
        {"(a)?(?(1)b|c)", "c", 0, "0,1"},
        {"(a)?(?(1)b|c)", "ab", 0, "0,2"},
        {"(?(?=a)ab|cd)", "cd", 0, "0,2"},
        {"(?(?!a)cd|ab)", "ab", 0, "0,2"},
        {"\\((?:[^()]|(?R))*\\)", "x(a(b)c)y", 0, "1,7"},
        {"(a(?1)?b)", "aaabbb", 0, "0,6"},
        {"a(*ACCEPT)b", "ac", 0, "0,1"},
        {"(a(*ACCEPT)b)c", "ax", 1, "0,1"},
        {"a(*COMMIT)b|ac", "ac", 0, "none"},       // a failed attempt ends the search
        {"a(*PRUNE)b|ac", "ac", 0, "none"},
        {"aaa(*SKIP)b|a+c", "aaaac", 0, "3,2"},     // restarts where it was passed
        {"(?:a(*THEN)b|ac)", "ac", 0, "0,2"},
        {"a(*F)|b", "ab", 0, "1,1"},
        {"a\\Kb", "ab", 0, "1,1"},
        {"\\Gab", "abab", 0, "0,2"},
        {"a{2,3}", "aaaa", 0, "0,3"},
        {"a{2,3}?", "aaaa", 0, "0,2"},
        {"[ab]{2,}?c", "abac", 0, "0,4"},
        {"(?:ab){2}", "ababab", 0, "0,4"},
        {"(?:ab)*?c", "ababc", 0, "0,5"},
        {"x.*y", "xaaybby", 0, "0,7"},
        {"x.*?y", "xaaybby", 0, "0,4"},
        {"[[.ch.]x]+", "chxch", 0, "0,5"},
        {"\\bfoo\\b", "a foo b", 0, "2,3"},
        {"\\Bo", "foo", 0, "1,1"},
        {"\\<fo", "afo fo", 0, "4,2"},
        {"(?i)straSSe", "STRASSE", 0, "0,7"},
        {"[[:upper:]]", "a", 0, "none"},
        {"(?i)[[:upper:]]", "a", 0, "0,1"},
        {"(?i)[A-C]+", "abC", 0, "0,3"},
        {"(?i)[[.ch.]W-c]+", "wB_ch", 0, "0,5"},  // a long set: its range closed under case
        {"(?i)[[.ch.]W-c]", "d", 0, "none"},
        {"(?i)[[.ch.]c-a]", "b", 0, "error 4"},
        {"\\d+", "ab123c", 0, "2,3"},
        {"\\R", "a\r\nb", 0, "1,2"},
        {"", "abc", 0, "0,0"},
        {"a|", "b", 0, "0,0"},
    };
    // The pattern and subject are added to the message because every row fails on this same line
    // and could not be told apart otherwise.
    for (auto const& r : rows) EXPECT_EQ(search(r.pattern, r.subject, r.group), r.expected) << r.pattern << " on " << r.subject;
}

// The subject can be divided in two ways that both cover all four characters: a, bcd and nothing,
// or ab, c and d. The overall match cannot tell the rules apart, so the groups are checked too.
TEST(RegexSearch, PosixRulesPreferTheLeftmostLongest) {
    // The pattern uses the basic syntax, where groups are written \( and \). The added flag makes
    // \| an alternation, which the pattern relies on.
    quelm::regex_syntax_flags const basic = rc::basic_syntax | rc::escaped_alternation;
    std::string const pattern = "\\(a\\|ab\\)\\(c\\|bcd\\)\\(d*\\)";
    EXPECT_EQ(search(pattern, "abcd", 0, basic), "0,4");
    // With equal total length the longer first group wins, so group 1 is "ab" and group 2 is left
    // with the c at offset 2.
    EXPECT_EQ(search(pattern, "abcd", 1, basic), "0,2");
    EXPECT_EQ(search(pattern, "abcd", 2, basic), "2,1");
    // The same pattern under Perl rules takes the first alternatives that work.
    EXPECT_EQ(search("(a|ab)(c|bcd)(d*)", "abcd", 1), "0,1");
    // Taking a first leaves "bcd" for the second group, which is the three characters from offset
    // 1. The last group is then empty.
    EXPECT_EQ(search("(a|ab)(c|bcd)(d*)", "abcd", 2), "1,3");
    // A back-reference to a group that did not take part matches empty.
    EXPECT_EQ(search("\\(a\\)*b\\1", "b", 0, rc::basic_syntax), "0,1");
    // The expression would match the subject without trouble, so an exception below can only come
    // from the combination of flags.
    regex const e("x*", rc::basic_syntax);
    results m;
    std::string const s = "xxx";
    // The two rule sets exclude each other, and asking for both is reported as a logic error
    // instead of one silently winning.
    EXPECT_THROW(quelm::regex_search(s, m, e, rc::perl_rules | rc::posix_rules), std::logic_error);
    EXPECT_THROW(quelm::regex_search(s, m, e, rc::posix_rules | rc::extra_captures), std::logic_error);
}

// This is how a caller can scan a long text in steps: the start of the search and the backstop
// move together to the current position, and \A then means that position.
TEST(RegexSearch, TheTokenizerSearchesAtItsPosition) {
    regex const identifier("\\A([[:alpha:]_](?:\\w*))");
    std::string const text = "  abc";
    char const* const at = text.data() + 2;
    results m;
    // The last argument is the backstop, the point that \A accepts and that nothing looks behind.
    // Passing the same pointer as the start makes \A hold at offset 2 of the text.
    ASSERT_TRUE(quelm::regex_search(at, text.data() + text.size(), m, identifier, 0, at));
    EXPECT_EQ(m.str(1), "abc");
    // The match begins exactly where the search did, so nothing was skipped and the prefix counts
    // as unmatched.
    EXPECT_FALSE(m.prefix().matched);
    EXPECT_EQ(m[0].first, at);
    // From the true start of the text \A holds only at offset 0, where there is a space. The
    // search does not move on to the identifier, which is what keeps a tokenizer from skipping
    // input.
    EXPECT_FALSE(quelm::regex_search(text.data(), text.data() + text.size(), m, identifier, 0,
                                     text.data()));
}

// Most flags are checked with a pattern that would match without them, so the result depends on
// the flag alone.
TEST(RegexSearch, FlagsShapeTheSearch) {
    // The b stands at offset 1, and under this flag only an attempt at offset 0 is allowed.
    EXPECT_EQ(search("b", "ab", 0, 0, rc::anchored_at_start), "none");
    EXPECT_EQ(search("a", "ab", 0, 0, rc::anchored_at_start), "0,1");
    // The backstop still bounds the search but no longer passes as the start of the buffer, so \A
    // has nowhere to hold.
    EXPECT_EQ(search("\\Aa", "a", 0, 0, rc::backstop_not_buffer_start), "none");
    EXPECT_EQ(search("^a", "a", 0, 0, rc::backstop_not_line_start), "none");
    EXPECT_EQ(search("a$", "a", 0, 0, rc::end_not_line_end), "none");
    EXPECT_EQ(search("a.", "a\n", 0, 0, rc::dot_excludes_newline), "none");
    // The length is passed explicitly because a plain literal would end at the NUL, leaving
    // nothing for the dot to be tested on.
    EXPECT_EQ(search("a.", std::string("a\0", 2), 0, 0, rc::dot_excludes_nul), "none");
    EXPECT_EQ(search("a*", "b", 0, 0, rc::refuse_empty), "none");
    // The empty match at offset 0 is refused and the search goes on instead of failing, so it
    // finds the a at offset 1.
    EXPECT_EQ(search("a*", "ba", 0, 0, rc::refuse_empty), "1,1");
    // The match of a is valid but leaves the b over, and under this flag a match has to reach the
    // end of the subject.
    EXPECT_EQ(search("a", "ab", 0, 0, rc::whole_subject), "none");
    // A match cut short by the end is found, with group 0 unmatched.
    EXPECT_EQ(search("abc", "xab", 0, 0, rc::accept_partial), "-");
    EXPECT_EQ(search("abc", "xab", 0, 0, 0), "none");
    // Here the a is followed by y, a real mismatch and not the end of input, so there is no
    // partial match to report.
    EXPECT_EQ(search("abc", "xay", 0, 0, rc::accept_partial), "none");
    // The answer is "-" and not "none": the match itself succeeds, but its groups are not
    // recorded.
    EXPECT_EQ(search("(a)(b)", "ab", 1, 0, rc::no_groups), "-");
    // ^ with the character before the backstop in view.
    std::string const text = "xa";
    // The searched range starts at the a, one character into the text, so the x lies just before
    // it and may be read when the flags say so.
    results m;
    regex const start("^a");
    // Without prev_available the start of the range counts as a line start. With it, the x is
    // looked at, and as it is not a newline ^ fails.
    EXPECT_TRUE(quelm::regex_search(text.data() + 1, text.data() + 2, m, start, 0, text.data() + 1));
    EXPECT_FALSE(quelm::regex_search(text.data() + 1, text.data() + 2, m, start, rc::prev_available,
                                     text.data() + 1));
    // (?<=ab)c with the backstop at the c: nothing lies behind it.
    regex const behind("(?<=ab)c");
    std::string const abc = "abc";
    // The characters a and b are in memory before the start, but a lookbehind may not step past
    // the backstop, so it fails.
    EXPECT_FALSE(quelm::regex_search(abc.data() + 2, abc.data() + 3, m, behind, 0, abc.data() + 2));
}

// The checks made before an attempt (the one byte a match can start with,
// the leading literal, a leading \b before word characters) skip only
// starting points where no match can begin.
TEST(RegexSearch, StartingPointsSkippedBeforeAnAttempt) {
    // There is no group field: a wrongly skipped starting point shows up in the position of the
    // whole match.
    struct row {
        char const* pattern;
        char const* subject;
        char const* expected;
    };
    // In "v1.2.3 at 10.0.0.12." the first number follows the letter v, so no boundary lies before
    // it, and the address at offset 10 is found with length 9. In "1.2.3.4567" the last part takes
    // at most three digits and 456 is followed by 7, so the closing \b fails.
    row const rows[] = {
        {"needle", "a needl needle", "8,6"},
        {"needle", "xneedl", "none"},
        {"needle", "needle", "0,6"},
        {"ab+c", "abbbd abc", "6,3"},
        {"\\bab", "cab ab", "4,2"},
        {"\\bab", "ab", "0,2"},
        {"\\b\\d+\\b", "x12 a3b 45", "8,2"},
        {"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b", "v1.2.3 at 10.0.0.12.", "10,9"},
        {"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b", "1.2.3.4567", "none"},
        {"\\b.", "  ", "none"},          // \b before a non-word character: no skipping
        {"\\b(?:a|\\.)", ".a", "1,1"},
        {"(?i)needle", "NEEDLE", "0,6"},
    };
    // Only the default flags are used, so a row shows what the start checks do in an ordinary
    // search.
    for (auto const& r : rows) EXPECT_EQ(search(r.pattern, r.subject), r.expected) << r.pattern << " on " << r.subject;
    // The character before the backstop counts only when it is available.
    std::string const text = "xfoo";
    // The range searched below is "foo", with an x in front of it that may or may not be visible.
    regex const e("\\bfoo");
    results m;
    // With the x out of view, the start of the range is a word boundary. Once prev_available
    // brings it into view, x and f are both word characters and the boundary is gone.
    EXPECT_TRUE(quelm::regex_search(text.data() + 1, text.data() + 4, m, e, 0, text.data() + 1));
    EXPECT_FALSE(quelm::regex_search(text.data() + 1, text.data() + 4, m, e, rc::prev_available,
                                     text.data() + 1));
    regex const literal("oo");
    EXPECT_TRUE(quelm::regex_search(text.data() + 1, text.data() + 4, m, literal, rc::prev_available,
                                    text.data() + 1));
    // The offset is counted from the whole text. The literal starts at the second character of the
    // range, so the scan for it has to step over the f.
    EXPECT_EQ(m[0].first - text.data(), 2);
}

// The same results object goes into both calls, because the second search reads from it where the
// first one ended.
TEST(RegexSearch, StartedGoesOnAfterThePreviousMatch) {
    regex const e("a*");
    std::string const s = "baa";
    char const* const first = s.data();
    char const* const last = first + s.size();
    results m;
    // The pattern can match nothing, so at the b it succeeds at once with length 0 instead of
    // moving on to the a characters.
    ASSERT_TRUE(quelm::regex_search(first, last, m, e));
    EXPECT_EQ(m.position(), 0);
    EXPECT_EQ(m.length(), 0);
    // After an empty match at p the next search starts at p + 1.
    ASSERT_TRUE(quelm::regex_search(first, last, m, e, rc::started));
    // Continuing at offset 0 would find the same empty match again and a loop over matches would
    // never end. Starting one further on gives "aa".
    EXPECT_EQ(m[0].first - first, 1);
    EXPECT_EQ(m.length(), 2);
    // These results hold no earlier match, so there is no place to continue from and the call is
    // refused.
    results fresh;
    EXPECT_THROW(quelm::regex_search(first, last, fresh, e, rc::started), std::logic_error);
}

// Two kinds of misuse are told apart: results used before any search and conflicting rules raise
// logic_error, while a handle with no usable expression raises invalid_argument.
TEST(RegexSearch, ResultsAndHandlesReportMisuse) {
    results never_set;
    EXPECT_THROW(never_set[0], std::logic_error);
    regex const e("(a)(b)");
    results m;
    std::string const s = "ab";
    ASSERT_TRUE(quelm::regex_search(s, m, e));
    // Once a search has filled the results, an index beyond the last group is harmless and yields
    // an unmatched group with empty text.
    EXPECT_FALSE(m[99].matched);
    EXPECT_EQ(m[99].str(), "");
    // The size counts the whole match as well as the two groups.
    EXPECT_EQ(m.size(), 3u);
    regex const empty;
    try {
        quelm::regex_search(s, m, empty);
        // Reached only if the call returns normally. The failure is recorded by hand because the
        // message of the exception is checked too, which EXPECT_THROW cannot do.
        ADD_FAILURE() << "an empty handle was searched";
    } catch (std::invalid_argument const& error) {
        EXPECT_STREQ(error.what(), "Invalid regular expression object");
    }
    regex failed;
    // The unclosed group is not reported here, because the flag suppresses the exception. The
    // error surfaces when the handle is searched.
    failed.assign("(", rc::no_throw);
    EXPECT_THROW(quelm::regex_search(s, m, failed), std::invalid_argument);
    regex skipped;
    // The subject contains an a, so the false result below comes from the flag and not from a
    // failed match.
    skipped.assign("a", rc::failed_expression);
    EXPECT_FALSE(quelm::regex_search(s, m, skipped));
    // The verb compiles, and the conflict with the POSIX rules is found only when a search asks
    // for them.
    regex verbs("a(*COMMIT)");
    EXPECT_THROW(quelm::regex_search(s, m, verbs, rc::posix_rules), std::logic_error);
}

// A ctype in which 0xE9 is a letter.
struct accent_ctype : std::ctype<char> {
    // The facet keeps the pointer and does not copy the table, so the table is static and outlives
    // every facet that uses it. It starts as a copy of the classic table with one entry changed.
    static mask const* table() {
        static std::vector<mask> t(classic_table(), classic_table() + table_size);
        t[0xE9] = lower | alpha | print | graph;
        return t.data();
    }
    // The base constructor's default is not to delete the table, as it must be here, since the
    // vector owns that memory.
    accent_ctype() : std::ctype<char>(table()) {}
};

// Both expressions are compiled from the same text while the accented locale is global. They
// differ only in whether the handle had been compiled before.
TEST(RegexSearch, ReassigningKeepsTheTraitsOfTheFirstCompile) {
    regex e;
    // This first compile fixes the traits of e while the earlier global locale is still in place.
    e.assign("\\w+");
    // The new locale owns the facet and frees it with the last locale that uses it. The call
    // returns the previous global locale, kept for restoring.
    std::locale const saved = std::locale::global(std::locale(std::locale::classic(), new accent_ctype));
    e.assign("\\w+");
    regex const fresh("\\w+");
    // Restoring before the searches shows that an expression uses the traits it was compiled with,
    // not the locale current at search time.
    std::locale::global(saved);
    std::string const s = "\xE9";
    results m;
    EXPECT_FALSE(quelm::regex_search(s, m, e));
    EXPECT_TRUE(quelm::regex_search(s, m, fresh));
}

// The expected values fit the first argument times the square of the second, plus 100,000, with a
// zero first argument counted as one. A second term, the first argument squared, can raise the
// result up to 100,000,000.
TEST(RegexBounds, TheStateBudget) {
    using quelm::re_detail::state_budget;
    // 1 times 25 plus 100,000, where the one stands in for the zero length.
    EXPECT_EQ(state_budget(0, 5), 100025);
    EXPECT_EQ(state_budget(10, 5), 100250);
    // The first form gives only 2,600,000, while 100,000 squared is far above the limit, so the
    // limit is the answer.
    EXPECT_EQ(state_budget(100000, 5), 100000000);
    // Multiplying these arguments would overflow, and the result has to be a usable budget instead
    // of a wrapped number.
    EXPECT_EQ(state_budget(INT64_MAX, INT64_MAX), 100000000);
    // 9,000,000 times 1,000,000, plus 100,000. The figure of 100,000,000 is therefore not a
    // ceiling on every budget.
    EXPECT_EQ(state_budget(1000000, 3000), 9000000100000);
}

// The steady clock is needed because the system clock can be adjusted in the middle of a
// measurement. Fractions of a millisecond are cut off.
std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Both sides of the bound are covered: long subjects have to stop with an error, and short ones
// still have to get a true answer from the same pattern.
TEST(RegexBounds, CatastrophicPatternsEndQuickly) {
    struct row {
        char const* pattern;
        std::string subject;
        char const* expected;
    };
    // A run of 28 a characters can be split into non-empty pieces in 2 to the 27th ways, about 134
    // million, and (a+)+b could try them all from the first position. With five characters there
    // are 16 ways, so that search finishes and answers "none".
    row const rows[] = {
        {"(a+)+b", std::string(28, 'a'), "error 18"},
        {"(x+x+)+y", std::string(30, 'x'), "error 18"},
        {"(a|aa)+c", std::string(40, 'a'), "error 18"},
        {"(\\w+\\s?)*$", std::string(30, 'a') + "!", "error 18"},
        {"(a+)+b", std::string(5, 'a'), "none"},
        {"(a+)+b", std::string(5, 'a') + "b", "0,6"},
        {"(?:a|b)*c", std::string(50, 'a') + std::string(50, 'b'), "none"},
    };
    for (auto const& r : rows) {
        // The timer restarts for every row, and the time includes compiling the pattern, since
        // search() does both.
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(search(r.pattern, r.subject), r.expected) << r.pattern;
        EXPECT_LT(elapsed_ms(start), 2000) << r.pattern;
    }
    // The subject becomes 2,000 characters with no c. Each starting point runs to the end before
    // failing, so the starts together cover about two million characters.
    std::string ab;
    for (int i = 0; i < 1000; ++i) ab += "ab";
    EXPECT_EQ(search("(?:a|b)*c", ab), "error 18");  // quadratic retries exhaust the budget
    auto const start = std::chrono::steady_clock::now();
    // With a million characters, trying every starting point in the same way would take about 500
    // billion steps. The search has to see that later starts inside the same run cannot succeed
    // either.
    std::string const long_ab(1000000, 'a');
    EXPECT_EQ(search("[ab]*c", long_ab), "none");      // a leading repeat is linear
    EXPECT_LT(elapsed_ms(start), 2000);
}

// The searches run on a thread with a small stack, so saved states kept there would crash the test
// instead of failing it politely.
TEST(RegexBounds, DeepBacktrackingUsesHeapBlocksNotTheMachineStack) {
    // The thread only fills these strings. They are compared after the join, on the test's own
    // thread.
    std::string outcome_small, outcome_large;
    auto work = [&] {
        std::string ab;
        for (int i = 0; i < 1000; ++i) ab += "ab";
        // The repeat first takes all 1,000 pairs and then finds no a left. Giving back one pair
        // leaves 999 pairs plus an a, which is 1,999 characters.
        outcome_small = search("(?:ab)*a", ab);
        std::string large;
        large.reserve(2000000);
        for (int i = 0; i < 1000000; ++i) large += "ab";
        // A million saved iterations go past the memory allowed for backtracking, which is
        // reported as code 19. search() turns the exception into text, so it does not escape from
        // the thread function.
        outcome_large = search("(?:ab)*a", large);
    };
    // A 256 KiB stack: any recursion per state would overflow it.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The size has to be set before the thread is created, as it has no effect on a running
    // thread.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // pthread_create takes a plain function pointer. A lambda without captures converts to one,
    // and the real closure travels through the void pointer.
    auto trampoline = [](void* f) -> void* {
        (*static_cast<decltype(work)*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &work), 0);
    // The closure and both strings live in this stack frame, so the thread has to end before the
    // function can return.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(outcome_small, "0,1999");
    EXPECT_EQ(outcome_large, "error 19");
}

// The two helpers build equally deep patterns, but only the independent groups use up the nesting
// limit.
TEST(RegexBounds, NestedRunLoopsStopAtEighty) {
    // A depth of 2 gives ((a)).
    auto nested = [](int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
    auto independent = [](int depth) {
        std::string p;
        for (int i = 0; i < depth; ++i) p += "(?>";
        return p + "a" + std::string(depth, ')');
    };
    // 79 levels still match and 80 are refused, with the same code as a search that is too
    // complex. A refusal is needed because unbounded nesting would use up the machine stack.
    EXPECT_EQ(search(independent(79), "a"), "0,1");
    EXPECT_EQ(search(independent(80), "a"), "error 18");
    EXPECT_EQ(search(nested(300), "a"), "0,1");  // plain groups nest nothing
    std::string lookaheads;
    // The look-aheads follow one another and consume nothing, so all 200 examine the same a and
    // none is inside another.
    for (int i = 0; i < 200; ++i) lookaheads += "(?=a)";
    EXPECT_EQ(search(lookaheads + "a", "a"), "0,1");  // nor do look-arounds
}

// Both kinds of error leave the search by an exception, so the blocks have to be given back while
// the stack unwinds and not on the normal return path.
TEST(RegexBounds, EveryBlockComesBackAfterAnError) {
    auto& cache = quelm::re_detail::stack_block_cache::instance();
    search("a", "a");  // the cache exists
    // The count is taken after a first search, so blocks the cache holds already are not mistaken
    // for a leak.
    auto const live = cache.live_blocks();
    std::string large;
    for (int i = 0; i < 300000; ++i) large += "ab";
    // 300,000 pairs are enough to run out of backtracking memory, so this search fails while it
    // holds many blocks.
    EXPECT_EQ(search("(?:ab)*a", large), "error 19");
    EXPECT_EQ(search("(a+)+b", std::string(28, 'a')), "error 18");
    EXPECT_LE(cache.cached_blocks(), 16u);
    // Blocks kept for reuse may still count as live, so up to 16 are accepted even if fewer
    // existed before.
    EXPECT_LE(cache.live_blocks(), std::max<std::ptrdiff_t>(live, 16));
}

// The expression and subject are const and shared, while every iteration has its own results. That
// division is what makes concurrent searches possible.
TEST(RegexSearch, TwoThreadsShareOneExpression) {
    regex const e("([a-z]+)@([a-z]+)\\.com");
    // The 10,000 spaces make a search last longer, so the two threads are more likely to overlap.
    std::string const subject = std::string(10000, ' ') + "name@example.com";
    // Each thread writes its own element, and the elements are read only after both joins, so no
    // lock is needed.
    bool ok[2] = {false, false};
    auto work = [&](int i) {
        for (int n = 0; n < 50; ++n) {
            results m;
            bool const found = quelm::regex_search(subject, m, e);
            ok[i] = found && m.str(1) == "name" && m.str(2) == "example";
            // Stopping at the first failure keeps the false value, which a later successful pass
            // would otherwise overwrite.
            if (!ok[i]) return;
        }
    };
    // Each thread gets a copy of the closure, but the captures are references, so the locals have
    // to stay alive until the joins below.
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_LE(quelm::re_detail::stack_block_cache::instance().cached_blocks(), 16u);
}

}  // namespace
