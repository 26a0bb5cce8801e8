// The DOT lexer: what each text cuts into, and its four errors.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include <quelm/graph/exception.hpp>

#include "dot_tokenizer.hpp"

namespace {

using namespace quelm::read_graphviz_detail;

// Every token of the text as "<kind> 'text'", space-separated, through eof.
std::string tokens_of(std::string const& text) {
    // The tokenizer reads the caller's string in place; a temporary passed as the argument lives
    // until the calling expression ends, which is long enough.
    tokenizer t(text);
    std::ostringstream out;
    for (;;) {
        token const k = t.next_token();
        out << k;
        // eof is written before the loop ends, so each expected string closes with "<eof> ''", and
        // text cut short shows as a mismatch.
        if (k.kind == eof) break;
        out << ' ';
    }
    return out.str();
}

std::string error_of(std::string const& text) {
    try {
        tokens_of(text);
    } catch (quelm::bad_graphviz_syntax const& e) {
        return e.what();
    }
    // Text that tokenizes after all gives this marker, which equals none of the expected messages,
    // so the row fails.
    return "no error";
}

// The tokens, or the lexical error that stopped them.
std::string outcome_of(std::string const& text) {
    // Catching here turns an unexpected lexical error into a readable mismatch for one row, and
    // the rows after it still run.
    try {
        return tokens_of(text);
    } catch (quelm::bad_graphviz_syntax const& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(DotTokenizer, CutsTextIntoTokens) {
    struct row {
        char const* text;
        char const* tokens;
    };
    // Longest cuts and their limits: "--5" is a dash-dash and 5, not a negative number, and a
    // number ends at the first letter, so a digit followed by a letter gives two tokens. In quoted
    // text only an escaped quote and a backslash before a newline are undone; backslash and n stay
    // as they are. A '#' directly behind a token opens a comment, as in a#b. A form feed ends a
    // comment line but a vertical tab does not.
    row const rows[] = {
        {"", "<eof> ''"},
        {"  // only a comment\n /* and another */ \n", "<eof> ''"},
        {"graph Graph GRAPH \"graph\"",
         "<graph> 'graph' <graph> 'Graph' <graph> 'GRAPH' <identifier> 'graph' <eof> ''"},
        {"strict digraph node edge subgraph",
         "<strict> 'strict' <digraph> 'digraph' <node> 'node' <edge> 'edge' <subgraph> 'subgraph' <eof> ''"},
        {"{}[];=,:+()@",
         "<left_brace> '{' <right_brace> '}' <left_bracket> '[' <right_bracket> ']' <semicolon> ';' "
         "<equal> '=' <comma> ',' <colon> ':' <plus> '+' <left_paren> '(' <right_paren> ')' <at> '@' "
         "<eof> ''"},
        {"a->b--c", "<identifier> 'a' <dash-greater> '->' <identifier> 'b' <dash-dash> '--' <identifier> 'c' <eof> ''"},
        {"--5", "<dash-dash> '--' <identifier> '5' <eof> ''"},
        {"-.5 1. .5 -3", "<identifier> '-.5' <identifier> '1.' <identifier> '.5' <identifier> '-3' <eof> ''"},
        {"\"a\\\"b\" \"a\\nb\" \"x\\\ny\"",
         "<identifier> 'a\"b' <identifier> 'a\\nb' <identifier> 'xy' <eof> ''"},
        {"\"ab\" + \"cd\" + \"ef\" x", "<identifier> 'abcdef' <identifier> 'x' <eof> ''"},
        {"#comment\na#b\n c", "<identifier> 'a' <identifier> 'c' <eof> ''"},
        {"a\\\nb", "<identifier> 'a' <identifier> 'b' <eof> ''"},
        {"// c\r\na/* x */b\r\n#y\fc", "<identifier> 'a' <identifier> 'b' <identifier> 'c' <eof> ''"},
        {"//x\va", "<eof> ''"},
        {"ab_1 _x", "<identifier> 'ab_1' <identifier> '_x' <eof> ''"},
        // Bytes from 0x80 up are letters: UTF-8 and Latin-1 names need no quotes.
        {"\xD0\xBF\xD1\x80\xD0\xB8 _\xC3\xA9" "1 \xE9t\xE9",
         "<identifier> '\xD0\xBF\xD1\x80\xD0\xB8' <identifier> '_\xC3\xA9" "1' <identifier> '\xE9t\xE9' <eof> ''"},
        {"1\xC3\xA9", "<identifier> '1' <identifier> '\xC3\xA9' <eof> ''"},
    };
    for (auto const& r : rows) EXPECT_EQ(outcome_of(r.text), r.tokens) << r.text;
}

// An HTML string runs from a '<' to the '>' that balances it; its text is
// what lies between that outermost pair, quotes and markup included.
TEST(DotTokenizer, HtmlStringsAreDelimitedByBalancedAngleBrackets) {
    struct row {
        char const* text;
        char const* tokens;
    };
    // In "<<b>bold</b>>" the depth runs 1, 2, 1, 2, 1, 0, so the string ends at the last '>' and
    // keeps the inner tags. In "<b>bold</b>" it is back to 0 at the first '>', which leaves three
    // identifiers. CDATA gets no special treatment: its brackets are counted too.
    row const rows[] = {
        {"<hello>", "<identifier> 'hello' <eof> ''"},
        {"<<b>bold</b>> y", "<identifier> '<b>bold</b>' <identifier> 'y' <eof> ''"},
        {"<x<br/>y>", "<identifier> 'x<br/>y' <eof> ''"},
        {"<<table><tr><td>1</td></tr></table>>",
         "<identifier> '<table><tr><td>1</td></tr></table>' <eof> ''"},
        {"<>", "<identifier> '' <eof> ''"},
        {"<!-- c --> <a?>", "<identifier> '!-- c --' <identifier> 'a?' <eof> ''"},
        {"<<![CDATA[<x>]]>>", "<identifier> '<![CDATA[<x>]]>' <eof> ''"},
        {"<a\n\"b\" // c\n>", "<identifier> 'a\n\"b\" // c\n' <eof> ''"},
        {"<b>bold</b>", "<identifier> 'b' <identifier> 'bold' <identifier> '/b' <eof> ''"},
    };
    for (auto const& r : rows) EXPECT_EQ(outcome_of(r.text), r.tokens) << r.text;
}

TEST(DotTokenizer, LexicalErrorsNameTheCharacter) {
    struct row {
        char const* text;
        char const* message;
    };
    // Unclosed comments and quotes are reported at their opening character. Quotes do not hide a
    // '>' in an HTML string: in the row with x= the string ends at the quoted '>', and the quote
    // after it has no partner. After a '+', the error shows what follows the wrong token: a blank
    // for "b c", the end of input for "b" alone.
    row const rows[] = {
        {"a #b", "Invalid character (char is '#')"},
        {"/* open", "Invalid character (char is '/')"},
        {".", "Invalid character (char is '.')"},
        {"-a", "Invalid character (char is '-')"},
        {"<a><b></a", "Unclosed HTML string (at end of input)"},
        {"<a<b>", "Unclosed HTML string (at end of input)"},
        {"<a x=\">\">t</a>", "Invalid character (char is '\"')"},
        {"\"a\" + b", "Must have quoted string after string concatenation (at end of input)"},
        {"\"a\" + b c", "Must have quoted string after string concatenation (char is ' ')"},
        {"\x7F", "Invalid character (char is '\x7F')"},
    };
    for (auto const& r : rows) EXPECT_EQ(error_of(r.text), r.message) << r.text;
    // Kept out of the table because a plain C string stops at the zero byte; the length 3 keeps
    // it. The lexer's message for that byte is the one for the end of input.
    EXPECT_EQ(error_of(std::string("a \0", 3)), "Invalid character (at end of input)");
}

TEST(DotTokenizer, LongQuotedStringsAndCommentsTokenize) {
    // 1048576 characters, enough to overflow the stack of a lexer that recursed once per
    // character.
    std::string const body(1 << 20, 'x');
    EXPECT_EQ(tokens_of("\"" + body + "\""), "<identifier> '" + body + "' <eof> ''");
    EXPECT_EQ(tokens_of("/*" + body + "*/ a"), "<identifier> 'a' <eof> ''");
    EXPECT_EQ(tokens_of("//" + body + "\na"), "<identifier> 'a' <eof> ''");
}

// The white space and comments between two tokens are skipped one piece at a
// time: no count of them is too many.
TEST(DotTokenizer, AnyCountOfCommentLinesIsSkipped) {
    // The last piece is a blank and a backslash before the newline, which counts as white space
    // between tokens.
    std::string const lines[] = {"// c\n", "/* c */\n", "# c\n", " \\\n"};
    for (auto const& line : lines) {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += line;
        EXPECT_EQ(tokens_of(text + "a"), "<identifier> 'a' <eof> ''") << line;
    }
}

// Escaped quotes and continued lines are undone in one pass over the string.
TEST(DotTokenizer, UnescapingIsLinearInTheStringLength) {
    std::string const escapes[] = {"\\\"", "\\\n"};
    // An escaped quote leaves a quote and a continued line leaves nothing, so the two results are
    // 400000 quotes and an empty string.
    std::string const wanted[] = {std::string(400000, '"'), std::string()};
    for (int k = 0; k < 2; ++k) {
        std::string text = "\"";
        for (int i = 0; i < 400000; ++i) text += escapes[k];
        text += "\"";
        // A steady clock is not moved by changes to the system time.
        auto const start = std::chrono::steady_clock::now();
        std::string const tokens = tokens_of(text);
        double const seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(tokens, "<identifier> '" + wanted[k] + "' <eof> ''") << k;
        // Closing the gap in place after each escape would move the rest of the string 400000
        // times, some 160 billion bytes in all, far beyond this limit.
        EXPECT_LT(seconds, 1.0) << k;
    }
}

// Asking again after the end must give eof again, so a caller may look ahead past the last token.
TEST(DotTokenizer, EofRepeats) {
    std::string const text = "  ";  // read in place: it must outlive the tokenizer
    tokenizer t(text);
    EXPECT_EQ(t.next_token().kind, eof);
    EXPECT_EQ(t.next_token().kind, eof);
}

}  // namespace
