/*
 * Compiles a pattern in one left-to-right pass by recursive descent. parse picks one routine for
 * the syntax, and parse_all calls it until the pattern ends or the routine returns false, which it
 * does at a closing ) as well as on an error. Groups call parse_all again for their body and then
 * check for the ) themselves. Repeats and alternatives are recognised after their operand has been
 * emitted, so their states are inserted in front of it; positions are therefore kept as byte
 * offsets and jump targets as relative distances. Each group saves the alternation point, flags
 * and mark counters in locals and puts them back on its normal exit.
 */
#pragma once

// The pattern parser: reads a pattern under a set of syntax flags and drives
// the state builder, which appends the program's states as each construct is
// recognised. Three syntaxes: Perl-style with the (?...) extensions (flags
// 0), POSIX basic, and literal. Every error goes through fail(), which keeps
// the first error code in the expression, composes a message showing where
// in the pattern the error lies, and throws regex_error unless the flags say
// no_throw (then parsing stops as if the construct had ended).
//
// The escapes and bracket expressions are in parser_escapes.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <quelm/regex/detail/state_builder.hpp>

namespace quelm::re_detail {

// The base class depends on the template parameters, so unqualified lookup does not find its
// members; the using declarations below bring in those used often, and the rest are reached
// through this->.
template <class charT, class traits>
class regex_parser : public state_builder<charT, traits> {
    using builder = state_builder<charT, traits>;
    using typename builder::implementation_type;
    using typename builder::set_type;
    using builder::flags;
    using builder::set_flags;
    using builder::state_at;
    using builder::offset_of;
    using builder::aligned_end;
    using builder::last_state;
    using builder::append_state;
    using builder::insert_state;
    using builder::append_literal;
    using builder::append_set;
    using builder::m_data;
    using builder::m_traits;
    using builder::m_icase;
    using builder::m_last;

public:
    explicit regex_parser(implementation_type* data) : builder(data) {}

    // Runs the whole compilation. The counters and m_alt_jumps start from their initialisers and
    // are not reset here, so one parser object serves one pattern.
    void parse(charT const* first, charT const* last, regex_syntax_flags flags);

    // Records the first error and throws unless no_throw. `position` and
    // `fragment_start` are offsets in the pattern.
    void fail(regex_error_code code, std::ptrdiff_t position, std::string message = std::string(),
              std::ptrdiff_t fragment_start = -1);

private:
    using parse_routine = bool (regex_parser::*)();

    // Syntax and flag tests.
    syntax_type type_at(charT const* p) const { return m_traits.syntax_type(*p); }
    // The Perl-style syntax is the one whose main option bits are all zero, so it is recognised by
    // their absence and not by a set bit.
    bool perl_syntax() const noexcept { return (flags() & regex_constants::main_option_type) == 0; }
    bool basic_syntax() const noexcept {
        return (flags() & regex_constants::main_option_type) == regex_constants::basic_syntax;
    }
    // Decides whether (?...) and (*...) are read as extensions and whether a repeat may take a
    // lazy ? suffix. The Perl-style syntax has them unless they are turned off; the basic one has
    // to ask for them.
    bool extensions_on() const noexcept {
        return (perl_syntax() && !(flags() & regex_constants::no_extensions)) ||
               (basic_syntax() && (flags() & regex_constants::basic_extensions));
    }
    bool perl_extensions_on() const noexcept {
        return perl_syntax() && !(flags() & regex_constants::no_extensions);
    }
    // One masked comparison tests three things: the main option bits are zero, no_extensions is
    // clear and free_spacing is set. A free_spacing bit in another syntax therefore has no effect.
    bool free_spacing() const noexcept {
        return (flags() & (regex_constants::main_option_type | regex_constants::no_extensions |
                           regex_constants::free_spacing)) == regex_constants::free_spacing;
    }
    // Tolerating an empty branch, as in "a|" or "(|b)", is limited to the Perl-style syntax
    // without no_empty_alternatives; a set bit in either part of the mask makes it an error.
    bool empty_alternatives_are_errors() const noexcept {
        return (flags() & (regex_constants::main_option_type |
                           regex_constants::no_empty_alternatives)) != 0;
    }
    std::ptrdiff_t offset(charT const* p) const noexcept { return p - m_base; }
    std::ptrdiff_t here() const noexcept { return m_position - m_base; }
    void skip_space() {
        if (!free_spacing()) return;
        while (m_position != m_end && m_traits.isctype(*m_position, m_space_mask)) ++m_position;
    }
    // Blanks inside a repeat range are skipped whatever the flags, so a{ 2 , 3 } reads like a{2,3}
    // even without free spacing.
    void skip_space_always() {
        while (m_position != m_end && m_traits.isctype(*m_position, m_space_mask)) ++m_position;
    }
    // Moves p past the digits it reads. The callers take a negative result to mean that no usable
    // number was found.
    std::int64_t read_integer(charT const*& p, charT const* last, int radix) const {
        return traits::read_integer(p, last, radix);
    }
    // Line feed, form feed and carriage return end a # comment under free spacing.
    bool is_line_separator(charT c) const noexcept { return c == 0x0A || c == 0x0C || c == 0x0D; }

    // The grammar.
    bool parse_all();
    bool parse_extended();
    bool parse_basic();
    bool parse_literal();
    bool parse_match_any();
    bool parse_open_paren();
    bool parse_perl_extension();
    bool parse_perl_verb();
    bool parse_repeat(std::uint64_t low, std::uint64_t high);
    bool parse_repeat_range(bool basic);
    bool parse_alt();
    bool unwind_alts(std::ptrdiff_t group_start);
    bool parse_options(regex_syntax_flags& result, charT const* open);
    bool expect_close_and_more(charT const* open);
    // Emits the states for a recursion into `target`, which is a group number, the hash of a group
    // name, or 0 for the whole pattern.
    void append_recursion(std::ptrdiff_t target, re_brace* start);

    // Escapes and bracket expressions (parser_escapes.hpp).
    bool parse_extended_escape();
    bool parse_basic_escape();
    bool parse_backref();
    bool parse_extended_backref();
    bool parse_QE();
    bool parse_class_escape(bool negated);
    bool parse_property_escape(bool negated);
    bool parse_syntax_class_set(bool negated);
    bool parse_line_ending();
    bool append_class_set(class_mask mask, bool negated, std::ptrdiff_t error_position);
    charT unescape_character();
    bool parse_set();
    bool parse_inner_set(set_type& set);
    void parse_set_literal(set_type& set);
    digraph<charT> parse_set_element(set_type& set);

