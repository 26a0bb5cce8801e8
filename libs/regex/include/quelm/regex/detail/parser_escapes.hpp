/*
 * Turns one escape or one bracket expression at m_position into states of the machine being built,
 * leaving m_position past the text it consumed. The two escape parsers start on the backslash and
 * dispatch on the type of the next character; what is no operator, assertion or class ends up in
 * unescape_character and becomes a literal. parse_set works through parse_inner_set,
 * parse_set_literal and parse_set_element, which fill a single set that is appended once the
 * closing bracket is met. Errors go through fail and show in m_data->status, which has to be
 * tested after a helper that returns a character, since 0 is also a valid result.
 */
#pragma once

// The backslash escapes of the Perl-style and POSIX basic syntaxes, escapes
// that stand for one character, back-references, quoted sequences and
// bracket expressions. Included by parser.hpp only.

#include <string>

#include <quelm/regex/detail/parser.hpp>

namespace quelm::re_detail {

// Here the escaped form is the operator, so flags decide whether a given character acts as one or
// is handed to parse_literal, with m_position already past the backslash. A close mark returns
// false without recording an error and with m_position still on it, which leaves ending the group
// to the caller.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_basic_escape() {
    namespace rc = regex_constants;
    if (++m_position == m_end) {
        fail(rc::error_paren, offset(m_end));
        return false;
    }
    // Steps over the escape letter before appending, and returns true so that a case can return
    // the call directly.
    auto append_simple = [this](state_kind kind) {
        ++m_position;
        append_state(kind, sizeof(re_state));
        return true;
    };
    bool const extended = (flags() & rc::basic_extensions) != 0;
    switch (type_at(m_position)) {
        case syntax_open_mark: return parse_open_paren();
        case syntax_close_mark: return false;
        case syntax_plus:
            // The two repeats share one flag. m_position has to be past the operator before
            // parse_repeat is called: the first form passes at least 1 with no upper bound, the
            // second passes 0 to 1.
            if (!(flags() & rc::escaped_plus_question)) return parse_literal();
            ++m_position;
            return parse_repeat(1, repeat_unbounded);
        case syntax_question:
            if (!(flags() & rc::escaped_plus_question)) return parse_literal();
            ++m_position;
            return parse_repeat(0, 1);
        case syntax_or:
            if (flags() & rc::escaped_alternation) return parse_alt();
            return parse_literal();
        case syntax_open_brace:
            if (flags() & rc::no_repeat_ranges) return parse_literal();
            ++m_position;
            return parse_repeat_range(true);
        case syntax_close_brace:
            if (flags() & rc::no_repeat_ranges) return parse_literal();
            fail(rc::error_brace, here(),
                 "Found a closing repetition operator } with no corresponding {.");
            return false;
        case syntax_digit: return parse_backref();
        case escape_word_boundary:
            return extended ? append_simple(state_kind::word_boundary) : parse_literal();
        case escape_not_word_boundary:
            return extended ? append_simple(state_kind::not_word_boundary) : parse_literal();
        case escape_word_start:
            return extended ? append_simple(state_kind::word_start) : parse_literal();
        case escape_word_end:
            return extended ? append_simple(state_kind::word_end) : parse_literal();
        case escape_buffer_start:
            return extended ? append_simple(state_kind::buffer_start) : parse_literal();
        case escape_buffer_end:
            return extended ? append_simple(state_kind::buffer_end) : parse_literal();
        default:
            if (extended) {
                charT const c = *m_position;
                if (c == 'w' || c == 'W') {
                    // Kept before the step forward, so that an error from append_class_set still
                    // points at the letter.
                    std::ptrdiff_t const at = here();
                    ++m_position;
                    return append_class_set(this->m_word_mask, c == 'W', at);
                }
                if (c == 's' || c == 'S') return parse_syntax_class_set(c == 'S');
                if (c == 'c' || c == 'C') {
                    fail(rc::error_escape, here(),
                         "The \\c and \\C escape sequences are not supported by POSIX basic "
                         "regular expressions: try the Perl syntax instead.");
                    return false;
                }
            }
            return parse_literal();
    }
}

