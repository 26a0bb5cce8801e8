#pragma once

// The DOT lexer: cuts the text into tokens, recognises keywords in any letter
// case, unquotes and joins quoted strings, and takes HTML strings (from a '<'
// to the '>' that balances it) as one token. The text is read in place and
// must outlive the tokenizer. Lexical errors throw bad_graphviz_syntax.
//
// The character classes (white space, letters, digits) are those of the
// global locale's ctype facet when the tokenizer is made; every byte from
// 0x80 up is a letter, so UTF-8 and Latin-1 names need no quotes.

#include <deque>
#include <iosfwd>
#include <locale>
#include <string>

namespace quelm::read_graphviz_detail {

enum token_kind {
    keyword_strict = 0,
    keyword_graph = 1,
    keyword_digraph = 2,
    keyword_node = 3,
    keyword_edge = 4,
    keyword_subgraph = 5,
    left_brace = 6,
    right_brace = 7,
    semicolon = 8,
    equal = 9,
    left_bracket = 10,
    right_bracket = 11,
    comma = 12,
    colon = 13,
    dash_greater = 14,
    dash_dash = 15,
    plus = 16,
    left_paren = 17,
    right_paren = 18,
    at = 19,
    identifier = 20,
    quoted_string = 21,
    eof = 22,
};

struct token {
    token_kind kind = eof;
    std::string text;
};

// "<display name> '<text>'", as error messages name a token.
std::ostream& operator<<(std::ostream& out, token const& t);

class tokenizer {
public:
    explicit tokenizer(std::string const& text);

    // The next token with quoted strings (and their + concatenations) turned
    // into identifiers.
    token next_token();
    // The next token as the lexer cuts it.
    token next_raw_token();

    [[noreturn]] void lexer_error(std::string const& message) const;

private:
    enum : unsigned char { space_class = 1, name_start_class = 2, name_class = 4, digit_class = 8 };

    bool is(char c, unsigned char cls) const { return (classes_[static_cast<unsigned char>(c)] & cls) != 0; }
    void skip_blanks_and_comments();
    char const* line_end(char const* p) const;

    char const* position_;
    char const* end_;
    std::deque<token> lookahead_;
    std::locale locale_;
    std::ctype<char> const& ctype_;
    unsigned char classes_[256];
};

}  // namespace quelm::read_graphviz_detail
