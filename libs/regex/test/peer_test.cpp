// Backtracking control, captures and look-arounds, each case run through
// this engine and through PCRE2 (interpreter, no JIT): both must give the
// spans of the table. This engine's defaults (. matches a newline, ^ and $
// match at line separators) are PCRE2's DOTALL and MULTILINE.

#include <gtest/gtest.h>

#include <string>

// This must come before pcre2.h is included: it binds the unsuffixed names such as pcre2_compile
// to the 8-bit library, whose code units fit the bytes of a std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <quelm/regex/regex.hpp>

namespace {

namespace rc = quelm::regex_constants;

// Every group's "start,length" ("-" when unset), separated by blanks;
// "none" when there is no match; "error" when the pattern is refused.
std::string ours(std::string const& pattern, std::string const& subject, bool icase) {
    // The try covers the search as well as the construction, so a regex_error thrown while
    // matching gives "error" too, just as a refused pattern does.
    try {
        quelm::regex const e(pattern, icase ? rc::ignore_case : 0);
        quelm::match_results<char> m;
        if (!quelm::regex_search(subject.data(), subject.data() + subject.size(), m, e)) return "none";
        std::string out;
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (i) out += ' ';
            auto const& g = m[static_cast<int>(i)];
            if (!g.matched) {
                out += '-';
                continue;
            }
            // The captures are pointers into subject, so plain subtraction gives offsets that can
            // be compared with PCRE2's. For "a\\Kb" on "ab" group 0 runs from 1 to 2 and is
            // written as "1,1".
            out += std::to_string(g.first - subject.data()) + "," + std::to_string(g.second - g.first);
        }
        return out;
    } catch (quelm::regex_error const&) {
        return "error";
    }
}

// Writes PCRE2's result in the format of ours, so that one table cell can be compared with both. A
// negative result other than no-match becomes "peer error" with its code, so it cannot pass for
// "none" or "error".
std::string peer(std::string const& pattern, std::string const& subject, bool icase) {
    int code;
    PCRE2_SIZE offset;
    std::uint32_t const options = PCRE2_DOTALL | PCRE2_MULTILINE | (icase ? PCRE2_CASELESS : 0);
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &code, &offset, nullptr);
    if (!re) return "error";
    std::uint32_t captures = 0;
    // The count comes from the pattern because the match result stops at the highest group that
    // was set. "(?>(a))b|a" on "ac" returns 1, yet the loop must still write "-" for group 1.
    pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &captures);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    int const rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               md, nullptr);
    std::string out;
    if (rc < 0) {
        out = rc == PCRE2_ERROR_NOMATCH ? "none" : "peer error " + std::to_string(rc);
    } else {
        PCRE2_SIZE const* v = pcre2_get_ovector_pointer(md);
        for (std::uint32_t i = 0; i <= captures; ++i) {
            if (i) out += ' ';
            // A group can be unset in two ways: it lies past the highest set group, or below it
            // with PCRE2_UNSET as its offset. With "(a)?(b)" on "b" the result is 3 and group 1 is
            // unset, which gives "0,1 - 0,1".
            if (static_cast<int>(i) >= rc || v[2 * i] == PCRE2_UNSET) {
                out += '-';
                continue;
            }
            out += std::to_string(v[2 * i]) + "," + std::to_string(v[2 * i + 1] - v[2 * i]);
        }
    }
    // The offsets read through v belong to the match data, so the text has to be complete before
    // this call.
    pcre2_match_data_free(md);
    pcre2_code_free(re);
    return out;
}

// Patterns and subjects are C strings and end at their first zero byte. icase comes last and has a
// default, so a case-sensitive row can leave it out.
struct row {
    char const* pattern;
    char const* subject;
    char const* expected;
    bool icase = false;
};

// PCRE2 is checked first and its failures are labelled "peer", which tells a wrong table entry
// from a wrong result of this engine. EXPECT lets the remaining rows run after a failure.
void check(row const* first, row const* last) {
    for (; first != last; ++first) {
        EXPECT_EQ(peer(first->pattern, first->subject, first->icase), first->expected)
            << "peer: " << first->pattern << " on \"" << first->subject << '"';
        EXPECT_EQ(ours(first->pattern, first->subject, first->icase), first->expected)
            << first->pattern << " on \"" << first->subject << '"';
    }
}

// The row count is deduced from the array, so a row added to a table is run without a number to
// update.
template <std::size_t N>
void check(row const (&rows)[N]) {
    check(rows, rows + N);
}