// Appends a set holding one class, or its complement. It does not move m_position, and takes the
// error position as an argument because some callers have already stepped past the escape when
// they get here.
template <class charT, class traits>
bool regex_parser<charT, traits>::append_class_set(class_mask mask, bool negated,
                                                   std::ptrdiff_t error_position) {
    set_type set;
    set.add_class(mask);
    if (negated) set.negate();
    if (!append_set(set)) {
        fail(regex_constants::error_ctype, error_position);
        return false;
    }
    return true;
}

// Reads the two-character form \sX or \SX, entered with m_position on the s, where X selects a
// group of characters. Negation is set on the whole set rather than on single members, so \S(
// matches whatever is not one of ( [ {.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_syntax_class_set(bool negated) {
    namespace rc = regex_constants;
    // The backslash, used as the error position when the pattern ends right after the s and there
    // is no X to point at.
    charT const* const escape = m_position - 1;
    if (++m_position == m_end) {
        fail(rc::error_escape, offset(escape));
        return false;
    }
    set_type set;
    if (negated) set.negate();
    // Widens each narrow character to charT and adds it as an element of its own; the loop stops
    // at the terminating zero of the literal.
    auto add_chars = [&set](char const* chars) {
        for (; *chars; ++chars) set.add_single(digraph<charT>(static_cast<charT>(*chars)));
    };
    switch (*m_position) {
        case ' ':
        case 's': set.add_class(m_space_mask); break;
        case 'w': set.add_class(this->m_word_mask); break;
        case '_': add_chars("$&*+-_<>"); break;
        case '.': {
            // lookup_classname takes charT, so the name is widened from char first. The count of 5
            // leaves out the terminating zero.
            char const punct[] = "punct";
            std::basic_string<charT> const name(punct, punct + 5);
            set.add_class(m_traits.lookup_classname(name.data(), name.data() + name.size()));
            break;
        }
        case '(': add_chars("([{"); break;
        case ')': add_chars(")]}"); break;
        case '"': add_chars("\"'`"); break;
        case '\'': add_chars("',#"); break;
        case '<': add_chars(";"); break;
        case '>': add_chars("\n\f"); break;
        default: fail(rc::error_ctype, here()); return false;
    }
    if (!append_set(set)) {
        fail(rc::error_ctype, here());
        return false;
    }
    // Moved only after success, so the two error_ctype reports above point at the character that
    // selected the class.
    ++m_position;
    return true;
}