    // The three pointers refer to the caller's characters and do not own them, so the pattern has
    // to outlive the parse. m_base stays fixed to give offsets, and fail() moves m_position to
    // m_end, which ends the loops in parse_all.
    charT const* m_base = nullptr;
    charT const* m_position = nullptr;
    charT const* m_end = nullptr;
    // Chosen once in parse() and then used at each nesting level, so a group's body is read with
    // the same syntax as the pattern around it.
    parse_routine m_routine = nullptr;
    // Number of the latest capturing group; the next one takes this plus one. A branch reset group
    // can move it back.
    int m_mark_count = 0;
    // Value to which m_mark_count returns at each | of a (?|...) group, or -1 when the current
    // group does not reset it.
    int m_mark_reset = -1;
    // Highest mark count reached in the branches of the current extension group, so that numbering
    // after a branch reset goes on from the longest branch.
    int m_max_mark = 0;
    std::int64_t m_max_backref = 0;
    // Offset of the start mark of the group closed last. parse_repeat reads it when the last state
    // is an end mark, to place the repeat before the whole group.
    std::ptrdiff_t m_paren_start = 0;
    // Start of the current branch, where the next | inserts its alternative state. It moves
    // forward at each | and is saved and restored around each group.
    std::ptrdiff_t m_alt_insert_point = 0;
    // Offsets of the jumps that end finished branches and still lack a target. Inner groups add to
    // the back and remove their own entries in unwind_alts, so the vector works as a stack.
    std::vector<std::ptrdiff_t> m_alt_jumps;
    // Set when an option in the current group changed case sensitivity; the group then has to emit
    // a case switch at each new branch and at its end.
    bool m_has_case_change = false;
    int m_nesting = 0;
    int m_assertion_depth = 0;  // open look-aheads and look-behinds
    class_mask m_space_mask = 0;
};

// Prepares the character class masks and the syntax routine, parses, then checks what can be known
// only with the whole pattern read. finalize runs only if no error was recorded.
template <class charT, class traits>
void regex_parser<charT, traits>::parse(charT const* first, charT const* last,
                                        regex_syntax_flags initial_flags) {
    set_flags(initial_flags);
    // Widens the plain char class name to charT so that one lookup serves each character type. The
    // masks are needed before parsing, since skipping blanks and reading ranges already use them.
    auto lookup = [this](char const* name) {
        std::basic_string<charT> const n(name, name + std::char_traits<char>::length(name));
        return m_traits.lookup_classname(n.data(), n.data() + n.size());
    };
    this->m_word_mask = lookup("w");
    m_space_mask = lookup("s");
    this->m_lower_mask = lookup("lower");
    this->m_upper_mask = lookup("upper");
    this->m_alpha_mask = lookup("alpha");
    m_data->word_mask = this->m_word_mask;
    m_base = m_position = first;
    m_end = last;

    // An empty pattern is accepted only in the Perl-style syntax and without
    // no_empty_alternatives.
    if (first == last && (initial_flags & (regex_constants::main_option_type |
                                           regex_constants::no_empty_alternatives))) {
        fail(regex_constants::error_empty, 0);
        return;
    }
    switch (initial_flags & regex_constants::main_option_type) {
        case regex_constants::perl_syntax: {
            m_routine = &regex_parser::parse_extended;
            // The whole match is group 0 and gets a start mark of its own, so in this syntax
            // last_state() is not null even before the first construct.
            auto* start = static_cast<re_brace*>(append_state(state_kind::start_mark, sizeof(re_brace)));
            start->index = 0;
            start->icase = m_icase;
            break;
        }
        case regex_constants::basic_syntax: m_routine = &regex_parser::parse_basic; break;
        case regex_constants::literal: m_routine = &regex_parser::parse_literal; break;
        default:
            fail(regex_constants::error_unknown, 0,
                 "An invalid combination of regular expression syntax flags was used.");
            return;
    }
    m_data->program.align();
    // The first top-level | has to insert its alternative after the start mark of group 0, so the
    // insertion point is taken once that mark is in place.
    m_alt_insert_point = static_cast<std::ptrdiff_t>(m_data->program.size());
    bool const result = parse_all();
    // With -1 each pending jump counts as belonging to this level. The result can be ignored
    // because a failure is recorded in the status, which is tested below.
    unwind_alts(-1);
    // Options such as (?i) outside a group stay in force to the end of the pattern, so the initial
    // flags are put back here.
    set_flags(initial_flags);
    // At the outermost level false means a ) that no group claimed, or an error already reported
    // under no_throw. In the second case this call does not replace the first code.
    if (!result) {
        fail(regex_constants::error_paren, here(),
             "Found a closing ) with no corresponding opening parenthesis.");
        return;
    }
    if (m_data->status != 0) return;
    // One more than the highest group number, for the whole match: (a)(b) gives 3.
    m_data->capture_count = static_cast<std::size_t>(m_mark_count) + 1;
    // A backreference may come before its group in the pattern, so its number is compared with the
    // group count only at the end.
    if (m_max_backref > m_mark_count) {
        fail(regex_constants::error_backref, here(),
             "Found a backreference to a non-existant sub-expression.");
        return;
    }
    this->finalize(first, last);
}

// Shows up to ten characters on each side of the error. For a{5,2} with position 4 the fragment
// runs from 0 to 6 and reads a{5,>>>HERE>>>2}. As it covers the whole pattern, the shorter wording
// is used.
template <class charT, class traits>
void regex_parser<charT, traits>::fail(regex_error_code code, std::ptrdiff_t position,
                                       std::string message, std::ptrdiff_t fragment_start) {
    if (message.empty()) message = m_traits.error_string(code);
    if (m_data->status == 0) m_data->status = code;
    std::ptrdiff_t const length = m_end - m_base;
    // Clamped so that the fragment taken below stays within the pattern.
    position = std::clamp<std::ptrdiff_t>(position, 0, length);
    // Without a separate start, the fragment begins ten characters before the error, or at the
    // start of the pattern.
    if (fragment_start < 0 || fragment_start == position)
        fragment_start = std::max<std::ptrdiff_t>(0, position - 10);
    std::ptrdiff_t const fragment_end = std::min<std::ptrdiff_t>(position + 10, length);
    if (code != regex_constants::error_empty) {
        if (fragment_start != 0 || fragment_end != length)
            message += "  The error occurred while parsing the regular expression fragment: '";
        else
            message += "  The error occurred while parsing the regular expression: '";
        if (fragment_start != fragment_end) {
            message.append(m_base + fragment_start, m_base + position);
            message += ">>>HERE>>>";
            message.append(m_base + position, m_base + fragment_end);
        }
        message += "'.";
    }
    // Under no_throw the caller goes on, so moving to the end is what stops parsing; callers still
    // return false at once to avoid using half-built states.
    m_position = m_end;
    if (!(flags() & regex_constants::no_throw)) throw_regex_error(message, code, position);
}

// Returns false with m_position still on the ) that stopped it, so the group that called it can
// check and consume that character.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_all() {
    bool result = true;
    // Each nested group adds a level of C++ recursion, and this limit bounds it. The outermost
    // call counts as one, so 399 nested groups pass and the next one fails.
    if (++m_nesting > 400) {
        fail(regex_constants::error_complexity, here(), "Exceeded nested brace limit.");
        result = false;
    }
    while (result && m_position != m_end) result = (this->*m_routine)();
    --m_nesting;
    return result;
}

