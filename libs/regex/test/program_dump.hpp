/*
 * Walks the chain of compiled states twice, first to number them and then to write them, so that a
 * forward target already has its number when it is printed. Helpers spell byte sets and repeat
 * bounds in printable form, and a small wrapper compiles a pattern into the shared expression that
 * the dump takes. Shapes are compared as plain text, so a change of spelling here changes what
 * every expected shape must say.
 */
#pragma once

// Renders a compiled program as one line, so that a test can state the shape
// it expects: states in program order, each with its key fields, and targets
// as the number of the state they lead to.
//
//   mark(0) bufstart rep{0,inf}->6 ... end

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <quelm/regex/detail/compile.hpp>

namespace regex_test {

using namespace quelm::re_detail;
using expression_ptr = std::shared_ptr<basic_regex_implementation<char, quelm::regex_traits<char>> const>;

// Blank, backslash, ] and - are escaped along with the unprintable bytes, since they separate
// states or have a meaning inside the brackets. The value must be in 0 to 255: four characters and
// the terminator then fit the buffer.
inline std::string render_byte(int c) {
    if (c >= 0x21 && c < 0x7F && c != '\\' && c != ']' && c != '-') return std::string(1, char(c));
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
}

// Members as ranges: [a-z_] style.
inline std::string render_map(unsigned char const* map) {
    // The map must have 256 entries. Each run of members is found whole and then skipped, and a
    // map without members gives "[]".
    std::string out = "[";
    for (int c = 0; c < 256;) {
        if (!map[c]) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < 256 && map[end + 1]) ++end;
        out += render_byte(c);
        // A dash is used from three members on: a to c gives "a-c", two neighbours such as ( and )
        // are written side by side, and a single member stands alone.
        if (end > c + 1) out += "-" + render_byte(end);
        else if (end == c + 1) out += render_byte(end);
        c = end + 1;
    }
    return out + "]";
}

// The unbounded marker is a value of the count itself, so it has to be caught before it is printed
// as a number.
inline std::string bound(std::uint64_t v) {
    return v == repeat_unbounded ? "inf" : std::to_string(v);
}

inline std::string dump(expression_ptr const& e) {
    std::vector<re_state const*> states;
    std::map<re_state const*, int> number;
    // The walk follows next, not the jump targets, so each state is visited once even where the
    // program loops. A null next ends it.
    for (re_state const* s = e->first_state; s; s = s->next.p) {
        number[s] = static_cast<int>(states.size());
        states.push_back(s);
    }
    // Only for kinds that are laid out as a re_jump, because the cast is not checked. A target
    // that is not on the chain is shown as "?".
    auto target = [&](re_state const* s) {
        auto const* t = static_cast<re_jump const*>(s)->target.p;
        auto it = number.find(t);
        return it == number.end() ? std::string("?") : std::to_string(it->second);
    };
    std::string out;
    for (re_state const* s : states) {
        if (!out.empty()) out += ' ';
        // The cast is made for every state, but index is read only in the cases whose kinds carry
        // one.
        auto const* brace = static_cast<re_brace const*>(s);
        switch (s->kind) {
            case state_kind::start_mark: out += "mark(" + std::to_string(brace->index) + ")"; break;
            case state_kind::end_mark: out += "endmark(" + std::to_string(brace->index) + ")"; break;
            case state_kind::literal: {
                auto const* lit = static_cast<re_literal const*>(s);
                // The stored length is used, so a zero byte within the literal is kept. Quotes are
                // not escaped: a literal quote appears as three quotes in a row.
                out += "lit\"" + std::string(literal_chars<char>(lit), lit->length) + "\"";
                break;
            }
            case state_kind::start_line: out += "^"; break;
            case state_kind::end_line: out += "$"; break;
            case state_kind::any_char:
                out += "." + std::to_string(static_cast<re_dot const*>(s)->mode);
                break;
            case state_kind::match_end: out += "end"; break;
            case state_kind::word_boundary: out += "\\b"; break;
            case state_kind::not_word_boundary: out += "\\B"; break;
            case state_kind::word_start: out += "\\<"; break;
            case state_kind::word_end: out += "\\>"; break;
            case state_kind::buffer_start: out += "bufstart"; break;
            case state_kind::buffer_end: out += "bufend"; break;
            case state_kind::backref: out += "backref(" + std::to_string(brace->index) + ")"; break;
            case state_kind::long_set: {
                auto const* set = static_cast<re_set_long const*>(s);
                out += std::string("longset") + (set->negated ? "^" : "") + "{";
                char const* p = set_elements<char>(set);
                // The elements are zero-terminated strings laid one after another, and a range
                // takes two of them, its low and its high end. Two singles, a and ch, give
                // "longset{a,ch}".
                unsigned const count = set->singles + 2 * set->ranges + set->equivalents;
                for (unsigned i = 0; i < count; ++i) {
                    if (i) out += ",";
                    out += p;
                    p = next_set_element(p);
                }
                out += "}";
                break;
            }
            case state_kind::byte_set: out += render_map(static_cast<re_set const*>(s)->map); break;
            case state_kind::jump: out += "jump->" + target(s); break;
            case state_kind::alternative: out += "alt->" + target(s); break;
            case state_kind::repeat:
            case state_kind::any_char_repeat:
            case state_kind::char_repeat:
            case state_kind::byte_set_repeat:
            case state_kind::long_set_repeat: {
                auto const* rep = static_cast<re_repeat const*>(s);
                // The name is picked by the numeric kind less 18: 18 gives "rep", 22 "dotrep" and
                // 25 "longrep". The table therefore depends on the order of the enumerators, and
                // the empty slots keep the later names in place.
                static char const* const names[] = {"rep", "", "", "", "dotrep", "charrep",
                                                    "setrep", "longrep"};
                int const k = static_cast<int>(s->kind);
                // The target is the state reached when the loop is left. "a*b" gives
                // "charrep{0,inf,leading}->4": states 2 and 3 are the body and the jump back, and
                // 4 is the literal b.
                out += std::string(names[k == 18 ? 0 : k - 18]) + "{" + bound(rep->min) + "," +
                       bound(rep->max) + (rep->greedy ? "" : ",lazy") +
                       (rep->leading ? ",leading" : "") + "}->" + target(s);
                break;
            }
            case state_kind::combining: out += "\\X"; break;
            case state_kind::soft_buffer_end: out += "\\Z"; break;
            case state_kind::continue_point: out += "\\G"; break;
            case state_kind::backstep: out += "backstep(" + std::to_string(brace->index) + ")"; break;
            case state_kind::condition_ref: out += "cond(" + std::to_string(brace->index) + ")"; break;
            case state_kind::case_switch:
                out += std::string("case(") + (static_cast<re_case const*>(s)->icase ? "i" : "-") + ")";
                break;
            case state_kind::recurse: out += "recurse->" + target(s); break;
            case state_kind::verb_fail: out += "FAIL"; break;
            case state_kind::verb_accept: out += "ACCEPT"; break;
            case state_kind::verb_commit:
                out += "commit(" + std::to_string(static_cast<re_commit const*>(s)->action) + ")";
                break;
            case state_kind::verb_then: out += "THEN"; break;
        }
    }
    return out;
}

// A refused pattern throws regex_error unless flags hold no_throw; the caller then gets an
// expression with a non-zero status.
inline expression_ptr compile(std::string const& pattern, quelm::regex_syntax_flags flags = 0) {
    return compile_expression<char>(pattern.data(), pattern.data() + pattern.size(), flags);
}

}  // namespace regex_test