// Letters are tried as assertions, classes and references first, and the rest become literals. The
// last step returns true even when unescape_character has failed, so true alone does not mean
// success: m_data->status does.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_extended_escape() {
    namespace rc = regex_constants;
    if (++m_position == m_end) {
        fail(rc::error_escape, here(), "Incomplete escape sequence found.");
        return false;
    }
    auto append_simple = [this](state_kind kind) {
        ++m_position;
        append_state(kind, sizeof(re_state));
        return true;
    };
    bool const extensions = perl_extensions_on();
    switch (type_at(m_position)) {
        case syntax_digit: return parse_backref();
        case escape_word_boundary: return append_simple(state_kind::word_boundary);
        case escape_not_word_boundary: return append_simple(state_kind::not_word_boundary);
        case escape_word_start: return append_simple(state_kind::word_start);
        case escape_word_end: return append_simple(state_kind::word_end);
        case escape_buffer_start: return append_simple(state_kind::buffer_start);
        case escape_buffer_end: return append_simple(state_kind::buffer_end);
        case escape_soft_buffer_end: return append_simple(state_kind::soft_buffer_end);
        case escape_continue: return append_simple(state_kind::continue_point);
        case escape_combining: return append_simple(state_kind::combining);
        // The mode is set on this state directly and does not depend on the flags in force.
        case escape_any_single: {
            ++m_position;
            static_cast<re_dot*>(append_state(state_kind::any_char, sizeof(re_dot)))->mode =
                dot_mode_always;
            return true;
        }
        case escape_quote_start: return parse_QE();
        case escape_class: return parse_class_escape(false);
        case escape_not_class: return parse_class_escape(true);
        // With the Perl extensions this is looked up as a class name first. Without them it drops
        // to unescape_character, which gives the single character 11.
        case escape_vertical_tab:
            if (extensions) return parse_class_escape(false);
            break;
        case escape_property: return parse_property_escape(false);
        case escape_not_property: return parse_property_escape(true);
        // The letter has a second reading: without the extensions it is tried as a class name and
        // then as a plain character. The two cases below that test extensions do the same.
        case escape_extended_backref:
            if (extensions) return parse_extended_backref();
            return parse_class_escape(false);
        case escape_reset_start:
            if (extensions) {
                if (m_assertion_depth > 0) {
                    // The match would start after the point the assertion
                    // goes back to, possibly after its own end.
                    fail(regex_constants::error_bad_pattern, here() - 1,
                         "\\K is not allowed inside a look-ahead or look-behind assertion.");
                    return false;
                }
                ++m_position;
                // A start mark with a reserved index in place of a group number. m_mark_count is
                // left alone, so the numbering of the real groups does not shift.
                auto* mark = static_cast<re_brace*>(append_state(state_kind::start_mark, sizeof(re_brace)));
                mark->index = mark_reset_start;
                mark->icase = m_icase;
                return true;
            }
            return parse_class_escape(false);
        case escape_line_ending:
            if (extensions) return parse_line_ending();
            return parse_class_escape(false);
        default: break;
    }
    // Reached by letters with no case above, and by the vertical tab without extensions. The
    // status test keeps the 0 returned on failure from being added as a literal.
    charT const c = unescape_character();
    if (m_data->status == 0) append_literal(c);
    return true;
}

// \R reads as (?-x:(?>\r\n?|[\n\v\f\x85])) in its place.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_line_ending() {
    // The x modifier is switched off because the sequence holds raw carriage return and line feed
    // characters, which free-spacing mode would skip as blanks. 0x85 needs the cast, since it does
    // not fit a signed char and a braced list rejects narrowing.
    static charT const sequence[] = {'(', '?', '-', 'x', ':', '(', '?', '>', 0x0D, 0x0A,
                                     '?', '|', '[', 0x0A, 0x0B, 0x0C, static_cast<charT>(0x85),
                                     ']', ')', ')'};
    // The parser is pointed at the array and run as if it were the pattern, so base, end and
    // position are swapped together and have to be put back together. m_position is on the R at
    // this point, hence the 1 added for the place to resume.
    charT const* const saved_base = m_base;
    charT const* const saved_end = m_end;
    charT const* const after = m_position + 1;
    m_base = sequence;
    m_position = sequence;
    // The array has 20 elements and no terminator, so this count must change with it.
    m_end = sequence + 20;
    bool result = true;
    while (result && m_position != m_end) result = parse_extended();
    // The result of parse_extended is not enough here, as some escape paths return true after a
    // failure.
    bool const failed = m_data->status != 0;
    // m_end has to be restored before m_position is set, because on failure the position becomes
    // the end of the real pattern, which stops further parsing there. Otherwise parsing resumes
    // after the R.
    m_base = saved_base;
    m_end = saved_end;
    m_position = failed ? m_end : after;
    return result;
}

// Whether a letter is a class is up to the traits: it is looked up as a one-letter class name. If
// the traits do not know it, the letter goes through unescape_character and becomes a literal, and
// negated then has no effect.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_class_escape(bool negated) {
    class_mask const mask = m_traits.lookup_classname(m_position, m_position + 1);
    if (mask != 0) {
        std::ptrdiff_t const at = here();
        if (!append_class_set(mask, negated, at)) return false;
        ++m_position;
        return true;
    }
    charT const c = unescape_character();
    if (m_data->status == 0) append_literal(c);
    return true;
}