template <class charT, class traits>
bool regex_parser<charT, traits>::parse_extended() {
    switch (type_at(m_position)) {
        case syntax_open_mark: return parse_open_paren();
        // The ) is left unread: the enclosing group, or parse() if there is none, decides whether
        // it is expected.
        case syntax_close_mark: return false;
        case syntax_escape: return parse_extended_escape();
        case syntax_dot: return parse_match_any();
        // With no_multiline the anchor becomes a buffer anchor and ties to the whole text instead
        // of a line. The flag is read here, so a later (?m) or (?-m) affects only the anchors
        // after it.
        case syntax_caret:
            ++m_position;
            append_state(flags() & regex_constants::no_multiline ? state_kind::buffer_start
                                                                  : state_kind::start_line,
                         sizeof(re_state));
            return true;
        case syntax_dollar:
            ++m_position;
            append_state(flags() & regex_constants::no_multiline ? state_kind::buffer_end
                                                                  : state_kind::end_line,
                         sizeof(re_state));
            return true;
        case syntax_star:
            // Catches an operator in the first position with a clear message. Elsewhere, as in
            // (?:*a), parse_repeat finds a start mark as the last state and rejects it there.
            if (m_position == m_base) {
                fail(regex_constants::error_badrepeat, 0,
                     "The repeat operator \"*\" cannot start a regular expression.");
                return false;
            }
            ++m_position;
            return parse_repeat(0, repeat_unbounded);
        case syntax_question:
            if (m_position == m_base) {
                fail(regex_constants::error_badrepeat, 0,
                     "The repeat operator \"?\" cannot start a regular expression.");
                return false;
            }
            ++m_position;
            return parse_repeat(0, 1);
        case syntax_plus:
            if (m_position == m_base) {
                fail(regex_constants::error_badrepeat, 0,
                     "The repeat operator \"+\" cannot start a regular expression.");
                return false;
            }
            ++m_position;
            return parse_repeat(1, repeat_unbounded);
        case syntax_open_brace: ++m_position; return parse_repeat_range(false);
        // With extensions a lone } is an ordinary character, which also covers the } left over
        // when parse_repeat_range turns its { into a literal.
        case syntax_close_brace:
            if (flags() & regex_constants::no_extensions) {
                fail(regex_constants::error_brace, here(),
                     "Found a closing repetition operator } with no corresponding {.");
                return false;
            }
            return parse_literal();
        case syntax_or: return parse_alt();
        case syntax_open_set: return parse_set();
        case syntax_newline:
            if (flags() & regex_constants::newline_alternation) return parse_alt();
            return parse_literal();
        case syntax_hash:
            // A free-spacing comment emits no state, so a repeat operator after it applies to the
            // item before the comment. The line separator is consumed too.
            if ((flags() & (regex_constants::no_extensions | regex_constants::free_spacing)) ==
                regex_constants::free_spacing) {
                while (m_position != m_end && !is_line_separator(*m_position)) ++m_position;
                if (m_position != m_end) ++m_position;
                return true;
            }
            return parse_literal();
        default: return parse_literal();
    }
}

template <class charT, class traits>
bool regex_parser<charT, traits>::parse_basic() {
    switch (type_at(m_position)) {
        case syntax_escape: return parse_basic_escape();
        case syntax_dot: return parse_match_any();
        case syntax_caret:
            ++m_position;
            append_state(state_kind::start_line, sizeof(re_state));
            return true;
        case syntax_dollar:
            ++m_position;
            append_state(state_kind::end_line, sizeof(re_state));
            return true;
        case syntax_star:
        case syntax_plus:
        // An operator with nothing before it, or just after ^, is an ordinary character here: in
        // ^*a the star matches itself. + and ? act as operators only with basic_extensions.
        case syntax_question: {
            syntax_type const type = type_at(m_position);
            if (type != syntax_star && !(flags() & regex_constants::basic_extensions))
                return parse_literal();
            re_state* last = last_state();
            if (!last || last->kind == state_kind::start_line) return parse_literal();
            ++m_position;
            if (type == syntax_star) return parse_repeat(0, repeat_unbounded);
            if (type == syntax_plus) return parse_repeat(1, repeat_unbounded);
            return parse_repeat(0, 1);
        }
        case syntax_open_set: return parse_set();
        case syntax_newline:
            if (flags() & regex_constants::newline_alternation) return parse_alt();
            return parse_literal();
        default: return parse_literal();
    }
}

// Adds one character, or drops it if it is a blank under free spacing. The caller guarantees that
// m_position is not at the end.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_literal() {
    if (!free_spacing() || !m_traits.isctype(*m_position, m_space_mask)) append_literal(*m_position);
    ++m_position;
    return true;
}

// Records in the state whether the dot matches a newline: options from the pattern fix it, and
// without them the mode dot_mode_flags leaves the choice open.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_match_any() {
    ++m_position;
    auto* dot = static_cast<re_dot*>(append_state(state_kind::any_char, sizeof(re_dot)));
    // The dot flags share their bits with other options outside the Perl-style syntax.
    if (perl_syntax() && (flags() & regex_constants::dot_no_newline)) dot->mode = dot_mode_never;
    else if (perl_syntax() && (flags() & regex_constants::dot_newline)) dot->mode = dot_mode_always;
    else dot->mode = dot_mode_flags;
    return true;
}

