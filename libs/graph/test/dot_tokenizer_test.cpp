// The DOT lexer: what each text cuts into, and its four errors.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <quelm/graph/exception.hpp>

#include "dot_tokenizer.hpp"

namespace {

using namespace quelm::read_graphviz_detail;

// Every token of the text as "<kind> 'text'", space-separated, through eof.
std::string tokens_of(std::string const& text) {
    tokenizer t(text);
    std::ostringstream out;
    for (;;) {
        token const k = t.next_token();
        out << k;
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
    return "no error";
}

TEST(DotTokenizer, CutsTextIntoTokens) {
    struct row {
        char const* text;
        char const* tokens;
    };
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
        {"<b>bold <i>x</i></b> y", "<identifier> '<b>bold <i>x</i></b>' <identifier> 'y' <eof> ''"},
        {"<br/>", "<identifier> '<br/>' <eof> ''"},
        {"</x>", "<identifier> '</x>' <eof> ''"},
        {"<![CDATA[<x>]]>", "<identifier> '<![CDATA[<x>]]>' <eof> ''"},
        {"<a x=\">\">t</a>", "<identifier> '<a x=\">\">t</a>' <eof> ''"},
        {"ab_1 _x", "<identifier> 'ab_1' <identifier> '_x' <eof> ''"},
    };
    for (auto const& r : rows) EXPECT_EQ(tokens_of(r.text), r.tokens) << r.text;
}

TEST(DotTokenizer, LexicalErrorsNameTheCharacter) {
    struct row {
        char const* text;
        char const* message;
    };
    row const rows[] = {
        {"a #b", "Invalid character (char is '#')"},
        {"/* open", "Invalid character (char is '/')"},
        {".", "Invalid character (char is '.')"},
        {"-a", "Invalid character (char is '-')"},
        {"<a><b></a>", "Unclosed HTML string (at end of input)"},
        {"<!-- c -->", "Invalid contents in HTML string (char is '<')"},
        {"<a?>", "Invalid contents in HTML string (char is '<')"},
        {"\"a\" + b", "Must have quoted string after string concatenation (at end of input)"},
        {"\"a\" + b c", "Must have quoted string after string concatenation (char is ' ')"},
        {"\xC3\xA9", "Invalid character (char is '\xC3')"},
    };
    for (auto const& r : rows) EXPECT_EQ(error_of(r.text), r.message) << r.text;
    EXPECT_EQ(error_of(std::string("a \0", 3)), "Invalid character (at end of input)");
}

TEST(DotTokenizer, LongQuotedStringsAndCommentsTokenize) {
    std::string const body(1 << 20, 'x');
    EXPECT_EQ(tokens_of("\"" + body + "\""), "<identifier> '" + body + "' <eof> ''");
    EXPECT_EQ(tokens_of("/*" + body + "*/ a"), "<identifier> 'a' <eof> ''");
    EXPECT_EQ(tokens_of("//" + body + "\na"), "<identifier> 'a' <eof> ''");
}

TEST(DotTokenizer, EofRepeats) {
    std::string const text = "  ";  // read in place: it must outlive the tokenizer
    tokenizer t(text);
    EXPECT_EQ(t.next_token().kind, eof);
    EXPECT_EQ(t.next_token().kind, eof);
}

}  // namespace