// Accepts a name in braces, as in \p{alpha}, or a single character, as in \pL. Unlike
// parse_class_escape, an unknown name is an error and never falls back to a literal.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_property_escape(bool negated) {
    namespace rc = regex_constants;
    if (++m_position == m_end) {
        fail(rc::error_escape, here(), "Incomplete property escape found.");
        return false;
    }
    charT const* name_first;
    charT const* name_last;
    if (*m_position == '{') {
        name_first = ++m_position;
        while (m_position != m_end && *m_position != '}') ++m_position;
        if (m_position == m_end) {
            fail(rc::error_escape, here(), "Closing } missing from property escape sequence.");
            return false;
        }
        // The name ends before the brace while m_position moves past it, so for {alpha} the range
        // holds exactly the five letters.
        name_last = m_position++;
    } else {
        name_first = m_position;
        name_last = ++m_position;
    }
    class_mask const mask = m_traits.lookup_classname(name_first, name_last);
    if (mask == 0) {
        fail(rc::error_ctype, here(),
             "Escape sequence was neither a valid property nor a valid character class name.");
        return false;
    }
    return append_class_set(mask, negated, here());
}

// Entered with m_position just after the backslash, and leaves it after the whole escape on
// success. It returns 0 on failure, but \0 and \x00 give 0 as well, so callers must test
// m_data->status before using the result.
template <class charT, class traits>
charT regex_parser<charT, traits>::unescape_character() {
    namespace rc = regex_constants;
    charT const* const escape = m_position - 1;  // the backslash
    if (m_position == m_end) {
        fail(rc::error_escape, here(), "Escape sequence terminated prematurely.");
        return 0;
    }
    // A character with no case below stands for itself, so an escaped dot gives a plain dot.
    charT result = *m_position;
    switch (type_at(m_position)) {
        case escape_bell: result = 7; break;
        case escape_escape: result = 27; break;
        case escape_form_feed: result = 12; break;
        case escape_newline: result = 10; break;
        case escape_carriage_return: result = 13; break;
        case escape_tab: result = 9; break;
        case escape_vertical_tab: result = 11; break;
        // Backspace, which is how this letter reads inside a bracket expression. Outside one,
        // parse_extended_escape takes it as a word boundary before getting here.
        case escape_word_boundary: result = 8; break;
        case escape_control:
            if (++m_position == m_end) {
                fail(rc::error_escape, offset(escape), "ASCII escape sequence terminated prematurely.");
                return 0;
            }
            // Keeps the low five bits of an ASCII letter, so case does not matter: A is 65 and a
            // is 97, and both give 1.
            result = static_cast<charT>(static_cast<int>(*m_position) % 32);
            break;
        case escape_hex: {
            if (++m_position == m_end) {
                fail(rc::error_escape, offset(escape),
                     "Hexadecimal escape sequence terminated prematurely.");
                return 0;
            }
            if (*m_position == '{') {
                if (++m_position == m_end) {
                    fail(rc::error_escape, offset(escape), "Missing } in hexadecimal escape sequence.");
                    return 0;
                }
                // The braced form takes any number of digits but only values up to 127: \x{7F}
                // passes and \x{80} is refused. The end test must come before the dereference,
                // because the digits may run up to the end of the pattern.
                std::int64_t const v = read_integer(m_position, m_end, 16);
                if (v < 0 || v > 127 || m_position == m_end || *m_position != '}') {
                    fail(rc::error_badbrace, offset(escape), "Hexadecimal escape sequence was invalid.");
                    return 0;
                }
                ++m_position;
                return static_cast<charT>(v);
            }
            // At most two digits are read, and fewer if the pattern ends first. \x414 therefore
            // gives 0x41, and the last 4 is left to be parsed as the next character.
            charT const* const digits_end = m_position + std::min<std::ptrdiff_t>(2, m_end - m_position);
            std::int64_t const v = read_integer(m_position, digits_end, 16);
            if (v < 0 || v > 255) {
                fail(rc::error_escape, offset(escape), "Escape sequence did not encode a valid character.");
                return 0;
            }
            return static_cast<charT>(v);
        }
        // Only a leading 0 makes an octal escape.
        case syntax_digit: {
            if (*m_position != '0') {
                fail(rc::error_escape, offset(escape), "Invalid octal escape sequence.");
                return 0;
            }
            // The limit of four includes the leading 0, leaving up to three more digits: \0101
            // gives 65, while \0777 is 511 and is refused.
            charT const* const digits_end = m_position + std::min<std::ptrdiff_t>(4, m_end - m_position);
            std::int64_t const v = read_integer(m_position, digits_end, 8);
            if (v < 0 || v > 127) {
                fail(rc::error_escape, offset(escape), "Octal escape sequence is invalid.");
                return 0;
            }
            return static_cast<charT>(v);
        }
        case escape_named_char: {
            ++m_position;
            if (m_position == m_end || *m_position != '{') {
                fail(rc::error_escape, offset(escape));
                return 0;
            }
            charT const* const name = ++m_position;
            while (m_position != m_end && *m_position != '}') ++m_position;
            if (m_position == m_end) {
                fail(rc::error_escape, offset(escape));
                return 0;
            }
            // The collating name may stand for several characters, but the result here is one
            // charT. An unknown name gives error_collate, and a name for a longer sequence gives
            // error_escape.
            std::basic_string<charT> const s = m_traits.lookup_collatename(name, m_position);
            ++m_position;
            if (s.empty()) {
                fail(rc::error_collate, offset(escape));
                return 0;
            }
            if (s.size() != 1) {
                fail(rc::error_escape, offset(escape));
                return 0;
            }
            return s[0];
        }
        default: break;
    }
    ++m_position;
    return result;
}