// Emits start mark, body and end mark. The (?...) and (*...) forms are handed over first, before
// anything is counted or emitted for a plain group.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_open_paren() {
    charT const* const open = m_position;
    if (++m_position == m_end) {
        fail(regex_constants::error_paren, here());
        return false;
    }
    if (extensions_on()) {
        if (type_at(m_position) == syntax_question) return parse_perl_extension();
        if (type_at(m_position) == syntax_star) return parse_perl_verb();
    }
    // Index 0 marks a group that captures nothing, as all plain groups do under no_captures.
    int index = 0;
    if (!(flags() & regex_constants::no_captures)) {
        index = ++m_mark_count;
        if (flags() & regex_constants::keep_group_locations)
            m_data->group_locations.push_back({offset(open), 0});
    }
    auto* start = static_cast<re_brace*>(append_state(state_kind::start_mark, sizeof(re_brace)));
    start->index = index;
    start->icase = m_icase;
    // Kept as an offset because states inserted or appended while the body is parsed can move the
    // program; `start` is not used after this point.
    std::ptrdiff_t const group_start = offset_of(start);
    std::ptrdiff_t const saved_alt_point = m_alt_insert_point;
    m_data->program.align();
    m_alt_insert_point = static_cast<std::ptrdiff_t>(m_data->program.size());
    regex_syntax_flags const saved_flags = flags();
    bool const saved_case_change = m_has_case_change;
    m_has_case_change = false;
    int const saved_mark_reset = m_mark_reset;
    // A | in a nested plain group must not reset the numbering, even directly inside a (?|...)
    // group; the outer value returns at the end.
    m_mark_reset = -1;

    // The result is not needed: what matters is whether m_position stands on a closing mark, which
    // is tested after the alternatives are unwound.
    parse_all();
    if (!unwind_alts(group_start)) return false;
    // Comes after unwind_alts, so the jumps of all finished branches land on this state. Whichever
    // branch was taken, the case setting from before the group applies after it.
    if (m_has_case_change) {
        auto* c = static_cast<re_case*>(append_state(state_kind::case_switch, sizeof(re_case)));
        c->icase = (saved_flags & regex_constants::ignore_case) != 0;
    }
    set_flags(saved_flags);
    m_has_case_change = saved_case_change;
    m_mark_reset = saved_mark_reset;
    // Running out of pattern means that the group was not closed. The error is placed at the end,
    // where the ) was expected.
    if (m_position == m_end) {
        fail(regex_constants::error_paren, offset(m_end));
        return false;
    }
    if (type_at(m_position) != syntax_close_mark) return false;
    if (index > 0 && (flags() & regex_constants::keep_group_locations))
        m_data->group_locations[static_cast<std::size_t>(index) - 1].second = here();
    ++m_position;
    auto* end = static_cast<re_brace*>(append_state(state_kind::end_mark, sizeof(re_brace)));
    end->index = index;
    end->icase = m_icase;
    // From here on a repeat operator applies to this whole group.
    m_paren_start = group_start;
    m_alt_insert_point = saved_alt_point;
    return true;
}

// Turns the branch read so far into alternative, branch, jump. For ab|c the program holds the
// alternative, the literal ab, a jump past the end, then c; the alternative's target is c.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_alt() {
    re_state* last = last_state();
    if ((!last || last->kind == state_kind::start_mark) && empty_alternatives_are_errors()) {
        fail(regex_constants::error_empty, here(),
             "A regular expression cannot start with the alternation operator |.");
        return false;
    }
    // The highest count is kept before the reset, because the branch just finished may have more
    // groups than the later ones.
    m_max_mark = std::max(m_max_mark, m_mark_count);
    if (m_mark_reset >= 0) m_mark_count = m_mark_reset;
    ++m_position;
    std::ptrdiff_t jump_offset = offset_of(append_state(state_kind::jump, sizeof(re_jump)));
    auto* alt = static_cast<re_alt*>(insert_state(m_alt_insert_point, state_kind::alternative,
                                                  sizeof(re_alt)));
    // The alternative is inserted ahead of the jump and shifts it by its own size, so the offset
    // taken before has to follow.
    jump_offset += static_cast<std::ptrdiff_t>(sizeof(re_alt));
    alt->target.i = aligned_end() - m_alt_insert_point;
    m_data->program.align();
    // A further | inserts its alternative at the start of this second branch, so a|b|c becomes a
    // chain of two-way choices. It also lies past all recorded jumps, whose offsets thus stay
    // valid.
    m_alt_insert_point = static_cast<std::ptrdiff_t>(m_data->program.size());
    // Entering this branch skips a case switch made in an earlier one. In a(?i)b|c the option also
    // holds for c, so the branch starts by setting the case again.
    if (m_has_case_change) {
        auto* c = static_cast<re_case*>(append_state(state_kind::case_switch, sizeof(re_case)));
        c->icase = m_icase;
    }
    m_alt_jumps.push_back(jump_offset);
    return true;
}

// Points the pending jumps of the group at `group_start` to the current end of the program. It has
// to run before the group's closing states are appended, so that the jumps lead to them.
template <class charT, class traits>
bool regex_parser<charT, traits>::unwind_alts(std::ptrdiff_t group_start) {
    // An insertion point equal to the program size means that nothing was added since the last |,
    // so the final branch is empty.
    if (!m_alt_jumps.empty() && m_alt_jumps.back() > group_start &&
        m_alt_insert_point == static_cast<std::ptrdiff_t>(m_data->program.size()) &&
        empty_alternatives_are_errors()) {
        fail(regex_constants::error_empty, here(),
             "Can't terminate a sub-expression with an alternation operator |.");
        return false;
    }
    // Offsets above group_start lie inside this group; those of enclosing groups are smaller and
    // stay on the stack for their own call.
    while (!m_alt_jumps.empty() && m_alt_jumps.back() > group_start) {
        std::ptrdiff_t const jump_offset = m_alt_jumps.back();
        m_alt_jumps.pop_back();
        re_state* jump = state_at(jump_offset);
        // A recorded offset that no longer holds a jump would mean that states were inserted ahead
        // of it; writing a target there would corrupt another state.
        if (jump->kind != state_kind::jump) {
            fail(regex_constants::error_unknown, here(),
                 "Internal logic failed while compiling the expression, probably you added a "
                 "repeat to something non-repeatable!");
            return false;
        }
        static_cast<re_jump*>(jump)->target.i = aligned_end() - jump_offset;
    }
    return true;
}