// In "(?>(a))b|a" on "ac" the atomic group first sets group 1 to 0,1. Then b fails on c, and the
// second alternative matches "a" with group 1 unset again, hence "0,1 -".
TEST(RegexPeer, CapturesInsideAtomicGroupsAndAssertionsAreGivenBack) {
    row const rows[] = {
        {"(?>(a))b|a", "ac", "0,1 -"},
        {"(a)?+b|a", "ac", "0,1 -"},
        {"(a)++b|a", "ac", "0,1 -"},
        {"(?=(a))b|a", "ac", "0,1 -"},
        {"(?<=(a))c|b", "ab", "1,1 -"},
        {"(?>(a))c|(?(1)ab|a)", "ab", "0,1 -"},
        {"(?:(?=(a))x|a)\\1", "aa", "none"},
        {"(?=(a))a", "a", "0,1 0,1"},           // a positive look-ahead keeps its captures
        {"(?:(?>(a)(b))|ab)c", "abc", "0,3 0,1 1,1"},
        {"(?>(a)|b)x|ay", "ay", "0,2 -"},
        {"(?!(a)b)a", "ac", "0,1 -"},
        {"(?:(?!(a))x|a)", "a", "0,1 -"},
        {"(?:(?(?=(a))x|y)|a)", "a", "0,1 -"},
        {"(?:(?(?!(a))x|y)|a)", "a", "0,1 -"},
        {"(?>(a)+)b|a", "aac", "0,1 -"},
    };
    check(rows);
}

// \K is refused in look-arounds even when a plain group lies between, but it is accepted in plain
// and atomic groups, where it moves the start of the match from 0 to 1.
TEST(RegexPeer, ResetStartInsideAnAssertionIsRefused) {
    row const rows[] = {
        {"a(?=b\\K)", "ab", "error"},
        {"(?<=a\\K)b", "ab", "error"},
        {"(?!\\Kx)a", "a", "error"},
        {"(?=(?:a\\K))", "a", "error"},
        {"a\\Kb", "ab", "1,1"},
        {"(?:a\\K)b", "ab", "1,1"},
        {"(?>a\\K)b", "ab", "1,1"},
    };
    check(rows);
}

// An iteration that matches empty must not be repeated for ever. "($)+" on "b" takes one empty
// iteration at offset 1 and stops with "1,0 1,0". In "x(?:$|y)+" the $ fails before y, so y is
// consumed and the match is 0,2.
TEST(RegexPeer, RepeatsOfAnEndAssertion) {
    row const rows[] = {
        {"b(?:$){1}", "b", "0,1"},
        {"b(?:$){1}", "b\n", "0,1"},
        {"($)+", "b", "1,0 1,0"},
        {"($)+", "", "0,0 0,0"},
        {"($)+", "b\n", "1,0 1,0"},
        {"(?:$)+b", "b", "none"},
        {"x(?:\\z)+", "x", "0,1"},
        {"x(?:$|y)+", "xy", "0,2"},
    };
    check(rows);
}

// The range W to c holds W-Z, a-c and the punctuation between them. Ignoring case adds w-z and
// A-C, but not d. The negated set excludes the same closure, so "[^W-c]" passes over w in "wd" and
// matches at 1.
TEST(RegexPeer, CaseInsensitiveRangesAreClosedUnderCase) {
    row const rows[] = {
        {"[W-c]", "w", "0,1", true},
        {"[W-c]", "B", "0,1", true},
        {"[W-c]+", "_`^", "0,3", true},
        {"[W-c]", "d", "none", true},
        {"^[\\x3f-\\x5F]+$", "WXY_^abc", "0,8", true},
        {"^[\\x3f-\\x5F]+$", "WXY_^abc", "none"},
        {"[^W-c]", "wd", "1,1", true},
        {"[a-z]+", "ABC", "0,3", true},
        {"[c-a]", "a", "error", true},
    };
    check(rows);
}

// In the first iteration \1 is still unset and fails, so its ? skips it. Later iterations can each
// take one "a" more than the one before: 1+2+3+4 is 10, which leaves "6,4" in group 1, and eleven
// letters cannot be matched.
TEST(RegexPeer, BackReferencesInsideTheirGroupReadThePreviousCapture) {
    row const rows[] = {
        {"^(a\\1?){4}$", "aaaaa", "0,5 4,1"},
        {"^(a\\1?){4}$", "aaaaaaa", "0,7 6,1"},
        {"^(a\\1?){4}$", "aaaaaaaaaa", "0,10 6,4"},
        {"^(a\\1?){4}$", "aaaa", "0,4 3,1"},
        {"^(a\\1?){4}$", "aaaaaaaaaaa", "none"},
        {"^(a(?(1)\\1)){4}$", "aaaaaaaaaa", "0,10 6,4"},
        {"^(a(?(1)\\1)){4}$", "aaaaaaaaa", "none"},
        {"^((\\1+)|\\d)+133X$", "111133X", "0,7 1,2 1,2"},
        {"(a)(?:b\\1)", "aba", "0,3 0,1"},
        {"(a|b\\1)+", "abab", "0,3 1,2"},
    };
    check(rows);
}