// Takes exactly one digit, so \12 is group 1 followed by a literal 2. Larger numbers need the form
// read by parse_extended_backref.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_backref() {
    namespace rc = regex_constants;
    charT const* const escape = m_position - 1;
    // Read through a copy, so that m_position is still on the digit if the escape turns out to be
    // an octal one for unescape_character.
    charT const* p = m_position;
    std::int64_t const index = read_integer(p, p + 1, 10);
    if (index == 0 || (perl_syntax() && (flags() & rc::digits_not_backrefs))) {
        charT const c = unescape_character();
        if (m_data->status == 0) append_literal(c);
        return true;
    }
    if (index < 0) {
        fail(rc::error_backref, offset(escape));
        return false;
    }
    m_position = p;
    auto* ref = static_cast<re_brace*>(append_state(state_kind::backref, sizeof(re_brace)));
    ref->index = static_cast<int>(index);
    ref->icase = m_icase;
    // The group does not have to exist yet: its number is not compared with m_mark_count here, and
    // the highest one referred to is recorded instead.
    m_max_backref = std::max(m_max_backref, index);
    return true;
}

// Handles a number, a relative number and a name, bare or between delimiters. The index field
// holds all of them: values up to 0x3FFFFFFF are group numbers, and those from 0x40000000 up are
// name hashes.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_extended_backref() {
    namespace rc = regex_constants;
    char const* const incomplete = "Incomplete \\g escape found.";
    if (++m_position == m_end) {
        fail(rc::error_escape, here(), incomplete);
        return false;
    }
    // Zero means there is no delimiter, and then a name cannot be given, since nothing would mark
    // its end. The third form closes with the same character that opened it.
    charT close = 0;
    if (*m_position == '{') close = '}';
    else if (*m_position == '<') close = '>';
    else if (type_at(m_position) == escape_buffer_end) close = *m_position;
    if (close && ++m_position == m_end) {
        fail(rc::error_escape, here(), incomplete);
        return false;
    }
    bool relative = false;
    if (*m_position == '-') {
        relative = true;
        if (++m_position == m_end) {
            fail(rc::error_escape, here(), incomplete);
            return false;
        }
    }
    charT const* const number = m_position;
    std::int64_t value = read_integer(m_position, m_end, 10);
    // No number could be read, so the text up to the delimiter is taken as a name. m_position goes
    // back to the start of that text before the scan.
    if (value < 0 && close) {
        m_position = number;
        while (m_position != m_end && *m_position != close) ++m_position;
        value = capture_name_hash(number, m_position);
    }
    // Counts back from the latest group: with m_mark_count at 3, -1 gives 3 and -3 gives 1. With
    // -4 the result is 0, which the range test below rejects.
    if (relative) value = m_mark_count + 1 - value;
    // A number is accepted even if its group comes later in the pattern. A name hash must already
    // be found in m_data->names, so a name has to be defined before it is referred to.
    if (value >= 1 && value <= 0x3FFFFFFF) {
        m_max_backref = std::max(m_max_backref, value);
    } else if (value >= 0x40000000 && value <= INT32_MAX &&
               m_data->names.first_positive_index(static_cast<int>(value)) > 0) {
    } else {
        fail(rc::error_backref, here());
        return false;
    }
    auto* ref = static_cast<re_brace*>(append_state(state_kind::backref, sizeof(re_brace)));
    ref->index = static_cast<int>(value);
    ref->icase = m_icase;
    // A number stops at the first character that is no digit, so this is where {1x} is rejected.
    if (close) {
        if (m_position == m_end || *m_position != close) {
            fail(rc::error_escape, here(), incomplete);
            return false;
        }
        ++m_position;
    }
    return true;
}