// Wraps the last item as repeat, item, jump: the jump leads back to the repeat, whose target is
// the first state after the jump. The operator itself has been consumed by the caller.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_repeat(std::uint64_t low, std::uint64_t high) {
    bool greedy = true;
    bool possessive = false;
    // Suffixes are read here: a*? is lazy and a*+ possessive. The lazy form also works in the
    // basic syntax with its extensions, the possessive one only in the Perl-style syntax.
    if (m_position != m_end && extensions_on()) {
        skip_space();
        if (m_position != m_end && type_at(m_position) == syntax_question) {
            greedy = false;
            ++m_position;
        }
        if (perl_syntax() && m_position != m_end && type_at(m_position) == syntax_plus) {
            possessive = true;
            ++m_position;
        }
    }
    re_state* last = last_state();
    if (!last) {
        fail(regex_constants::error_badrepeat, here(), "Nothing to repeat.");
        return false;
    }
    std::ptrdiff_t insert_point;
    switch (last->kind) {
        case state_kind::end_mark: insert_point = m_paren_start; break;
        case state_kind::literal: {
            auto* lit = static_cast<re_literal*>(last);
            // Adjacent characters share one literal state, but a repeat applies to the last one
            // alone. For abc* the literal shrinks to ab, a new state holds c, and m_last then
            // refers to that state.
            if (lit->length > 1) {
                charT const c = literal_chars<charT>(lit)[lit->length - 1];
                --lit->length;
                auto* single = static_cast<re_literal*>(
                    append_state(state_kind::literal, sizeof(re_literal) + sizeof(charT)));
                single->length = 1;
                literal_chars<charT>(single)[0] = c;
            }
            insert_point = m_last;
            break;
        }
        // These states match a position or steer control and have no text to repeat. A start mark
        // here means that the operator came first in its group.
        case state_kind::start_mark:
        case state_kind::start_line:
        case state_kind::end_line:
        case state_kind::word_boundary:
        case state_kind::not_word_boundary:
        case state_kind::word_start:
        case state_kind::word_end:
        case state_kind::buffer_start:
        case state_kind::buffer_end:
        case state_kind::alternative:
        case state_kind::soft_buffer_end:
        case state_kind::continue_point:
        case state_kind::jump:
        case state_kind::backstep:
        case state_kind::case_switch:
            fail(regex_constants::error_badrepeat, here());
            return false;
        default: insert_point = m_last; break;
    }
    auto* rep = static_cast<re_repeat*>(insert_state(insert_point, state_kind::repeat, sizeof(re_repeat)));
    rep->min = low;
    rep->max = high;
    rep->greedy = greedy;
    rep->leading = false;
    auto* jump = static_cast<re_jump*>(append_state(state_kind::jump, sizeof(re_jump)));
    jump->target.i = insert_point - offset_of(jump);
    // Looked up again by offset, since appending the jump may have moved the program and made
    // `rep` stale.
    static_cast<re_repeat*>(state_at(insert_point))->target.i = aligned_end() - insert_point;

    if (possessive) {
        if (m_position != m_end) {
            // Another repeat operator may not follow, comments and (under
            // free spacing) blanks notwithstanding.
            charT const* const saved = m_position;
            // The states added below end in an end mark, for which parse_repeat would use
            // m_paren_start, and that is not set for this bracket. A following operator therefore
            // has to be found now.
            for (;;) {
                skip_space();
                if (m_position == m_end) break;
                if (type_at(m_position) == syntax_open_mark && m_end - m_position > 2 &&
                    type_at(m_position + 1) == syntax_question && type_at(m_position + 2) == syntax_hash) {
                    while (m_position != m_end && type_at(m_position) != syntax_close_mark) ++m_position;
                    if (m_position != m_end) ++m_position;
                    continue;
                }
                if (free_spacing() && type_at(m_position) == syntax_hash) {
                    while (m_position != m_end && !is_line_separator(*m_position)) ++m_position;
                    continue;
                }
                break;
            }
            if (m_position != m_end) {
                syntax_type const t = type_at(m_position);
                if (t == syntax_star || t == syntax_plus || t == syntax_question ||
                    t == syntax_open_brace) {
                    fail(regex_constants::error_badrepeat, here());
                    return false;
                }
            }
            // The scan only looks ahead; the skipped blanks and comments are parsed again in the
            // normal way.
            m_position = saved;
        }
        // a*+ becomes an independent group, as if written (?>a*). Inserting in front moves the
        // repeat, its item and its back jump together, so their relative targets remain right.
        auto* start = static_cast<re_brace*>(insert_state(insert_point, state_kind::start_mark, sizeof(re_brace)));
        start->index = mark_independent;
        start->icase = m_icase;
        std::ptrdiff_t const jump_offset = insert_point + static_cast<std::ptrdiff_t>(sizeof(re_brace));
        auto* guard = static_cast<re_jump*>(insert_state(jump_offset, state_kind::jump, sizeof(re_jump)));
        // Taken before the end mark is appended, so the target is the place where that mark goes.
        guard->target.i = aligned_end() - jump_offset;
        auto* end = static_cast<re_brace*>(append_state(state_kind::end_mark, sizeof(re_brace)));
        end->index = mark_independent;
        end->icase = m_icase;
    }
    return true;
}

// Reads {n}, {n,} or {n,m} from just after the {. In the basic syntax the closing brace is written
// \}, which is why `basic` asks for an escape first.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_repeat_range(bool basic) {
    charT const* const open = m_position - 1;  // the {
    // With Perl extensions an unfinished range is plain text: for a{2 the position returns to the
    // {, which becomes a literal, and the 2 is then read as another. Under the other flags it is
    // an error.
    auto incomplete = [&]() {
        if (flags() & (regex_constants::main_option_type | regex_constants::no_extensions)) {
            fail(regex_constants::error_brace, here(), "Missing } in quantified repetition.");
            return false;
        }
        m_position = open;
        return parse_literal();
    };
    skip_space_always();
    if (m_position == m_end) return incomplete();
    std::int64_t const min = read_integer(m_position, m_end, 10);
    if (min < 0) return incomplete();
    skip_space_always();
    if (m_position == m_end) return incomplete();
    std::uint64_t max;
    if (type_at(m_position) == syntax_comma) {
        ++m_position;
        skip_space_always();
        if (m_position == m_end) return incomplete();
        std::int64_t const read = read_integer(m_position, m_end, 10);
        // No number after the comma, as in {2,}, means no upper limit.
        max = read < 0 || read >= INT64_MAX ? repeat_unbounded : static_cast<std::uint64_t>(read);
    } else {
        // {3} sets both limits to 3.
        max = static_cast<std::uint64_t>(min);
    }
    skip_space_always();
    if (m_position == m_end) return incomplete();
    if (basic) {
        if (type_at(m_position) != syntax_escape || m_position + 1 == m_end) {
            fail(regex_constants::error_brace, here(), "Missing } in quantified repetition.");
            return false;
        }
        ++m_position;
    }
    // Other text before the brace, as in a{2b}, shows that this is no range, so the { is read
    // again as an ordinary character.
    if (type_at(m_position) != syntax_close_brace) {
        m_position = open;
        return parse_literal();
    }
    ++m_position;
    if (static_cast<std::uint64_t>(min) > max) {
        // Moves the error to the start of the second number. In a{5,2} m_position is 6, so the
        // scan starts at 4 on the 2, stops at the comma and steps forward to 4 again.
        charT const* p = m_position - 2;
        while (p > m_base && m_traits.isctype(*p, this->m_word_mask)) --p;
        ++p;
        fail(regex_constants::error_badbrace, offset(p));
        return false;
    }
    return parse_repeat(static_cast<std::uint64_t>(min), max);
}

