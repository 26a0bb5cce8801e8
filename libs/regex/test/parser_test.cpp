// The pattern parser's errors: code, exact message and position, for each
// syntax; and what the parser accepts where it could be mistaken for an error.

#include <gtest/gtest.h>

#include <string>

#include "program_dump.hpp"

namespace {

using namespace regex_test;
namespace rc = quelm::regex_constants;

// The defaults describe a pattern that compiled: code 0, position 0, empty message. Only the code
// tells success from failure, since several errors are reported at position 0 too.
struct outcome {
    int code = 0;
    std::ptrdiff_t position = 0;
    std::string message;
};

// Compiles the pattern, drops the program and turns a thrown regex_error into plain values, so one
// row can check code, position and message. Another type of exception passes through and fails the
// running test. Patterns compiled with no_throw go to compile directly instead, because their
// error is read from the returned object's status.
outcome compile_outcome(std::string const& pattern, quelm::regex_syntax_flags flags = 0) {
    outcome result;
    try {
        compile(pattern, flags);
    } catch (quelm::regex_error const& e) {
        result.code = e.code();
        result.position = e.position();
        result.message = e.what();
    }
    return result;
}

// Builds the tail of a message that quotes the whole pattern, split at the error: for "*a" and 0
// it ends in '>>>HERE>>>*a'. The two leading spaces separate it from the error text it is appended
// to. The offset must not exceed the pattern's length, or substr throws std::out_of_range.
std::string where(std::string const& pattern, std::ptrdiff_t at) {
    return "  The error occurred while parsing the regular expression: '" + pattern.substr(0, at) +
           ">>>HERE>>>" + pattern.substr(at) + "'.";
}

// Each row compiles one pattern under its own flags. The same text can be an error under one
// syntax and valid under another: "a{2" gives code 9 here with no_extensions, yet is accepted
// further down with flags 0.
TEST(RegexParser, ErrorsGiveCodeMessageAndPosition) {
    struct row {
        char const* pattern;
        quelm::regex_syntax_flags flags;
        int code;
        // A zero-based offset into the pattern after C++ has resolved its own escapes. "\\1" is
        // two characters, so its 2 means the end of the pattern; in "a)" the 1 is the offending
        // parenthesis itself; in "a{2,1}" the 4 is the upper bound.
        std::ptrdiff_t position;
        char const* text;  // the message before the fragment
    };
    // Neighbouring rows often share a code and differ in position or text, so a changed error path
    // shows up even when the code stays the same. Lookbehind and unresolved recursion errors with
    // code 2 report position 0 wherever the construct stands: "(a+)(?<=x(?1))" has its assertion
    // at 4 and still expects 0.
    row const rows[] = {
        {"*a", 0, 13, 0, "The repeat operator \"*\" cannot start a regular expression."},
        {"?a", 0, 13, 0, "The repeat operator \"?\" cannot start a regular expression."},
        {"+a", 0, 13, 0, "The repeat operator \"+\" cannot start a regular expression."},
        {"a{2,1}", 0, 10, 4, "Invalid content of repeat range."},
        {"a{2", rc::no_extensions, 9, 3, "Missing } in quantified repetition."},
        {"a}", rc::no_extensions, 9, 1,
         "Found a closing repetition operator } with no corresponding {."},
        {"(a", 0, 8, 2, "Unmatched marking parenthesis ( or \\(."},
        {"a)", 0, 8, 1, "Found a closing ) with no corresponding opening parenthesis."},
        {"[a", 0, 8, 2, "Found a closing ) with no corresponding opening parenthesis."},
        {"\\1", 0, 6, 2, "Found a backreference to a non-existant sub-expression."},
        {"(a)\\2", 0, 6, 5, "Found a backreference to a non-existant sub-expression."},
        {"\\12", 0, 6, 3, "Found a backreference to a non-existant sub-expression."},
        {"[z-a]", 0, 4, 5,
         "Invalid character class name, collating name, or character range."},
        {"[[:foo:]]", 0, 4, 3,
         "Invalid character class name, collating name, or character range."},
        {"[a-c-e]", 0, 11, 5, "Invalid range end in character class"},
        {"[", 0, 7, 1,
         "Character set declaration starting with [ terminated prematurely - either no ] was "
         "found or the set had no content."},
        {"[[.foo.]]", 0, 3, 3, "Invalid collation character."},
        {"\\x{100}", 0, 10, 0, "Hexadecimal escape sequence was invalid."},
        {"\\xZZ", 0, 5, 0, "Escape sequence did not encode a valid character."},
        {"\\x", 0, 5, 0, "Hexadecimal escape sequence terminated prematurely."},
        {"\\c", 0, 5, 0, "ASCII escape sequence terminated prematurely."},
        {"a\\", 0, 5, 2, "Incomplete escape sequence found."},
        {"\\Qab\\", 0, 5, 5, "Unterminated \\Q...\\E sequence."},
        {"\\p{foo}", 0, 4, 7,
         "Escape sequence was neither a valid property nor a valid character class name."},
        {"\\p{alpha", 0, 5, 8, "Closing } missing from property escape sequence."},
        {"\\N{foo}", 0, 3, 0, "Invalid collation character."},
        {"\\g{-2}(a)", 0, 6, 5, "Invalid back reference: specified capturing group does not exist."},
        {"\\k<nope>", 0, 6, 7, "Invalid back reference: specified capturing group does not exist."},
        {"(?", 0, 20, 0, "Invalid or unterminated Perl (?...) sequence."},
        {"(?)", 0, 20, 0, "Invalid or unterminated Perl (?...) sequence."},
        {"(?=)", 0, 20, 4, "Invalid or empty zero width assertion."},
        {"(?>)", 0, 20, 4, "Invalid or empty zero width assertion."},
        {"(?1", 0, 20, 3,
         "The recursive sub-expression refers to an invalid marking group, or is unterminated."},
        {"(?-5)", 0, 20, 4, "An invalid or unterminated recursive sub-expression."},
        {"(?(1)a|b|c)", 0, 2, 11,
         "More than one alternation operator | was encountered inside a conditional expression."},
        {"(?(DEFINE)a|b)", 0, 2, 14, "Alternation operators are not allowed inside a DEFINE block."},
        {"(?(<x)a)", 0, 20, 8, "Unterminated named capture."},
        {"(*NOPE)", 0, 20, 0, "Invalid or unterminated Perl (?...) sequence."},
        {"(?i", 0, 8, 0, "Unmatched marking parenthesis ( or \\(."},
        {"a**", 0, 13, 3, "Invalid preceding regular expression prior to repetition operator."},
        {"a*+*", 0, 13, 3, "Invalid preceding regular expression prior to repetition operator."},
        {"^*", 0, 13, 2, "Invalid preceding regular expression prior to repetition operator."},
        {"", rc::literal, 17, 0, "Empty regular expression."},
        {"", rc::basic_syntax, 17, 0, "Empty regular expression."},
        {"|a", rc::no_empty_alternatives, 17, 0,
         "A regular expression cannot start with the alternation operator |."},
        {"(a|)", rc::no_empty_alternatives, 17, 3,
         "Can't terminate a sub-expression with an alternation operator |."},
        {"a", 3, 21, 0, "An invalid combination of regular expression syntax flags was used."},
        {"\\(a", rc::basic_syntax, 8, 3, "Unmatched marking parenthesis ( or \\(."},
        {"a\\{1", rc::basic_syntax, 9, 4, "Missing } in quantified repetition."},
        {"\\c", rc::basic_syntax | rc::basic_extensions, 5, 1,
         "The \\c and \\C escape sequences are not supported by POSIX basic regular expressions: "
         "try the Perl syntax instead."},
        {"(?<=a|bc)x", 0, 2, 0, "Invalid lookbehind assertion encountered in the regular expression."},
        {"(?<=a*)x", 0, 2, 0, "Invalid lookbehind assertion encountered in the regular expression."},
        {"(?1)", 0, 2, 0,
         "Encountered a forward reference to a recursive sub-expression that does not exist."},
        {"(?&nope)(?<x>a)", 0, 2, 0,
         "Encountered a forward reference to a recursive sub-expression that does not exist."},
        {"(a)(?(R&nope)b)(?1)", 0, 2, 0,
         "Encountered a forward reference to a marked sub-expression that does not exist."},
        {"a(?=b\\K)", 0, 2, 5, "\\K is not allowed inside a look-ahead or look-behind assertion."},
        {"(?<!(?:x\\K))y", 0, 2, 8, "\\K is not allowed inside a look-ahead or look-behind assertion."},
        {"(a)(?(?=\\K)b)", 0, 2, 8, "\\K is not allowed inside a look-ahead or look-behind assertion."},
        {"(a+)(?<=x(?1))", 0, 2, 0, "Invalid lookbehind assertion encountered in the regular expression."},
    };
    for (auto const& r : rows) {
        outcome const got = compile_outcome(r.pattern, r.flags);
        // EXPECT rather than ASSERT, so one bad row does not hide those after it. The streamed
        // message shows which error came instead.
        EXPECT_EQ(got.code, r.code) << r.pattern << ": " << got.message;
        EXPECT_EQ(got.position, r.position) << r.pattern;
        // Compares only as many characters as the row's text has, leaving out the quoted fragment
        // that may follow. A pattern that wrongly compiles has an empty message and fails here as
        // well.
        EXPECT_EQ(got.message.substr(0, std::string(r.text).size()), r.text) << r.pattern;
    }
}

// Compares whole messages, where the table above checks only their beginning, so an unexpected or
// missing quotation is caught.
TEST(RegexParser, MessagesQuoteTheFragmentAroundTheError) {
    // The whole pattern when it fits in ten characters either side.
    EXPECT_EQ(compile_outcome("*a").message,
              "The repeat operator \"*\" cannot start a regular expression." + where("*a", 0));
    // Finalize errors never quote; empty-pattern and alternation errors neither.
    EXPECT_EQ(compile_outcome("", rc::literal).message, "Empty regular expression.");
    // A position in the middle of a long pattern quotes ten characters either side.
    std::string const pattern = std::string(25, 'a') + ")" + std::string(34, 'b');
    // The pattern has 60 characters with the parenthesis at index 25, leaving more than ten on
    // both sides, so the quotation is cut at both ends.
    outcome const got = compile_outcome(pattern);
    EXPECT_EQ(got.position, 25);
    // The quoted window runs from 15 up to 35: ten a's before the marker, then the parenthesis and
    // nine b's, as the offending character counts among the ten after it. A cut quotation says
    // "expression fragment", so where() does not fit here.
    EXPECT_EQ(got.message,
              "Found a closing ) with no corresponding opening parenthesis.  The error occurred "
              "while parsing the regular expression fragment: '" +
                  pattern.substr(15, 10) + ">>>HERE>>>" + pattern.substr(25, 10) + "'.");
}

TEST(RegexParser, NestingIsBoundedAt399Groups) {
    // nested(2) gives "((a))". The parentheses balance at every depth, so only the depth can make
    // the pattern fail.
    auto nested = [](int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
    EXPECT_EQ(compile_outcome(nested(399)).code, 0);
    outcome const too_deep = compile_outcome(nested(400));
    EXPECT_EQ(too_deep.code, 18);
    // 28 is the length of the expected text and has to change along with it.
    EXPECT_EQ(too_deep.message.substr(0, 28), "Exceeded nested brace limit.");
}

// With no_throw, compile must still return an object after a failure, and its status holds the
// same code that the throwing path reports: 8 for an unmatched parenthesis, 4 for "[z-a]".
TEST(RegexParser, NoThrowRecordsTheFirstErrorInTheStatus) {
    auto const e = compile("a)(b", rc::no_throw);
    EXPECT_EQ(e->status, 8);
    auto const bad_set = compile("[z-a]", rc::no_throw);
    EXPECT_EQ(bad_set->status, 4);
    // Mostly constructs cut off in the middle, where the parser runs out of input; "a{2,1}" and
    // "(?<=a*)" are complete but invalid. Only a nonzero status is required, and an exception from
    // one of them would fail the test.
    for (char const* p : {"(?", "\\x{", "[[:", "a{2,1}", "(?<=a*)", "\\Q\\", "(*A", "\\g{"})
        EXPECT_NE(compile(p, rc::no_throw)->status, 0) << p;
}

// Many entries are near misses of rows in the error table: "\\Qab" may stay open while "\\Qab\\"
// may not, "a*+" is fine but "a*+*" is not, and a conditional may hold one | but not two. Only
// compilation is checked, not what the patterns match.
TEST(RegexParser, AcceptsWhatLooksLikeAnError) {
    // In "(?(1)a|b)(a)" the condition names a group that is defined only later, so group
    // references there cannot be rejected at the point where they are read.
    char const* const accepted[] = {
        "a{2",          // a literal { in plain Perl-style syntax
        "a{,2}",        // likewise: no minimum
        "a{x}",         // likewise
        "}",            // a lone } is a literal with extensions on
        "[][{};=,:+()@]", "[-]?", "[\\\\][\\n]", "[a-]", "[^]a]",
        "\\Q<![CDATA[\\E", "\\Q", "\\Qab",
        "(?i)a", "(?i:a)b", "(?-i)a", "(?#comment)a", "(?|(a)|(b))\\1",
        "(?<n>a)\\k<n>", "(?'n'a)\\g{n}", "(a)\\g{-1}", "(a)\\g1",
        "(a)(?1)", "(?<n>a)(?&n)", "a(?R)?b", "(?(1)a|b)(a)", "(?(?=a)a|b)", "(?(DEFINE)(a))",
        "(*ACCEPT)", "(*F)", "(*FAIL)", "(*COMMIT)", "(*PRUNE)", "(*SKIP)", "(*THEN)",
        "\\012", "\\x41", "\\x{41}", "\\cA", "\\N{space}", "\\e\\a\\f\\n\\r\\t\\v",
        "\\d\\D\\w\\W\\s\\S\\h\\H\\v\\V", "\\pL\\p{alpha}\\P{digit}", "\\R", "\\K", "\\X\\C\\G\\Z",
        "(?!)", "(?<!)", "a*+", "a++b", "a?+", "(?x) a b # comment\n c", "a|", "|a", "()",
    };
    // The second compilation fetches the message for the report; gtest evaluates the streamed part
    // only when the check fails.
    for (char const* p : accepted) EXPECT_EQ(compile_outcome(p).code, 0) << p << ": " << compile_outcome(p).message;
    EXPECT_EQ(compile_outcome("a{2", rc::basic_syntax).code, 0);  // \{ is the brace there
    // In basic syntax the escaped parentheses form the group, which can then be repeated and
    // referred back to.
    EXPECT_EQ(compile_outcome("\\(a\\)*\\1", rc::basic_syntax).code, 0);
    EXPECT_EQ(compile_outcome("*a", rc::basic_syntax).code, 0);  // a leading * is literal
    // Under literal the parentheses are ordinary characters; with flags 0 the unmatched ) would
    // give code 8.
    EXPECT_EQ(compile_outcome("a)(", rc::literal).code, 0);
}

}  // namespace