// Finds the end of the quoted text first and only then appends it, character by character. Without
// a closing \E the quote runs to the end of the pattern, but a lone backslash as the last
// character is an error.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_QE() {
    ++m_position;  // past Q
    charT const* const start = m_position;
    charT const* stop;
    for (;;) {
        while (m_position != m_end && type_at(m_position) != syntax_escape) ++m_position;
        if (m_position == m_end) {
            stop = m_end;
            break;
        }
        if (++m_position == m_end) {
            fail(regex_constants::error_escape, here(), "Unterminated \\Q...\\E sequence.");
            return false;
        }
        // If another character follows the backslash, both stay in the text and the scan goes on
        // from that character. It may itself be a backslash: in \Qa\\Eb the second one pairs with
        // the E, so the quoted text is a and one backslash.
        if (type_at(m_position) == escape_quote_end) {
            ++m_position;
            // Leaves the two characters of \E out of the text.
            stop = m_position - 2;
            break;
        }
    }
    for (charT const* p = start; p != stop; ++p) append_literal(*p);
    return true;
}

// Entered on the opening bracket. True means the expression has been dealt with, possibly by
// parse_inner_set alone; running out of pattern returns false.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_set() {
    namespace rc = regex_constants;
    if (++m_position == m_end) {
        fail(rc::error_brack, here(),
             "Character set declaration starting with [ terminated prematurely - either no ] "
             "was found or the set had no content.");
        return false;
    }
    set_type set;
    // Marks where the first member would stand, which is how the loop tells a leading ^ or ] from
    // a later one.
    charT const* item_start = m_position;
    while (m_position != m_end) {
        switch (type_at(m_position)) {
            case syntax_caret:
                if (m_position == item_start) {
                    set.negate();
                    // Moved along with the position, so that a ] right after [^ still counts as
                    // leading.
                    item_start = ++m_position;
                    continue;
                }
                parse_set_literal(set);
                break;
            case syntax_close_set:
                // A leading ] is a member and does not close the set: []a] holds ] and a.
                if (m_position == item_start) {
                    parse_set_literal(set);
                    break;
                }
                ++m_position;
                if (!append_set(set)) {
                    fail(rc::error_ctype, here());
                    return false;
                }
                return true;
            case syntax_open_set:
                // A false result means nothing is left to do for this set, because of an error or
                // because a word assertion took its place. Either way the set is dropped without
                // being appended.
                if (!parse_inner_set(set)) return true;
                break;
            case syntax_escape:
                if (m_position + 1 != m_end) {
                    syntax_type const t = type_at(m_position + 1);
                    if (t == escape_class || t == escape_not_class) {
                        // Only a letter that the traits know as a class is handled here. Anything
                        // else is left to parse_set_literal, which can also use it as the start of
                        // a range.
                        class_mask const m = m_traits.lookup_classname(m_position + 1, m_position + 2);
                        if (m) {
                            if (t == escape_class) set.add_class(m);
                            else set.add_negated_class(m);
                            m_position += 2;
                            continue;
                        }
                    }
                }
                parse_set_literal(set);
                break;
            default: parse_set_literal(set); break;
        }
    }
    return false;
}