// Reads letters such as i-s into a copy of the flags and stops at the first character that is no
// option. The parser's own flags stay as they are, so the caller can compare old and new before
// applying them.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_options(regex_syntax_flags& result, charT const* open) {
    namespace rc = regex_constants;
    regex_syntax_flags f = flags();
    auto on = [&f](charT c) {
        switch (c) {
            // Setting one dot flag clears the other, so the two do not contradict each other in
            // parse_match_any.
            case 's': f = (f | rc::dot_newline) & ~rc::dot_no_newline; return true;
            case 'm': f &= ~rc::no_multiline; return true;
            case 'i': f |= rc::ignore_case; return true;
            case 'x': f |= rc::free_spacing; return true;
            default: return false;
        }
    };
    auto off = [&f](charT c) {
        switch (c) {
            case 's': f = (f & ~rc::dot_newline) | rc::dot_no_newline; return true;
            case 'm': f |= rc::no_multiline; return true;
            case 'i': f &= ~rc::ignore_case; return true;
            case 'x': f &= ~rc::free_spacing; return true;
            default: return false;
        }
    };
    while (m_position != m_end && on(*m_position)) ++m_position;
    if (m_position == m_end) {
        fail(rc::error_paren, offset(open));
        return false;
    }
    if (*m_position == '-') {
        ++m_position;
        while (m_position != m_end && off(*m_position)) ++m_position;
        if (m_position == m_end) {
            fail(rc::error_paren, offset(open));
            return false;
        }
    }
    result = f;
    return true;
}

// After a condition: a ) and more text must follow.
template <class charT, class traits>
bool regex_parser<charT, traits>::expect_close_and_more(charT const* open) {
    (void)open;
    if (m_position == m_end || type_at(m_position) != syntax_close_mark) {
        fail(regex_constants::error_perl_extension, here());
        return false;
    }
    // The end of the pattern right after the condition is an error, since at least the ) of the
    // whole group has to follow.
    if (++m_position == m_end) {
        fail(regex_constants::error_perl_extension, here());
        return false;
    }
    return true;
}

template <class charT, class traits>
void regex_parser<charT, traits>::append_recursion(std::ptrdiff_t target, re_brace* start) {
    // The surrounding group is a plain non-capturing one. The index is written before the first
    // append, which could move the program and leave `start` pointing at old storage.
    start->index = 0;
    auto* recurse = static_cast<re_recurse*>(append_state(state_kind::recurse, sizeof(re_recurse)));
    recurse->target.i = target;
    recurse->resume = 0;
    // The recursed states may run under another case setting, so the current one is set again for
    // what follows.
    auto* c = static_cast<re_case*>(append_state(state_kind::case_switch, sizeof(re_case)));
    c->icase = m_icase;
}

