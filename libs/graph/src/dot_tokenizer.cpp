#include "dot_tokenizer.hpp"

#include <locale>
#include <ostream>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm::read_graphviz_detail {

namespace {

char const* const display_names[] = {
    "<strict>",      "<graph>",        "<digraph>",       "<node>",        "<edge>",
    "<subgraph>",    "<left_brace>",   "<right_brace>",   "<semicolon>",   "<equal>",
    "<left_bracket>", "<right_bracket>", "<comma>",        "<colon>",       "<dash-greater>",
    "<dash-dash>",   "<plus>",         "<left_paren>",    "<right_paren>", "<at>",
    "<identifier>",  "<quoted_string>", "<eof>",
};

}  // namespace

std::ostream& operator<<(std::ostream& out, token const& t) {
    return out << display_names[t.kind] << " '" << t.text << "'";
}

tokenizer::tokenizer(std::string const& text)
    : position_(text.data()),
      end_(text.data() + text.size()),
      skip_expression_(std::string("\\A(?:") + "(?:\\s+)" + "|" + "(?://.*?$)" + "|" +
                       "(?:/\\*.*?\\*/)" + "|" + "(?:^#.*?$)" + "|" + "(?:[\\\\][\\n])" + ")*"),
      identifier_expression_("\\A([[:alpha:]_](?:\\w*))"),
      punctuation_expression_("\\A([][{};=,:+()@]|[-][>-])"),
      number_expression_("\\A([-]?(?:(?:\\.\\d+)|(?:\\d+(?:\\.\\d*)?)))"),
      quoted_expression_("\\A(\"(?:[^\"\\\\]|(?:[\\\\].))*\")"),
      html_tag_expression_("\\A<(/?)(?:[^!?'\"]|(?:'[^']*?')|(?:\"[^\"]*?\"))*?(/?)>"),
      cdata_expression_("\\A\\Q<![CDATA[\\E.*?\\Q]]>\\E") {}

// Searches at the position, which is also the backstop, so \A anchors there.
bool tokenizer::search(quelm::regex const& e) {
    return quelm::regex_search(position_, end_, match_, e, 0, position_);
}

token tokenizer::next_raw_token() {
    if (!lookahead_.empty()) {
        token t = std::move(lookahead_.front());
        lookahead_.pop_front();
        return t;
    }
    if (search(skip_expression_)) position_ = match_[0].second;
    if (position_ == end_) return token{eof, std::string()};

    if (search(identifier_expression_)) {
        std::string const text = match_.str(1);
        position_ = match_[0].second;
        std::string lowered = text;
        auto const& ctype = std::use_facet<std::ctype<char>>(std::locale());
        for (char& c : lowered) c = ctype.tolower(c);
        static char const* const keywords[] = {"strict", "graph", "digraph", "node", "edge", "subgraph"};
        for (int k = 0; k < 6; ++k)
            if (lowered == keywords[k]) return token{static_cast<token_kind>(k), text};
        return token{identifier, text};
    }
    if (search(punctuation_expression_)) {
        std::string const text = match_.str(1);
        position_ = match_[0].second;
        token_kind kind;
        switch (text[0]) {
            case '[': kind = left_bracket; break;
            case ']': kind = right_bracket; break;
            case '{': kind = left_brace; break;
            case '}': kind = right_brace; break;
            case ';': kind = semicolon; break;
            case '=': kind = equal; break;
            case ',': kind = comma; break;
            case ':': kind = colon; break;
            case '+': kind = plus; break;
            case '(': kind = left_paren; break;
            case ')': kind = right_paren; break;
            case '@': kind = at; break;
            default: kind = text[1] == '>' ? dash_greater : dash_dash; break;
        }
        return token{kind, text};
    }
    if (search(number_expression_)) {
        position_ = match_[0].second;
        return token{identifier, match_.str(1)};
    }
    if (search(quoted_expression_)) {
        position_ = match_[0].second;
        std::string text = match_.str(1);
        text = text.substr(1, text.size() - 2);
        // \" becomes ", a backslash before a newline joins the lines; every
        // other backslash stays.
        for (std::size_t i = 0; i + 1 < text.size();) {
            if (text[i] == '\\' && text[i + 1] == '"') {
                text.erase(i, 1);
                ++i;
            } else if (text[i] == '\\' && text[i + 1] == '\n') {
                text.erase(i, 2);
            } else {
                ++i;
            }
        }
        return token{quoted_string, text};
    }
    if (*position_ != '<') lexer_error("Invalid character");

    // An HTML string: tags nest; text and CDATA sections between them count.
    char const* const start = position_;
    int depth = 0;
    for (;;) {
        if (position_ == end_) lexer_error("Unclosed HTML string");
        if (*position_ == '<') {
            if (search(html_tag_expression_)) {
                position_ = match_[0].second;
                if (match_.str(1) == "/") {
                    --depth;
                } else if (match_.str(2) == "/") {
                } else {
                    ++depth;
                    continue;
                }
            } else if (search(cdata_expression_)) {
                position_ = match_[0].second;
            } else {
                lexer_error("Invalid contents in HTML string");
            }
        } else {
            ++position_;
        }
        if (depth <= 0) break;
    }
    return token{identifier, std::string(start, position_)};
}

token tokenizer::next_token() {
    token t = next_raw_token();
    if (t.kind != quoted_string) return t;
    std::string text = std::move(t.text);
    for (;;) {
        if (lookahead_.empty()) lookahead_.push_back(next_raw_token());
        if (lookahead_.front().kind != plus) return token{identifier, text};
        lookahead_.pop_front();
        token const after = next_raw_token();
        if (after.kind != quoted_string)
            lexer_error("Must have quoted string after string concatenation");
        text += after.text;
    }
}

void tokenizer::lexer_error(std::string const& message) const {
    char const c = position_ != end_ ? *position_ : '\0';
    if (c != '\0')
        throw_wrapped(bad_graphviz_syntax(message + " (char is '" + c + "')"));
    throw_wrapped(bad_graphviz_syntax(message + " (at end of input)"));
}

}  // namespace quelm::read_graphviz_detail