// Entered on a [ inside a set. It returns true when something was added and the set goes on, and
// false when the set is finished, either by an error or by the word assertions [[:<:]] and
// [[:>:]].
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_inner_set(set_type& set) {
    namespace rc = regex_constants;
    char const* const premature =
        "Character set declaration starting with [ terminated prematurely - either no ] was "
        "found or the set had no content.";
    charT const* const open = m_position;
    if (++m_position == m_end) {
        fail(rc::error_brack, here(), premature);
        return false;
    }
    switch (type_at(m_position)) {
        case syntax_colon: {
            // With this flag the basic syntax has no named classes, and the [ is read as an
            // ordinary member.
            if (basic_syntax() && (flags() & rc::no_class_brackets)) break;
            if (++m_position == m_end) {
                fail(rc::error_brack, here(), premature);
                return false;
            }
            bool negated = false;
            if (*m_position == '^') {
                negated = true;
                ++m_position;
            }
            charT const* const name = m_position;
            while (m_position != m_end && type_at(m_position) != syntax_colon) ++m_position;
            // The colon must be followed at once by ], and the end is tested first so that the
            // look at the next character stays inside the pattern.
            if (m_position == m_end || m_position + 1 == m_end ||
                type_at(m_position + 1) != syntax_close_set) {
                fail(rc::error_brack, here(), premature);
                return false;
            }
            charT const* const name_end = m_position;
            if (name == name_end) {
                fail(rc::error_ctype, offset(name));
                return false;
            }
            class_mask const mask = m_traits.lookup_classname(name, name_end);
            if (mask) {
                if (negated) set.add_negated_class(mask);
                else set.add_class(mask);
                m_position += 2;
                return true;
            }
            // Reached only when < or > is not a class name. It must be the sole content, as shown
            // by the empty set and the second ] straight after the first; the 3 then skips the
            // colon and both brackets, and a state is appended instead of a set.
            if (!negated && name_end - name == 1 && set.empty() && m_position + 2 != m_end &&
                type_at(m_position + 2) == syntax_close_set && (*name == '<' || *name == '>')) {
                m_position += 3;
                append_state(*name == '<' ? state_kind::word_start : state_kind::word_end,
                             sizeof(re_state));
                return false;
            }
            fail(rc::error_ctype, offset(name));
            return false;
        }
        case syntax_equal: {
            if (++m_position == m_end) {
                fail(rc::error_brack, here(), premature);
                return false;
            }
            charT const* const name = m_position;
            while (m_position != m_end && type_at(m_position) != syntax_equal) ++m_position;
            if (m_position == m_end || m_position + 1 == m_end ||
                type_at(m_position + 1) != syntax_close_set) {
                fail(rc::error_brack, here(), premature);
                return false;
            }
            std::basic_string<charT> const s = m_traits.lookup_collatename(name, m_position);
            // A digraph holds at most two characters, so a longer collating element cannot be
            // stored.
            if (s.empty() || s.size() > 2) {
                fail(rc::error_collate, offset(name));
                return false;
            }
            set.add_equivalent(digraph<charT>(s));
            m_position += 2;
            return true;
        }
        default: break;
    }
    // [. starts a collating element; anything else is the [ itself.
    m_position = open;
    parse_set_literal(set);
    return true;
}