// In "(?:a(*THEN)b|ac)" on "ac" b fails, and backtracking onto the verb goes to the branch ac. The
// bar of a conditional is no such alternation: inside "(?:...|d)" the outer bar takes over and
// "ba" gives 0,2, while without that wrapper the whole attempt fails and the result is "none".
TEST(RegexPeer, ThenFailsToTheNextAlternativeOfTheInnermostAlternation) {
    row const rows[] = {
        {"(?x)^.*? (a(*THEN)b|(*F)) c", "aabc", "0,4 1,2"},
        {"^.*?(?:(?(?=a)a|b(*THEN)c)|d)", "ba", "0,2"},
        {"^.*(?=a(*THEN)b)", "aabc", "0,1"},
        {"(?<=a(*THEN)b)c", "xabcd", "3,1"},
        {"aaaaa(*COMMIT)(*THEN)b|a+c", "aaaaaac", "0,7"},
        {"(?x)^.*? (?>a(*THEN)b) c", "aabc", "none"},
        {"^((abc|abcx)(*THEN)y|abcd)", "abcxy", "none"},
        {"^((yes|no)(*THEN)(*F))?", "yes", "none"},
        {"aaaaa(*SKIP)(*THEN)b|a+c", "aaaaaac", "0,7"},
        {"(?:a(*THEN)b|ac)", "ac", "0,2"},
        {"a(*THEN)b|c", "abc", "0,2"},
        {"a+(*THEN)b", "aaab", "0,4"},
        {"a(*THEN)b", "acab", "2,2"},
        {"(?:a+(*THEN)x|a)c", "aac", "1,2"},
        {"(a(*THEN)b|a)c", "ac", "0,2 0,1"},
        {"^(?:a|b(*THEN)c)d|bx", "bx", "0,2"},      // from the last branch the group fails
        {"(?:x|(?>a(*THEN)b)|ac)", "ac", "0,2"},    // through an atomic group
        {"(a(*THEN)b|ac)+", "abac", "0,4 2,2"},
        {"(?x)^.*? (?(?=a) a | b(*THEN)c )", "ba", "none"},
        {"^(a(*THEN)b|a(?1)?c)$", "aacc", "0,4 0,4"},
        {"(?:a(*THEN)(?:b|c)d|ae)", "ace", "none"},
        {"(?:a(?:b(*THEN)c|bd)|ab)e", "abe", "0,3"},
        {"(?:(?:a(*THEN)x)*y|z)", "aay", "2,1"},
    };
    check(rows);
}

// For "(?<=a(*SKIP)x)|d" on "abcd" the attempt at 2 steps back to 0, passes the verb at 1 and
// fails. Position 1 lies before the attempt, so the search goes on to 3 and finds d. With c as the
// other branch the result is "none", since the attempt at 2 ends without trying it.
TEST(RegexPeer, SkipInsideALookBehindNeverRestartsBeforeTheAttempt) {
    row const rows[] = {
        {"(?<=a(*SKIP)x)|d", "abcd", "3,1"},
        {"(?<=a(*SKIP)x)|c", "abcd", "none"},
        {"(?<=a(*SKIP)b)c", "abc", "2,1"},
        {"(?=a(*SKIP)b)|c", "ac", "1,1"},
        // Backtracking onto a verb in a positive assertion fails the attempt.
        {"(?=a(*COMMIT)b)|ac", "ac", "none"},
        {"(?=a(*PRUNE)b)|ac", "ac", "none"},
        {"(?:(?=a(*PRUNE)b)|a)c", "ac", "none"},
        {"(?!a(*PRUNE)b)ac", "ac", "0,2"},
    };
    check(rows);
}

// A recursion counts with the length of its group: b plus (?1) is 2, so the look-behind after "ba"
// steps back to 0. Counting ends at (*ACCEPT), which leaves length 1 in "(?<=a(*ACCEPT)b)c". A
// group of varying length is refused.
TEST(RegexPeer, LookBehindLengthsFollowRecursionsAndStopAtAccept) {
    row const rows[] = {
        {"(a)(?<=b(?1))", "baz", "1,1 1,1"},
        {"(?<X>a)(?<=b(?&X))", "baz", "1,1 1,1"},
        {"(?<=a(*ACCEPT)b)c", "xacd", "2,1"},
        {"(ab)(?<=(?1)c)", "xabc", "none"},
        {"(a|bc)(?<=x(?1))", "xa", "error"},
        {"(a+)(?<=x(?1))", "xa", "error"},
        {"(?<=(?1)c)(ab)", "abcab", "3,2 3,2"},
    };
    check(rows);
}

// Each level needs its own group 2. On "abcba" the outer level holds "a" and the next one "b";
// after the inner level returns, \\2 must read "a" again, and the final captures are those of the
// outer level.
TEST(RegexPeer, RecursionsAreReenteredAtNestedLevels) {
    row const rows[] = {
        {"^(.|(.)(?1)\\2)$", "abcba", "0,5 0,5 0,1"},
        {"^(.|(.)(?1)\\2)$", "abcdcba", "0,7 0,7 0,1"},
        {"^(.|(.)(?1)?\\2)$", "abcba", "0,5 0,5 0,1"},
        {"^((.)(?1)\\2|.)$", "abcba", "0,5 0,5 0,1"},
        {"^(.|(.)(?1)\\2)$", "abcda", "none"},
    };
    check(rows);
}

}  // namespace