// Reads a construct from the ? after the (. The switch emits the special opening states and leaves
// m_position at the body, or on the ) if there is none; the common part after it parses the body,
// checks it and closes the group.
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_perl_extension() {
    namespace rc = regex_constants;
    charT const* const open = m_position - 1;  // the (
    if (++m_position == m_end) {
        fail(rc::error_perl_extension, offset(open));
        return false;
    }
    // A comment is handled before the start mark is appended, so it leaves no state and a(?#x)*
    // still repeats the a.
    if (type_at(m_position) == syntax_hash) {
        while (m_position != m_end && type_at(m_position++) != syntax_close_mark) {
        }
        return true;
    }
    // Remembered so that a bodiless option group can remove its start mark and make the state
    // before it the last one again.
    std::ptrdiff_t const previous_last = m_last;
    auto* start = static_cast<re_brace*>(append_state(state_kind::start_mark, sizeof(re_brace)));
    start->index = 0;
    start->icase = m_icase;
    std::ptrdiff_t const group_start = offset_of(start);
    std::ptrdiff_t const saved_alt_point = m_alt_insert_point;
    m_data->program.align();
    m_alt_insert_point = static_cast<std::ptrdiff_t>(m_data->program.size());
    // m_alt_insert_point moves on with each |, so the place where the first alternative of this
    // group would stand is kept separately for the conditional checks.
    std::ptrdiff_t const expected_alt_point = m_alt_insert_point;
    regex_syntax_flags const saved_flags = flags();
    bool const saved_case_change = m_has_case_change;
    m_has_case_change = false;
    int const saved_mark_reset = m_mark_reset;
    int const saved_max_mark = m_max_mark;
    m_mark_reset = -1;
    // Counts from the current number, so that the maximum taken at the end concerns this group's
    // branches alone.
    m_max_mark = m_mark_count;
    int index = 0;
    std::ptrdiff_t jump_offset = -1;  // the guard jump of an assertion or independent group
    bool named_capture = false;
    bool options_closed = false;
    std::ptrdiff_t condition_value = 0;

    // Puts a jump after the start mark of an assertion or independent group, to be aimed at the
    // end mark later. The alternation point moves behind it, so that a | in the body splits only
    // the body.
    auto start_guard = [&](int mark, bool behind) {
        if (mark != mark_independent) ++m_assertion_depth;
        index = mark;
        start->index = mark;
        jump_offset = offset_of(append_state(state_kind::jump, sizeof(re_jump)));
        if (behind) {
            auto* back = static_cast<re_brace*>(append_state(state_kind::backstep, sizeof(re_brace)));
            back->index = 0;
        }
        m_data->program.align();
        m_alt_insert_point = static_cast<std::ptrdiff_t>(m_data->program.size());
    };
    // Finds the closing delimiter and stores the hash of the name. m_position stays on the
    // delimiter, since some callers still have to check or consume it.
    auto read_name = [&](charT close, char const* message) -> bool {
        charT const* const name = m_position;
        while (m_position != m_end && *m_position != close) ++m_position;
        if (m_position == m_end) {
            fail(rc::error_perl_extension, here(), message ? message : "");
            return false;
        }
        condition_value = capture_name_hash(name, m_position);
        return true;
    };

    charT const c = *m_position;
    switch (type_at(m_position)) {
        // Branch reset: each branch numbers its groups from the same value. In (?|(a)|(b)(c)) a is
        // group 1, b is 1 again and c is 2.
        case syntax_or: m_mark_reset = m_mark_count; [[fallthrough]];
        case syntax_colon: ++m_position; break;
        case syntax_digit: {
            std::int64_t const v = read_integer(m_position, m_end, 10);
            if (v < 0 || m_position == m_end || type_at(m_position) != syntax_close_mark) {
                fail(rc::error_perl_extension, here(),
                     "The recursive sub-expression refers to an invalid marking group, or is "
                     "unterminated.");
                return false;
            }
            append_recursion(static_cast<std::ptrdiff_t>(v), start);
            break;
        }
        case syntax_plus:
        case syntax_dash: {
            bool const plus = type_at(m_position) == syntax_plus;
            charT const* const sign = m_position;
            ++m_position;
            std::int64_t v = m_position == m_end ? -1 : read_integer(m_position, m_end, 10);
            if (!plus && v <= 0) {
                m_position = sign;  // an option group such as (?-i)
                goto options;
            }
            // Relative numbers become absolute. With two groups counted, (?+1) gives 3, (?-1)
            // gives 2 and (?-3) gives 0, which is rejected below. The limit is tested before
            // adding so that the sum fits an int.
            if (plus) v = v > 0 && v <= INT32_MAX - m_mark_count ? v + m_mark_count : -1;
            else v = m_mark_count + 1 - v;
            if (v <= 0 || m_position == m_end || type_at(m_position) != syntax_close_mark) {
                fail(rc::error_perl_extension, here(),
                     "An invalid or unterminated recursive sub-expression.");
                return false;
            }
            append_recursion(static_cast<std::ptrdiff_t>(v), start);
            break;
        }
        case syntax_equal: ++m_position; start_guard(mark_lookahead, false); break;
        case syntax_not: ++m_position; start_guard(mark_negative_lookahead, false); break;
        // The character > has the type escape_word_end, so this case is (?>...), the independent
        // group.
        case escape_word_end: ++m_position; start_guard(mark_independent, false); break;
        case syntax_open_mark: {
            // (?(condition)yes|no)
            index = mark_conditional;
            start->index = mark_conditional;
            if (++m_position == m_end) {
                fail(rc::error_perl_extension, here());
                return false;
            }
            charT const d = *m_position;
            bool has_condition_ref = true;
            if (d == 'R') {
                if (++m_position == m_end) {
                    fail(rc::error_perl_extension, here());
                    return false;
                }
                // Recursion conditions are stored as negative values to keep them apart from group
                // numbers: (?(R2)...) gives -3, a name gives minus its hash minus one, and a bare
                // R gives 0.
                if (*m_position == '&') {
                    ++m_position;
                    if (!read_name(')', nullptr)) return false;
                    condition_value = -condition_value - 1;
                } else {
                    std::int64_t const n = read_integer(m_position, m_end, 10);
                    condition_value = n < 0 ? 0 : -n - 1;
                }
            } else if (d == '<' || d == '\'') {
                ++m_position;
                if (!read_name(d == '<' ? '>' : '\'', "Unterminated named capture.")) return false;
                ++m_position;
            } else if (m_end - m_position >= 7 &&
                       std::basic_string<charT>(m_position, m_position + 7) ==
                           std::basic_string<charT>({'D', 'E', 'F', 'I', 'N', 'E', ')'})) {
                // Stops on the ), because expect_close_and_more tests for it. The value 9999 marks
                // a DEFINE block and is recognised again when the group is closed.
                m_position += 6;
                condition_value = 9999;
            } else if (type_at(m_position) == syntax_digit) {
                std::int64_t const n = read_integer(m_position, m_end, 10);
                if (n <= 0 || n > INT32_MAX) {
                    fail(rc::error_perl_extension, here());
                    return false;
                }
                condition_value = n;
            } else {
                // No reference, so the condition has to be a look-ahead or look-behind. It is only
                // recognised here; parse_all reads it as a normal group.
                has_condition_ref = false;
                charT const* const q = m_position;
                bool assertion = false;
                if (type_at(q) == syntax_question && q + 1 != m_end) {
                    syntax_type const t = type_at(q + 1);
                    if (t == syntax_equal || t == syntax_not) assertion = true;
                    else if (q[1] == '<' && q + 2 != m_end &&
                             (type_at(q + 2) == syntax_equal || type_at(q + 2) == syntax_not))
                        assertion = true;
                }
                if (!assertion) {
                    fail(rc::error_perl_extension, here());
                    return false;
                }
                m_position = q - 1;  // the ( of the assertion, read as a group
            }
            if (has_condition_ref) {
                if (!expect_close_and_more(open)) return false;
                auto* ref = static_cast<re_brace*>(append_state(state_kind::condition_ref, sizeof(re_brace)));
                ref->index = static_cast<int>(condition_value);
                ref->icase = m_icase;
            }
            break;
        }
        case syntax_close_mark: fail(rc::error_perl_extension, offset(open)); return false;
        default:
            if (c == 'R') {
                ++m_position;
                if (m_position == m_end || type_at(m_position) != syntax_close_mark) {
                    fail(rc::error_perl_extension, here());
                    return false;
                }
                append_recursion(0, start);
                break;
            }
            if (c == '&' || (c == 'P' && m_end - m_position > 1 && m_position[1] == '>')) {
                m_position += c == '&' ? 1 : 2;
                if (!read_name(')', nullptr)) return false;
                append_recursion(condition_value, start);
                break;
            }
            // (?< opens either a look-behind or a named group, and the next character decides. If
            // it is neither = nor !, the position goes back to the < so that the shared code below
            // can read the name.
            if (c == '<') {
                ++m_position;
                if (m_position == m_end) {
                    fail(rc::error_perl_extension, here());
                    return false;
                }
                syntax_type const t = type_at(m_position);
                if (t == syntax_equal || t == syntax_not) {
                    ++m_position;
                    start_guard(t == syntax_equal ? mark_lookahead : mark_negative_lookahead, true);
                    break;
                }
                --m_position;
            }
            if (c == '<' || c == '\'') {
                charT const close = c == '<' ? '>' : '\'';
                ++m_position;
                charT const* const name = m_position;
                while (m_position != m_end && *m_position != close) ++m_position;
                if (m_position == m_end) {
                    fail(rc::error_perl_extension, here());
                    return false;
                }
                // Under no_captures the name is still recorded, with index 0.
                if (!(flags() & rc::no_captures)) {
                    index = ++m_mark_count;
                    if (flags() & rc::keep_group_locations)
                        m_data->group_locations.push_back({offset(open), 0});
                }
                start->index = index;
                named_capture = true;
                m_data->names.add(name, m_position, index);
                ++m_position;
                break;
            }
        options : {
            regex_syntax_flags new_flags;
            if (!parse_options(new_flags, open)) return false;
            if (m_position == m_end) {
                fail(rc::error_perl_extension, here());
                return false;
            }
            // Compared before set_flags, which would make both sides equal.
            bool const case_changed =
                ((new_flags ^ flags()) & rc::ignore_case) != 0;
            set_flags(new_flags);
            if (type_at(m_position) == syntax_close_mark) {
                // (?imsx) without a body: the options hold for the rest of the
                // enclosing group, which restores them at its end. The start
                // mark made for a body is not needed.
                ++m_position;
                // Drops the start mark and the alignment after it, then restores the last state
                // and clears its link, so that the next append follows it directly.
                m_data->program.truncate(static_cast<std::size_t>(group_start));
                m_last = previous_last;
                if (m_last >= 0) state_at(m_last)->next.i = 0;
                m_alt_insert_point = saved_alt_point;
                m_mark_reset = saved_mark_reset;
                m_max_mark = saved_max_mark;
                // The change outlives this construct, so the enclosing group is told to restore
                // the case when it closes.
                m_has_case_change = saved_case_change || case_changed;
                if (case_changed) {
                    auto* cs = static_cast<re_case*>(append_state(state_kind::case_switch, sizeof(re_case)));
                    cs->icase = m_icase;
                }
                options_closed = true;
                return true;
            }
            if (type_at(m_position) != syntax_colon) {
                fail(rc::error_perl_extension, here());
                return false;
            }
            ++m_position;
            if (case_changed) {
                m_has_case_change = true;
                auto* cs = static_cast<re_case*>(append_state(state_kind::case_switch, sizeof(re_case)));
                cs->icase = m_icase;
            }
            break;
        }
    }
    (void)options_closed;

    parse_all();
    if (!unwind_alts(group_start)) {
        fail(rc::error_perl_extension, here(), "Invalid alternation operators within (?...) block.");
        return false;
    }
    if (m_position == m_end) {
        fail(rc::error_paren, offset(m_end));
        return false;
    }
    if (type_at(m_position) != syntax_close_mark) {
        fail(rc::error_perl_extension, here());
        return false;
    }
    std::ptrdiff_t const close_offset = here();
    ++m_position;
    if (m_has_case_change) {
        auto* cs = static_cast<re_case*>(append_state(state_kind::case_switch, sizeof(re_case)));
        cs->icase = (saved_flags & rc::ignore_case) != 0;
    }
    set_flags(saved_flags);
    // Nothing follows the guard jump, so the body is empty. That is allowed for (?!), and a
    // look-behind does not get here because its backstep state follows the jump.
    if (jump_offset >= 0 && m_last == jump_offset && index != mark_negative_lookahead) {
        fail(rc::error_perl_extension, here(), "Invalid or empty zero width assertion.");
        return false;
    }
    if (index == mark_conditional) {
        re_state* first_branch = state_at(expected_alt_point);
        // A condition without | gets its alternative now, with the target at the end of the group,
        // so (?(1)a) has an empty second branch and the same layout as (?(1)a|b).
        if (first_branch->kind != state_kind::alternative) {
            auto* alt = static_cast<re_alt*>(
                insert_state(expected_alt_point, state_kind::alternative, sizeof(re_alt)));
            alt->target.i = aligned_end() - expected_alt_point;
        } else {
            auto* alt = static_cast<re_alt*>(first_branch);
            re_state* other = state_at(expected_alt_point + alt->target.i);
            // The first alternative's target is the second branch. A second | would have inserted
            // another alternative exactly there, so finding one means more than two branches.
            if (expected_alt_point + alt->target.i < static_cast<std::ptrdiff_t>(m_data->program.size()) &&
                other->kind == state_kind::alternative) {
                fail(rc::error_bad_pattern, here(),
                     "More than one alternation operator | was encountered inside a conditional "
                     "expression.");
                return false;
            }
            re_state* condition = state_at(expected_alt_point + static_cast<std::ptrdiff_t>(sizeof(re_alt)));
            if (condition->kind == state_kind::condition_ref &&
                static_cast<re_brace*>(condition)->index == 9999) {
                fail(rc::error_bad_pattern, here(),
                     "Alternation operators are not allowed inside a DEFINE block.");
                return false;
            }
        }
        re_state* condition = state_at(expected_alt_point + static_cast<std::ptrdiff_t>(sizeof(re_alt)));
        // The condition has to follow the alternative directly. In (?(?=a)*b|c) the star inserts a
        // repeat in front of the assertion, and that state is found here instead.
        if (condition->kind != state_kind::condition_ref && condition->kind != state_kind::start_mark) {
            fail(rc::error_badrepeat, here(),
                 "A repetition operator cannot be applied to a zero-width assertion.");
            return false;
        }
    }
    if (index == mark_lookahead || index == mark_negative_lookahead) --m_assertion_depth;
    auto* end = static_cast<re_brace*>(append_state(state_kind::end_mark, sizeof(re_brace)));
    end->index = index;
    end->icase = m_icase;
    // Leads past the body to the end mark. The target can be set only now, when the length of the
    // body is known.
    if (jump_offset >= 0)
        static_cast<re_jump*>(state_at(jump_offset))->target.i = offset_of(end) - jump_offset;
    m_paren_start = group_start;
    m_alt_insert_point = saved_alt_point;
    m_has_case_change = saved_case_change;
    m_mark_reset = saved_mark_reset;
    // After (?|(a)(b)|(c)) the count stands at 1 but the maximum is 2, so the next group becomes 3
    // and shares no number with either branch.
    m_mark_count = std::max(m_mark_count, m_max_mark);
    m_max_mark = saved_max_mark;
    if (named_capture && index > 0 && (flags() & rc::keep_group_locations))
        m_data->group_locations[static_cast<std::size_t>(index) - 1].second = close_offset;
    return true;
}

