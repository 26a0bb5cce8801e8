/*
 * Cuts DOT text into tokens for the parser in two layers. next_raw_token() skips blanks and
 * comments, then picks the form of the token by its first character. next_token() sits on top of
 * it, joins quoted strings linked by + and hands them on as identifiers, so its callers never see
 * a quoted_string. position_ marks the next unread character and only moves forward, while
 * lookahead_ holds a raw token read ahead and is emptied before more text is read.
 */
#include "dot_tokenizer.hpp"

#include <cstring>
#include <ostream>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm::read_graphviz_detail {

namespace {

// Indexed by token_kind, so the order must match that enum; a kind added there needs its name at
// the same place here.
char const* const display_names[] = {
    "<strict>",      "<graph>",        "<digraph>",       "<node>",        "<edge>",
    "<subgraph>",    "<left_brace>",   "<right_brace>",   "<semicolon>",   "<equal>",
    "<left_bracket>", "<right_bracket>", "<comma>",        "<colon>",       "<dash-greater>",
    "<dash-dash>",   "<plus>",         "<left_paren>",    "<right_paren>", "<at>",
    "<identifier>",  "<quoted_string>", "<eof>",
};

bool is_line_separator(char c) { return c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::ostream& operator<<(std::ostream& out, token const& t) {
    return out << display_names[t.kind] << " '" << t.text << "'";
}

// Keeps pointers into text rather than a copy, so the string must outlive the tokenizer and stay
// unchanged. The loop classifies each of the 256 byte values once, ahead of the scanning.
tokenizer::tokenizer(std::string const& text)
    : position_(text.data()),
      end_(text.data() + text.size()),
      ctype_(std::use_facet<std::ctype<char>>(locale_)) {
    for (unsigned b = 0; b < 256; ++b) {
        char const c = static_cast<char>(b);
        unsigned char cls = 0;
        if (ctype_.is(std::ctype_base::space, c)) cls |= space_class;
        // Bytes from 0x80 up may start a name, so a word with multi-byte UTF-8 letters stays
        // whole. Digits may only continue one: a1 is one token, but 1a is the number 1 and then
        // the name a.
        if (b >= 0x80 || c == '_' || ctype_.is(std::ctype_base::alpha, c)) cls |= name_start_class | name_class;
        if (ctype_.is(std::ctype_base::alnum, c)) cls |= name_class;
        if (ctype_.is(std::ctype_base::digit, c)) cls |= digit_class;
        classes_[b] = cls;
    }
}

// Where a comment that runs to the end of its line stops: before the first
// line feed, carriage return or form feed, or at the end of the text.
char const* tokenizer::line_end(char const* p) const {
    while (p != end_ && !is_line_separator(*p)) ++p;
    return p;
}

// Skips white space, // and /* */ comments, # lines and backslash-newline
// pairs, one piece at a time. A # starts a comment where the search for the
// token starts (right after the previous token) or after a line separator; an
// unclosed /* is left for the token that follows to refuse.
void tokenizer::skip_blanks_and_comments() {
    char const* const start = position_;
    while (position_ != end_) {
        char const* p = position_;
        char const c = *p;
        if (is(c, space_class)) {
            while (++p != end_ && is(*p, space_class)) {
            }
            position_ = p;
        } else if (c == '/' && end_ - p >= 2 && p[1] == '/') {
            position_ = line_end(p + 2);
        } else if (c == '/' && end_ - p >= 2 && p[1] == '*') {
            char const* close = p + 2;
            for (;;) {
                close = static_cast<char const*>(std::memchr(close, '*', static_cast<std::size_t>(end_ - close)));
                if (close == nullptr || end_ - close < 2) return;
                if (close[1] == '/') break;
                ++close;
            }
            position_ = close + 2;
        } else if (c == '#' && (p == start || is_line_separator(p[-1]))) {
            position_ = line_end(p + 1);
        } else if (c == '\\' && end_ - p >= 2 && p[1] == '\n') {
            position_ = p + 2;
        } else {
            return;
        }
    }
}

token tokenizer::next_raw_token() {
    if (!lookahead_.empty()) {
        token t = std::move(lookahead_.front());
        lookahead_.pop_front();
        return t;
    }
    skip_blanks_and_comments();
    // Nothing moves at the end of the text, so each further call gives eof again.
    if (position_ == end_) return token{eof, std::string()};

    char const* const start = position_;
    char const c = *start;

    if (is(c, name_start_class)) {
        char const* p = start + 1;
        while (p != end_ && is(*p, name_class)) ++p;
        position_ = p;
        token t{identifier, std::string(start, p)};
        std::size_t const length = t.text.size();
        // The shortest keyword has 4 letters and the longest 8, and the limit also keeps the copy
        // inside lowered. Keywords match in any case, while the token text keeps its spelling. A
        // quoted "node" does not come this way and stays an identifier.
        if (length >= 4 && length <= 8) {
            char lowered[8];
            for (std::size_t i = 0; i < length; ++i) lowered[i] = ctype_.tolower(t.text[i]);
            static char const* const keywords[] = {"strict", "graph", "digraph", "node", "edge", "subgraph"};
            // k doubles as the token kind, so the keyword list must keep the order of the first
            // token_kind values.
            for (int k = 0; k < 6; ++k)
                if (std::strlen(keywords[k]) == length && std::memcmp(lowered, keywords[k], length) == 0)
                    t.kind = static_cast<token_kind>(k);
        }
        return t;
    }

    token_kind kind = eof;
    switch (c) {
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
        case '-':
            // A minus is an operator only before > or another minus. For -5 the kind stays eof,
            // which here means no match, and the number branch takes it; --5 is dash_dash and then
            // 5.
            if (end_ - start >= 2 && start[1] == '>') kind = dash_greater;
            else if (end_ - start >= 2 && start[1] == '-') kind = dash_dash;
            break;
        default: break;
    }
    if (kind != eof) {
        position_ = start + (kind == dash_greater || kind == dash_dash ? 2 : 1);
        return token{kind, std::string(start, position_)};
    }

    // A number: an optional minus, then .digits, or digits with an optional
    // point and more digits.
    {
        char const* p = start;
        if (*p == '-') ++p;
        char const* const body = p;
        if (p != end_ && *p == '.' && end_ - p >= 2 && is(p[1], digit_class)) {
            ++p;
            while (p != end_ && is(*p, digit_class)) ++p;
        } else if (p != end_ && is(*p, digit_class)) {
            while (p != end_ && is(*p, digit_class)) ++p;
            if (p != end_ && *p == '.') {
                ++p;
                while (p != end_ && is(*p, digit_class)) ++p;
            }
        }
        // p has moved past body only if digits were found, so a lone minus or point falls through
        // to the error below. -.5 and 3. are accepted, and 1.2.3 becomes 1.2 and then .3.
        if (p != body) {
            position_ = p;
            return token{identifier, std::string(start, p)};
        }
    }

    if (c == '"') {
        // The closing quote is the first one not escaped by a backslash; a
        // backslash escapes any character, line breaks included.
        char const* p = start + 1;
        for (;;) {
            // position_ is still on the opening quote, so the message names that character and not
            // the end of the text.
            if (p == end_) lexer_error("Invalid character");
            if (*p == '"') break;
            if (*p == '\\') {
                if (end_ - p < 2) lexer_error("Invalid character");
                // Stepping over both characters keeps an escaped quote from ending the string, and
                // an escaped backslash from escaping the quote after it.
                p += 2;
            } else {
                ++p;
            }
        }
        position_ = p + 1;
        // \" becomes ", a backslash before a line feed joins the lines; every
        // other backslash stays.
        std::string text;
        text.reserve(static_cast<std::size_t>(p - start - 1));
        for (char const* q = start + 1; q != p;) {
            if (*q == '\\' && p - q >= 2 && (q[1] == '"' || q[1] == '\n')) {
                if (q[1] == '"') text += '"';
                q += 2;
            } else {
                text += *q++;
            }
        }
        return token{quoted_string, std::move(text)};
    }

    if (c != '<') lexer_error("Invalid character");

    // An HTML string: '<' and '>' nest; the text between the outermost pair
    // is the identifier.
    std::size_t depth = 1;
    char const* p = start + 1;
    // For <a<b>c> the depth goes 1, 2, 1, 0 and the token text is a<b>c.
    for (;; ++p) {
        if (p == end_) {
            // Moving to the end first makes the message say that the input ended.
            position_ = end_;
            lexer_error("Unclosed HTML string");
        }
        if (*p == '<') {
            ++depth;
        } else if (*p == '>' && --depth == 0) {
            break;
        }
    }
    position_ = p + 1;
    return token{identifier, std::string(start + 1, p)};
}

token tokenizer::next_token() {
    token t = next_raw_token();
    if (t.kind != quoted_string) return t;
    std::string text = std::move(t.text);
    for (;;) {
        // The token after a string has to be read to see whether it is a plus; if not, it waits in
        // lookahead_ for the next call. An invalid character after a string is therefore reported
        // while the string itself is being fetched.
        if (lookahead_.empty()) lookahead_.push_back(next_raw_token());
        if (lookahead_.front().kind != plus) return token{identifier, std::move(text)};
        lookahead_.pop_front();
        token const after = next_raw_token();
        // Only quoted strings can be joined: "ab" + "cd" gives abcd, but a bare name or an HTML
        // string after the plus is refused.
        if (after.kind != quoted_string)
            lexer_error("Must have quoted string after string concatenation");
        text += after.text;
    }
}

// Reports the character at position_, so where a caller leaves position_ decides what the message
// names.
void tokenizer::lexer_error(std::string const& message) const {
    char const c = position_ != end_ ? *position_ : '\0';
    if (c != '\0')
        throw_wrapped(bad_graphviz_syntax(message + " (char is '" + c + "')"));
    throw_wrapped(bad_graphviz_syntax(message + " (at end of input)"));
}

}  // namespace quelm::read_graphviz_detail