// Adds one member, either a single element or a range. The low end is held back until the next
// character shows which it is, and both ends come from parse_set_element, so escapes and collating
// elements may be used in ranges.
template <class charT, class traits>
void regex_parser<charT, traits>::parse_set_literal(set_type& set) {
    namespace rc = regex_constants;
    char const* const premature =
        "Character set declaration starting with [ terminated prematurely - either no ] was "
        "found or the set had no content.";
    if (m_position == m_end) {
        fail(rc::error_brack, here(), premature);
        return;
    }
    digraph<charT> const low = parse_set_element(set);
    if (m_data->status != 0) return;
    // At the end the set is left unclosed: the caller reports it.
    if (m_position == m_end || type_at(m_position) != syntax_dash) {
        set.add_single(low);
        return;
    }
    if (++m_position == m_end) {
        fail(rc::error_brack, here(), premature);
        return;
    }
    if (type_at(m_position) == syntax_close_set) {
        // In [a-] the dash is no range operator. a is added alone, and the next pass of parse_set
        // finds the dash in front of the ], where parse_set_element accepts it.
        --m_position;  // the - before ] is read as a literal next
        set.add_single(low);
        return;
    }
    digraph<charT> const high = parse_set_element(set);
    if (m_data->status != 0) return;
    set.add_range(low, high);
    // A range cannot be the start of another: [a-c-e] gives error_range, while in [a-c-] the dash
    // is left to be read as a literal.
    if (m_position != m_end && type_at(m_position) == syntax_dash) {
        if (m_position + 1 == m_end) {
            fail(rc::error_brack, offset(m_end), premature);
            return;
        }
        if (type_at(m_position + 1) != syntax_close_set) fail(rc::error_range, here() + 1);
    }
}

// Reads one element, of one or two characters, and moves past it. The set is passed in only to see
// whether it is empty; adding the element is left to parse_set_literal. On failure the value
// returned means nothing, so the caller tests m_data->status first.
template <class charT, class traits>
digraph<charT> regex_parser<charT, traits>::parse_set_element(set_type& set) {
    namespace rc = regex_constants;
    switch (type_at(m_position)) {
        case syntax_escape:
            // With no_escape_in_sets the backslash is an ordinary member and is returned by the
            // last line.
            if (!(flags() & rc::no_escape_in_sets)) {
                ++m_position;
                return digraph<charT>(unescape_character());
            }
            break;
        case syntax_dash:
            // A dash is literal as the first member or right before the ]. Elsewhere it is an
            // error: in [ab--c] the second dash would be the high end of a range while a is
            // already in the set.
            if (!set.empty() &&
                (m_position + 1 == m_end || type_at(m_position + 1) != syntax_close_set)) {
                fail(rc::error_range, here() + 1);
                return digraph<charT>();
            }
            break;
        case syntax_open_set:
            if (m_position + 1 != m_end && type_at(m_position + 1) == syntax_dot) {
                m_position += 2;
                charT const* const name = m_position;
                // Only a dot directly followed by ] ends the name, so the name may itself contain
                // a dot or a bracket: [...] names the dot and [.].] names the bracket.
                while (m_position != m_end &&
                       !(type_at(m_position) == syntax_dot && m_position + 1 != m_end &&
                         type_at(m_position + 1) == syntax_close_set))
                    ++m_position;
                if (m_position == m_end) {
                    fail(rc::error_collate, here());
                    return digraph<charT>();
                }
                std::basic_string<charT> const s = m_traits.lookup_collatename(name, m_position);
                if (s.empty() || s.size() > 2) {
                    fail(rc::error_collate, offset(name));
                    return digraph<charT>();
                }
                m_position += 2;
                return digraph<charT>(s);
            }
            break;
        default: break;
    }
    return digraph<charT>(*m_position++);
}

}  // namespace quelm::re_detail