// Reads a verb from the * after the (. The first letter selects the word, which then has to match
// exactly together with its closing ).
template <class charT, class traits>
bool regex_parser<charT, traits>::parse_perl_verb() {
    namespace rc = regex_constants;
    charT const* const open = m_position - 1;
    if (++m_position == m_end) {
        fail(rc::error_perl_extension, offset(open));
        return false;
    }
    // Compares and advances one character at a time; the end of the pattern counts as a mismatch,
    // and errors are shown at the opening parenthesis.
    auto expect = [&](char const* word) {
        for (; *word; ++word, ++m_position) {
            if (m_position == m_end || *m_position != static_cast<charT>(*word)) {
                fail(rc::error_perl_extension, offset(open));
                return false;
            }
        }
        return true;
    };
    switch (*m_position) {
        case 'F':
            // The short form (*F) emits the same state as (*FAIL).
            if (m_end - m_position > 1 && m_position[1] == ')') {
                m_position += 2;
                append_state(state_kind::verb_fail, sizeof(re_state));
                return true;
            }
            if (!expect("FAIL)")) return false;
            append_state(state_kind::verb_fail, sizeof(re_state));
            return true;
        case 'A':
            if (!expect("ACCEPT)")) return false;
            append_state(state_kind::verb_accept, sizeof(re_state));
            return true;
        case 'C':
        case 'P':
        case 'S': {
            // The word and the action are both chosen before expect moves m_position off the first
            // letter.
            char const* word = *m_position == 'C' ? "COMMIT)" : *m_position == 'P' ? "PRUNE)" : "SKIP)";
            int const action = *m_position == 'C' ? commit_commit
                               : *m_position == 'P' ? commit_prune
                                                    : commit_skip;
            if (!expect(word)) return false;
            static_cast<re_commit*>(append_state(state_kind::verb_commit, sizeof(re_commit)))->action = action;
            m_data->verbs_present = true;
            return true;
        }
        case 'T':
            if (!expect("THEN)")) return false;
            // Which alternation the verb belongs to is not known at this point, so it is stored as
            // -1 and m_has_then notes that such a verb exists.
            static_cast<re_then*>(append_state(state_kind::verb_then, sizeof(re_then)))->alternation = -1;
            this->m_has_then = true;
            m_data->verbs_present = true;
            return true;
        default: fail(rc::error_perl_extension, offset(open)); return false;
    }
}

}  // namespace quelm::re_detail

#include <quelm/regex/detail/parser_escapes.hpp>
