#pragma once

// The DOT lexer: cuts the text into tokens with seven regular expressions,
// recognises keywords in any letter case, unquotes and joins quoted strings,
// and takes HTML-like strings (<...>, nested) as one token. The text is read
// in place and must outlive the tokenizer. Lexical errors throw
// bad_graphviz_syntax.

#include <deque>
#include <iosfwd>
#include <string>

#include <quelm/regex/regex.hpp>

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
    // The next token as the expressions cut it.
    token next_raw_token();

    [[noreturn]] void lexer_error(std::string const& message) const;

private:
    bool search(quelm::regex const& e);

    char const* position_;
    char const* end_;
    std::deque<token> lookahead_;
    quelm::match_results<char> match_;
    quelm::regex skip_expression_;
    quelm::regex identifier_expression_;
    quelm::regex punctuation_expression_;
    quelm::regex number_expression_;
    quelm::regex quoted_expression_;
    quelm::regex html_tag_expression_;
    quelm::regex cdata_expression_;
};

}  // namespace quelm::read_graphviz_detail
