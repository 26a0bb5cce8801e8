/*
 * Executes the program's states one by one and takes their effects back when matching fails.
 * Handlers that open or close groups, switch case, count repeats or leave a choice open push a
 * record for it. The unwinder of that record later gets a flag: false means undo the effect or
 * take up the choice, true means the surrounding construct has matched and the choice is dropped.
 * A failing handler may leave the state and position anywhere, since the unwinder that resumes
 * matching sets what it needs. A matched look-around or independent group loses its choices but
 * not its captures, which are pushed again as group records beneath whatever follows.
 */
#pragma once

// The matcher's state handlers (one per state kind: true to go on with the
// state it set, false to fail) and unwinders (one per record kind: true to
// keep unwinding, false to stop). Included by matcher.hpp only.

#include <quelm/regex/detail/matcher.hpp>

namespace quelm::re_detail {

#define QUELM_REGEX_MATCHER template <class charT, class traits> bool backtracking_matcher<charT, traits>

QUELM_REGEX_MATCHER::match_start_mark() {
    auto const* brace = static_cast<re_brace const*>(m_state);
    m_icase = brace->icase;
    int const index = brace->index;
    switch (index) {
        case 0: m_state = m_state->next.p; return true;
        case mark_lookahead:
        case mark_negative_lookahead: {
            // The jump behind the mark leads to the closing mark, and the state after that is
            // where matching resumes once the assertion is settled, from the position saved here.
            // The body begins after the jump and runs in the present loop until its closing mark
            // sets m_state to null.
            auto const* guard = static_cast<re_jump const*>(m_state->next.p);
            auto* r = push<position_record>(saved_assertion);
            r->state = guard->target.p->next.p;
            r->position = m_position;
            r->positive = index == mark_lookahead;
            m_state = guard->next.p;
            return true;
        }
        case mark_independent: return match_independent();
        case mark_conditional: return match_conditional();
        case mark_reset_start: {
            // The start of the whole match moves up to here, and the old group 0 is saved first so
            // that backtracking can move it back.
            auto* r = push<group_record>(saved_group);
            r->index = 0;
            r->old = m_presult->raw(0);
            m_presult->set_group_first(m_position, 0);
            m_presult->set_prefix_end(m_position);
            m_state = m_state->next.p;
            return true;
        }
        default:
            if (index > 0 && !(m_flags & regex_constants::no_groups)) {
                // Opening a group saves just its former start; the former value is saved when the
                // group closes. Failing in between therefore has only the start to undo.
                auto* r = push<open_group_record>(saved_open_group);
                r->index = index;
                r->old_start = m_presult->open_start(index);
                m_presult->open_group(m_position, index);
            }
            m_state = m_state->next.p;
            return true;
    }
}

QUELM_REGEX_MATCHER::match_end_mark() {
    auto const* brace = static_cast<re_brace const*>(m_state);
    m_icase = brace->icase;
    int const index = brace->index;
    if (index > 0) {
        if (!(m_flags & regex_constants::no_groups)) {
            // Saved before close_group() replaces it. If (a|b)+ has taken a and then b,
            // backtracking over the b gives the group its a again.
            auto* r = push<group_record>(saved_group);
            r->index = index;
            r->old = m_presult->raw(index);
            m_presult->close_group(m_position, index);
        }
        // A group entered by recursion goes on after the call, not after its own closing mark. The
        // negative marker pushed next makes the following repeat look its count up in the chain,
        // because only a non-negative head number can be taken for a fresh entry.
        if (!m_recursions.empty() && m_recursions.back().group == index) {
            return_from_recursion();
            push_repeat_counter(-(2 + index));
            return true;
        }
        m_state = m_state->next.p;
        return true;
    }
    if (index < 0 && index != mark_conditional) {
        // Tells run_loop that the body has matched; what comes after the construct is set by the
        // assertion record or by the caller of the nested loop.
        m_state = nullptr;  // an assertion's or independent group's loop ends here
        return true;
    }
    m_state = m_state->next.p;
    return true;
}

// Leaves the active recursion: matching goes on after the recurse state with
// the results as they were before it, and a record lets backtracking re-enter.
template <class charT, class traits>
void backtracking_matcher<charT, traits>::return_from_recursion() {
    // A reference into m_recursions, so everything needed from the entry has to be copied before
    // pop_back().
    recursion_entry& entry = m_recursions.back();
    auto* r = push<recursion_record>(saved_recursion);
    r->group = entry.group;
    r->return_state = entry.return_state;
    r->start = entry.start;
    r->inside = new results_type(*m_presult);
    r->before = new results_type(entry.results);
    m_state = entry.return_state;
    *m_presult = entry.results;
    m_recursion_bytes -= entry.results.raw_size() * sizeof(match_group<charT>);
    m_recursions.pop_back();
}

template <class charT, class traits>
void backtracking_matcher<charT, traits>::restore_group(int index, match_group<charT> const& old) {
    m_presult->raw(index) = old;
    // Moving the start of the match also moved the end of the prefix, so the two go back together.
    if (index == 0) m_presult->set_prefix_end(old.first);
}

// Records are discarded newest first, so the last value seen for a group is
// the one it had before the construct.
template <class charT, class traits>
void backtracking_matcher<charT, traits>::keep_group(int index, match_group<charT> const& old) {
    // If a group went from x to y to z inside the construct, its records come off holding y and
    // then x. Overwriting leaves x, the value from before the construct.
    for (auto& kept : m_kept_groups) {
        if (kept.index == index) {
            kept.old = old;
            return;
        }
    }
    m_kept_groups.push_back({index, old});
}

template <class charT, class traits>
void backtracking_matcher<charT, traits>::push_kept_groups() {
    // The construct's own records are gone by now. Without these new ones, backtracking past a
    // look-ahead would leave the captures it made in place.
    for (auto const& kept : m_kept_groups) {
        auto* r = push<group_record>(saved_group);
        r->index = kept.index;
        r->old = kept.old;
    }
    m_kept_groups.clear();
}

template <class charT, class traits>
void backtracking_matcher<charT, traits>::restore_kept_groups() {
    for (auto const& kept : m_kept_groups) restore_group(kept.index, kept.old);
    m_kept_groups.clear();
}

QUELM_REGEX_MATCHER::match_literal() {
    auto const* lit = static_cast<re_literal const*>(m_state);
    charT const* chars = literal_chars<charT>(lit);
    // On failure m_position stays at the character that did not fit. If that is the end of the
    // input, run_loop can see there that the match was cut short.
    for (unsigned i = 0; i < lit->length; ++i, ++m_position) {
        if (m_position == m_last || translate(*m_position) != chars[i]) return false;
    }
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_start_line() {
    namespace rc = regex_constants;
    bool ok;
    // With no character before, the start counts as a line start unless the caller says otherwise.
    // In the other branches a character before exists, so m_position[-1] can be read.
    if (m_position == m_backstop && !(m_flags & rc::prev_available)) {
        ok = !(m_flags & rc::backstop_not_line_start);
    } else if (m_position != m_backstop && (m_flags & rc::single_text_line)) {
        ok = false;
    } else {
        charT const previous = m_position[-1];
        // 0x0D followed by 0x0A is one line end: in "a\r\nb" position 2 is refused and position 3
        // accepted. At the end of the input any separator before will do.
        if (m_position == m_last) ok = is_separator(previous);
        else ok = previous == 0x0A || previous == 0x0C || (previous == 0x0D && *m_position != 0x0A);
    }
    if (!ok) return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_end_line() {
    namespace rc = regex_constants;
    bool ok;
    if (m_position == m_last) {
        ok = !(m_flags & rc::end_not_line_end);
    } else if (m_flags & rc::single_text_line) {
        ok = false;
    } else {
        charT const c = *m_position;
        if (c == 0x0C) {
            ok = true;
        } else if (c == 0x0A || c == 0x0D) {
            // The counterpart for line ends: in "a\r\nb" the line ends at position 1, before the
            // 0x0D, and not again at 2. Looking back is allowed only where a character exists.
            bool const can_look_back = m_position != m_backstop || (m_flags & rc::prev_available);
            ok = !(c == 0x0A && can_look_back && m_position[-1] == 0x0D);
        } else {
            ok = false;
        }
    }
    if (!ok) return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_any_char() {
    if (m_position == m_last || !any_char_matches(static_cast<re_dot const*>(m_state), *m_position))
        return false;
    ++m_position;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_match_end() {
    namespace rc = regex_constants;
    // During a recursion the end of the program is the end of the recursion, not of the match, and
    // matching goes on after the call.
    if (!m_recursions.empty()) {
        return_from_recursion();
        return true;
    }
    // Each refusal fails like any state, so backtracking goes on to look for another match from
    // the same start. With refuse_empty the comparison is with the start of group 0, which the
    // pattern may have moved.
    if ((m_flags & rc::refuse_empty) && m_position == m_presult->raw(0).first) return false;
    if ((m_flags & rc::whole_subject) && m_position != m_last) return false;
    if ((m_flags & rc::refuse_empty_at_start) && m_position == m_search_base) return false;
    m_presult->set_group_second(m_position, 0);
    m_state = nullptr;
    m_match_found = true;
    // Failing on purpose after recording the match makes the loop go through the remaining
    // choices, so that maybe_assign sees every match from this start. With any_match the first one
    // is enough.
    if (m_flags & rc::posix_rules) {
        m_result.maybe_assign(*m_presult);
        if (!(m_flags & rc::any_match)) return false;
    }
    return true;
}

QUELM_REGEX_MATCHER::word_boundary_here() {
    namespace rc = regex_constants;
    // True if exactly one side is a word character. In "ab cd" position 2 has b before and a space
    // after, so it is a boundary; position 1 has word characters on both sides and is not.
    bool b = m_position != m_last && is_word(*m_position);
    if (m_position == m_backstop && !(m_flags & rc::prev_available)) {
        if (m_flags & rc::backstop_not_word_start) b = false;
    } else if (m_position != m_backstop || (m_flags & rc::prev_available)) {
        b ^= is_word(m_position[-1]);
    }
    return b;
}

QUELM_REGEX_MATCHER::match_word_boundary() {
    namespace rc = regex_constants;
    if (m_position == m_last && (m_flags & rc::end_not_word_end)) return false;
    if (m_position == m_backstop && !(m_flags & rc::prev_available) &&
        (m_flags & rc::backstop_not_word_start))
        return false;
    if (!word_boundary_here()) return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_not_word_boundary() {
    namespace rc = regex_constants;
    // Where the caller's flags rule a boundary out, match_word_boundary fails and this one
    // succeeds, so the two stay opposites.
    bool const excluded = (m_position == m_last && (m_flags & rc::end_not_word_end)) ||
                          (m_position == m_backstop && !(m_flags & rc::prev_available) &&
                           (m_flags & rc::backstop_not_word_start));
    if (!excluded && word_boundary_here()) return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_word_start() {
    namespace rc = regex_constants;
    if (m_position == m_last || !is_word(*m_position)) return false;
    if (m_position == m_backstop && !(m_flags & rc::prev_available)) {
        // Here nothing lies before the position, so a word starts unless the caller's flag denies
        // it. The other branch may read the character before.
        if (m_flags & rc::backstop_not_word_start) return false;
    } else if (is_word(m_position[-1])) {
        return false;
    }
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_word_end() {
    namespace rc = regex_constants;
    // A word cannot end where no character comes before, and the next line would read one.
    if (m_position == m_backstop && !(m_flags & rc::prev_available)) return false;
    if (!is_word(m_position[-1])) return false;
    if (m_position == m_last) {
        if (m_flags & rc::end_not_word_end) return false;
    } else if (is_word(*m_position)) {
        return false;
    }
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_buffer_start() {
    if (m_position != m_backstop || (m_flags & regex_constants::backstop_not_buffer_start))
        return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_buffer_end() {
    if (m_position != m_last || (m_flags & regex_constants::end_not_buffer_end)) return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_backref() {
    int index = static_cast<re_brace const*>(m_state)->index;
    // Values from 0x40000000 up are keys into the name table, which may list several groups for
    // one name; smaller ones are group numbers.
    if (index >= 0x40000000) {
        // Among the groups of this name, the first that matched (else the last).
        auto const range = m_re.names.equal_range(index);
        index = -1;
        for (auto p = range.first; p != range.second; ++p) {
            index = p->index;
            if (group_matched(p->index)) break;
        }
        if (index < 0) return false;
    }
    // Under no_groups the results are sized for group 0 alone, so a reference to another group
    // fails here instead of reading past them.
    if (static_cast<std::size_t>(index) + 2 >= m_presult->raw_size()) return false;
    match_group<charT> const& g = m_presult->raw(index);
    // A group that has not taken part fails the reference under Perl rules; under other rules it
    // is passed over as if it were empty.
    if (!g.matched && (m_flags & regex_constants::perl_rules)) return false;
    if (g.matched) {
        for (charT const* p = g.first; p != g.second; ++p, ++m_position) {
            if (m_position == m_last || translate(*p) != translate(*m_position)) return false;
        }
    }
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_long_set() {
    if (m_position == m_last) return false;
    charT const* const after =
        long_set_match(static_cast<re_set_long const*>(m_state), m_position, m_last, m_traits, m_icase,
                       (m_re.flags & regex_constants::collate_ranges) != 0);
    // An unchanged position means that the set did not match. Otherwise the position comes from
    // the returned pointer and is not simply stepped by one.
    if (after == m_position) return false;
    m_position = after;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_byte_set() {
    if (m_position == m_last ||
        !static_cast<re_set const*>(m_state)->map[static_cast<unsigned char>(translate(*m_position))])
        return false;
    ++m_position;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_jump() {
    m_state = static_cast<re_jump const*>(m_state)->target.p;
    return true;
}

QUELM_REGEX_MATCHER::match_alternative() {
    auto const* alt = static_cast<re_alt const*>(m_state);
    // Both branches are tested against the next character first. A record is pushed only if both
    // can start, so where one branch is possible there is nothing to come back to.
    bool const take_first = can_start(alt, map_take);
    bool const take_second = can_start(alt, map_skip);
    // Pushed before the alternative record so that it lies beneath it. A (*THEN) in the last
    // branch finds no alternative left and stops at this record, which fails the alternation as a
    // whole.
    if (alt->then_head) push_then(saved_then_group, alt->then_alternation);
    if (take_first) {
        if (take_second) push_alternative(alt->target.p, alt->then_alternation);
        m_state = alt->next.p;
        return true;
    }
    if (take_second) {
        m_state = alt->target.p;
        return true;
    }
    return false;
}

QUELM_REGEX_MATCHER::match_repeat() {
    auto const* rep = static_cast<re_repeat const*>(m_state);
    bool const take_first = can_start(rep, map_take);
    bool const take_second = can_start(rep, map_skip);
    // A counter that is already the top record is updated in place. Otherwise a new one is pushed
    // that may carry the count over, and popping it makes the earlier counter current again.
    if (m_top->kind != saved_repeat_counter ||
        top_as<counter_record>()->counter.number != rep->number ||
        m_counter_head->number != rep->number)
        push_repeat_counter(rep->number);
    repeat_counter* counter = m_counter_head;
    // An iteration that consumed nothing ends the repeat.
    if (counter->count > 0 && m_position == counter->start) counter->count = rep->max;
    else counter->start = m_position;
    // Below the minimum there is no choice to record: the body must be taken, and if it cannot
    // start here the repeat fails. For {2,5} this covers counts 0 and 1.
    if (counter->count < rep->min) {
        if (!take_first) return false;
        ++counter->count;
        m_state = rep->next.p;
        return true;
    }
    // With any_match the shortest way through is enough, so greedy repeats run as lazy ones.
    // Inside an independent group they stay greedy, because the group cannot be extended later and
    // what it takes affects the rest.
    bool const greedy =
        rep->greedy && (!(m_flags & regex_constants::any_match) || m_independent);
    if (greedy) {
        if (counter->count < rep->max && take_first) {
            // The way out is saved first and the body tried first; a lazy repeat does the reverse.
            if (take_second) push_alternative(rep->target.p);
            ++counter->count;
            m_state = rep->next.p;
            return true;
        }
        if (take_second) {
            m_state = rep->target.p;
            return true;
        }
        return false;
    }
    if (take_second) {
        if (counter->count < rep->max && take_first) {
            // The iteration is not counted here, since the way out is tried first.
            // unwind_lazy_general counts it if the body is taken after all.
            auto* r = push<position_record>(saved_lazy_general);
            r->state = rep->next.p;
            r->position = m_position;
        }
        m_state = rep->target.p;
        return true;
    }
    if (counter->count < rep->max && take_first) {
        ++counter->count;
        m_state = rep->next.p;
        return true;
    }
    return false;
}

QUELM_REGEX_MATCHER::match_combining() {
    if (m_position == m_last) return false;
    ++m_position;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_soft_buffer_end() {
    if (m_flags & regex_constants::end_not_buffer_end) return false;
    // Looks ahead without moving m_position, so trailing separators stay outside the match: after
    // the a of "a\n\n" this succeeds.
    for (charT const* p = m_position; p != m_last; ++p)
        if (!is_separator(translate(*p))) return false;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_continue_point() {
    if (m_position != m_search_base) return false;
    m_state = m_state->next.p;
    return true;
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::single_body_matches(re_repeat const* rep,
                                                              int saved_kind) const {
    // Reads *m_position, so callers must have ruled out the end of the input. The kind tells how
    // the body is compared and saves looking at its state again.
    re_state const* body = rep->next.p;
    charT const c = *m_position;
    switch (saved_kind) {
        case saved_lazy_any_slow: return any_char_matches(static_cast<re_dot const*>(body), c);
        case saved_lazy_any_fast: return true;
        case saved_lazy_char:
            return translate(c) == literal_chars<charT>(static_cast<re_literal const*>(body))[0];
        case saved_lazy_byte_set:
            return static_cast<re_set const*>(body)->map[static_cast<unsigned char>(translate(c))] != 0;
        default:
            return long_set_match(static_cast<re_set_long const*>(body), m_position, m_last, m_traits,
                                  m_icase, (m_re.flags & regex_constants::collate_ranges) != 0) !=
                   m_position;
    }
}

QUELM_REGEX_MATCHER::match_single_repeat() {
    auto const* rep = static_cast<re_repeat const*>(m_state);
    bool const greedy =
        rep->greedy && (!(m_flags & regex_constants::any_match) || m_independent);
    // A greedy repeat first takes as much as it may, a lazy one only its minimum; the record
    // pushed below gives characters back or takes more.
    std::uint64_t const desired = greedy ? rep->max : rep->min;
    std::uint64_t count = 0;
    int lazy_kind;
    bool fast_any = false;
    switch (rep->kind) {
        case state_kind::any_char_repeat: {
            auto const* dot = static_cast<re_dot const*>(rep->next.p);
            // Decided once for the whole run: if the dot takes both separators and zero
            // characters, nothing but the end of the input can stop it and no character need be
            // read.
            fast_any = !(m_flags & regex_constants::dot_excludes_nul) &&
                       (dot->mode & m_any_char_mask) != 0;
            lazy_kind = fast_any ? saved_lazy_any_fast : saved_lazy_any_slow;
            break;
        }
        case state_kind::char_repeat: lazy_kind = saved_lazy_char; break;
        case state_kind::byte_set_repeat: lazy_kind = saved_lazy_byte_set; break;
        default: lazy_kind = saved_lazy_long_set; break;
    }
    // Tight scans: the furthest the body can take, up to `desired`.
    std::uint64_t const left = static_cast<std::uint64_t>(m_last - m_position);
    // The count is cut to what is left before it is added to the pointer, as a huge maximum would
    // otherwise point far beyond the input. With 5 characters left and no upper limit, stop is 5
    // further on.
    charT const* const stop = m_position + static_cast<std::ptrdiff_t>(desired < left ? desired : left);
    charT const* p = m_position;
    switch (lazy_kind) {
        case saved_lazy_any_fast: p = stop; break;
        case saved_lazy_char: {
            charT const wanted = literal_chars<charT>(static_cast<re_literal const*>(rep->next.p))[0];
            if (m_icase) {
                while (p != stop && translate(*p) == wanted) ++p;
            } else {
                while (p != stop && *p == wanted) ++p;
            }
            break;
        }
        case saved_lazy_byte_set: {
            unsigned char const* map = static_cast<re_set const*>(rep->next.p)->map;
            if (m_icase) {
                while (p != stop && map[static_cast<unsigned char>(translate(*p))]) ++p;
            } else {
                while (p != stop && map[static_cast<unsigned char>(*p)]) ++p;
            }
            break;
        }
        default: {
            // single_body_matches tests the character at m_position, so the member is moved along
            // for the scan and put back, because the count is measured from it.
            charT const* const saved = m_position;
            m_position = p;
            while (m_position != stop && single_body_matches(rep, lazy_kind)) ++m_position;
            p = m_position;
            m_position = saved;
            break;
        }
    }
    count = static_cast<std::uint64_t>(p - m_position);
    m_position = p;
    if (count < rep->min) {
        if (fast_any) m_position = m_last;
        return false;
    }
    if (greedy) {
        // A later start inside this run would only reach places after it that this attempt tries
        // anyway. For a+b on "aaac" the run ends at 3 and the search goes on from there. A run cut
        // off by the maximum gives no such assurance.
        if (rep->leading && count < rep->max) m_restart = m_position;
        // At the minimum there is nothing to give back. For a{1,3} on "aab" the count is 2, so a
        // record is pushed with position 2.
        if (count > rep->min) push_single_repeat(saved_greedy_single, count, rep);
        m_state = rep->target.p;
        return true;
    }
    if (count < rep->max) push_single_repeat(lazy_kind, count, rep);
    m_state = rep->target.p;
    // If what follows cannot start here the handler fails at once, and the lazy record just pushed
    // is the first to be unwound and takes more characters.
    return can_start(rep, map_skip);
}

QUELM_REGEX_MATCHER::match_backstep() {
    int const length = static_cast<re_brace const*>(m_state)->index;
    // Look-behind can step back as far as the backstop: a step of 3 with only 2 characters behind
    // fails.
    if (m_position - m_backstop < length) return false;
    m_position -= length;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_condition_ref() {
    int const v = static_cast<re_brace const*>(m_state)->index;
    bool result;
    // Tested first, because the next range would otherwise read this value as a group number.
    if (v == 9999) {
        result = false;
    } else if (v >= 1 && v <= 0x3FFFFFFF) {
        result = group_matched(v);
    } else if (v >= 0x40000000) {
        result = false;
        auto const range = m_re.names.equal_range(v);
        for (auto p = range.first; p != range.second && !result; ++p) result = group_matched(p->index);
    } else if (v < -0x40000000) {
        // Conditions on a recursion into a named group are stored as -key - 1. The smallest key,
        // 0x40000000, becomes -0x40000001 and so falls below this bound.
        int const group = active_recursion_group();
        result = false;
        auto const range = m_re.names.equal_range(-v - 1);
        for (auto p = range.first; p != range.second && !result; ++p) result = p->index == group;
    } else {
        // 0 asks whether any recursion is active, and a negative value names the group: -4 stands
        // for group 3 and -1 for group 0.
        result = !m_recursions.empty() && (v == 0 || active_recursion_group() == -v - 1);
    }
    // Set whatever the outcome; match_conditional replaces it with the other branch when the
    // condition is false.
    m_state = m_state->next.p;
    return result;
}

QUELM_REGEX_MATCHER::match_case_switch() {
    push<case_record>(saved_case)->icase = m_icase;
    m_icase = static_cast<re_case const*>(m_state)->icase;
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_recurse() {
    auto const* recurse = static_cast<re_recurse const*>(m_state);
    int const group = static_cast<re_brace const*>(recurse->target.p)->index;
    // Only the newest recursion into the same group is compared. An older one may have begun at
    // this position if a later one has moved on.
    for (auto it = m_recursions.rbegin(); it != m_recursions.rend(); ++it) {
        if (it->group == group) {
            if (it->start == m_position) return false;  // no progress: it would never end
            break;
        }
    }
    std::size_t const bytes = m_presult->raw_size() * sizeof(match_group<charT>);
    m_recursion_bytes += bytes;
    // The copy is counted before it is made. On error the count is taken back, since no entry is
    // added.
    if (m_blocks_in_use * stack_block_size + m_recursion_bytes > stack_block_limit * stack_block_size) {
        m_recursion_bytes -= bytes;
        raise(regex_constants::error_stack);
    }
    // This record lies beneath everything the recursion does, so reaching it in failure means that
    // the recursion has no choices left and its entry must go.
    push<record>(saved_recursion_pop);
    if (m_recursions.capacity() == 0) m_recursions.reserve(50);
    m_recursions.push_back({group, recurse->next.p, *m_presult, m_position});
    m_state = recurse->target.p;
    // The marker hides the counts of the repeats around the call, so that a repeat inside the
    // recursion starts from 0.
    push_repeat_counter(-(2 + group));
    return true;
}

QUELM_REGEX_MATCHER::match_verb_fail() { return false; }

QUELM_REGEX_MATCHER::match_verb_accept() {
    // Go straight to the end of the active recursion's group (or the whole
    // expression), closing the groups it leaves and skipping those it passes.
    int const wanted = m_recursions.empty() ? 0 : m_recursions.back().group;
    re_state const* s = m_state->next.p;
    while (s) {
        if (s->kind == state_kind::match_end) {
            m_state = s;
            return true;
        }
        if (s->kind == state_kind::end_mark) {
            int const index = static_cast<re_brace const*>(s)->index;
            m_state = s;
            if (!match_end_mark()) return false;
            // In both cases match_end_mark has already set where to go: the return state of the
            // recursion, or null to end an assertion or independent group. Walking on would
            // overwrite it.
            if ((wanted != 0 && index == wanted) || !m_state) return true;
            s = m_state;
            continue;
        }
        if (s->kind == state_kind::start_mark) {
            // A group that opens after the verb was not entered, so its marks are counted off in
            // pairs and its closing mark is not executed.
            int depth = 1;
            for (s = s->next.p; s && depth; s = s->next.p) {
                if (s->kind == state_kind::start_mark) ++depth;
                else if (s->kind == state_kind::end_mark) --depth;
            }
            continue;
        }
        s = s->next.p;
    }
    return false;
}

QUELM_REGEX_MATCHER::match_verb_commit() {
    // The verb takes effect only if the attempt fails. With an attempt from 3 and a skip met at 7,
    // m_restart becomes 6 and the step in find_any brings the next attempt to 7.
    switch (static_cast<re_commit const*>(m_state)->action) {
        case commit_skip:
            // Never before the attempt's own start (a look-behind goes back).
            if (m_position > m_attempt_start) m_restart = m_position - 1;
            break;
        // A restart at the end leaves nothing to search, so no later start is tried.
        case commit_commit: m_restart = m_last; break;
        default: break;
    }
    push_commit();
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_verb_then() {
    push_then(saved_then, static_cast<re_then const*>(m_state)->alternation);
    m_state = m_state->next.p;
    return true;
}

QUELM_REGEX_MATCHER::match_independent() {
    // The jump's target is the closing mark, and matching goes on with the state behind it.
    re_state const* const after = static_cast<re_jump const*>(m_state->next.p)->target.p->next.p;
    bool const saved_independent = m_independent;
    m_independent = true;
    m_state = m_state->next.p->next.p;
    bool result;
    try {
        result = run_loop();
    } catch (...) {
        // Unwinds the records left by the failed loop before the error goes on. unwind() also
        // returns true where an assertion record would resume, hence the repetition.
        m_state = after;
        while (unwind(true)) {
        }
        throw;
    }
    if (!result && m_then_pending) {
        // Go on failing to the (*THEN)'s alternation outside the group.
        m_then_pending = false;
        // The failure passes to the loop outside: the record pushed here is the first one that it
        // unwinds after the false return.
        restore_kept_groups();
        m_independent = saved_independent;
        push_then(saved_then, m_then_alternation);
        return false;
    }
    if (!result && !m_independent) {
        // A commit was unwound inside: the whole attempt fails.
        restore_kept_groups();
        // Throws away the choices of the surrounding loop too, down to its stopper. That record
        // stays, and run_loop ends on it after the false return.
        while (m_top->kind != saved_end && m_top->kind != saved_recursion_stopper)
            run_unwinder(false);
        m_independent = saved_independent;
        return false;
    }
    if (result) push_kept_groups();
    else restore_kept_groups();
    m_state = after;
    m_independent = saved_independent;
    return result;
}

QUELM_REGEX_MATCHER::match_conditional() {
    auto const* alt = static_cast<re_alt const*>(m_state->next.p);
    re_state const* condition = alt->next.p;
    // A false condition picks the other branch and does not fail, so true is returned either way.
    if (condition->kind == state_kind::condition_ref) {
        m_state = condition;
        if (!match_condition_ref()) m_state = alt->target.p;
        return true;
    }
    auto const* assertion = static_cast<re_brace const*>(condition);
    // The assertion runs in a loop of its own because both outcomes have a branch to go to,
    // whereas an assertion record knows one state to resume at and fails otherwise.
    auto const* guard = static_cast<re_jump const*>(assertion->next.p);
    re_state const* const yes = guard->target.p->next.p;
    charT const* const saved_position = m_position;
    m_state = guard->next.p;
    bool result;
    try {
        result = run_loop();
    } catch (...) {
        m_state = yes;
        while (unwind(true)) {
        }
        throw;
    }
    // An assertion consumes nothing, and a body that failed can leave the position anywhere.
    m_position = saved_position;
    // A (*THEN) that ran out of the condition only makes it false; left set, the flag would be
    // taken for the doing of a later independent group.
    m_then_pending = false;
    if (result && assertion->index != mark_negative_lookahead) push_kept_groups();
    else restore_kept_groups();
    if (assertion->index == mark_negative_lookahead) result = !result;
    m_state = result ? yes : alt->target.p;
    return true;
}

// --- unwinders ---

QUELM_REGEX_MATCHER::unwind_end(bool) {
    // The record stays where it is, and the null state ends any loop that is still unwinding.
    m_state = nullptr;
    return false;
}

QUELM_REGEX_MATCHER::unwind_group(bool have_match) {
    auto* r = top_as<group_record>();
    // On success the group keeps its new value, and the old one is remembered in case the whole
    // construct is backtracked over later.
    if (have_match) keep_group(r->index, r->old);
    else restore_group(r->index, r->old);
    pop<group_record>();
    return true;
}

QUELM_REGEX_MATCHER::unwind_recursion_stopper(bool) {
    pop<record>();
    m_state = nullptr;
    return false;
}

QUELM_REGEX_MATCHER::unwind_assertion(bool have_match) {
    auto* r = top_as<position_record>();
    m_state = r->state;
    m_position = r->position;
    bool const positive = r->positive;
    // The outcome turns round for a negative assertion. If its body failed, the result is true and
    // matching resumes behind it; if its body matched, the result is false and unwinding goes on
    // as a failure.
    m_recursive_result = have_match == positive;
    m_unwound_assertion = true;
    m_unwound_positive = positive;
    pop<position_record>();
    if (have_match) {
        // The assertion's own record is already popped, so the group records take its place
        // beneath what follows. Captures of a negative assertion are undone at once.
        if (positive) push_kept_groups();
        else restore_kept_groups();
    }
    return have_match != positive;
}

QUELM_REGEX_MATCHER::unwind_alternative(bool have_match) {
    auto* r = top_as<position_record>();
    if (!have_match) {
        // Taken up only on failure; on success the other branch is simply forgotten.
        m_state = r->state;
        m_position = r->position;
    }
    pop<position_record>();
    m_unwound_alternative = !have_match;
    return have_match;
}

QUELM_REGEX_MATCHER::unwind_repeat_counter(bool) {
    // The counter lies inside the record about to be popped, so the chain must let go of it first.
    m_counter_head = top_as<counter_record>()->counter.next;
    pop<counter_record>();
    return true;
}

QUELM_REGEX_MATCHER::unwind_extra_block(bool) {
    auto* r = top_as<extra_block_record>();
    // The record lies in the block it describes, so its links are read before the block is handed
    // back.
    void* const block = m_block;
    m_block = r->previous_block;
    m_top = r->previous_top;
    --m_blocks_in_use;
    stack_block_cache::instance().put(block);
    return true;
}

QUELM_REGEX_MATCHER::unwind_greedy_single(bool have_match) {
    auto* r = top_as<single_repeat_record>();
    if (have_match) {
        pop<single_repeat_record>();
        return true;
    }
    re_repeat const* rep = r->repeat;
    std::uint64_t count = r->count;
    m_position = r->position;
    if ((m_flags & regex_constants::accept_partial) && m_position == m_last) m_partial = true;
    // Give back one character at a time until what follows can start here.
    do {
        // One step back cannot pass the minimum, since a record is kept only while its count is
        // above it. The steps count as executed states, so long runs also use up the budget.
        --m_position;
        --count;
        ++m_executed;
    } while (count != rep->min && !can_start(rep, map_skip));
    // At the minimum nothing is left to give back and the record goes. Otherwise it is updated in
    // place and the next failure gives back more. With a{1,3} on "aab" the count falls from 2 to 1
    // and matching goes on at position 1.
    if (count == rep->min) {
        pop<single_repeat_record>();
        if (!can_start(rep, map_skip)) return true;
    } else {
        r->count = count;
        r->position = m_position;
    }
    m_state = rep->target.p;
    return false;
}

QUELM_REGEX_MATCHER::unwind_lazy_single(bool have_match) {
    auto* r = top_as<single_repeat_record>();
    if (have_match) {
        pop<single_repeat_record>();
        return true;
    }
    int const kind = r->kind;
    re_repeat const* rep = r->repeat;
    std::uint64_t count = r->count;
    m_position = r->position;
    // Take one more character at a time until what follows can start here.
    do {
        // The next character cannot be taken, so this repeat has no choice left and unwinding goes
        // on beneath it.
        if (m_position == m_last || !single_body_matches(rep, kind)) {
            pop<single_repeat_record>();
            return true;
        }
        ++m_position;
        ++count;
        ++m_executed;
    } while (count < rep->max && m_position != m_last && !can_start(rep, map_skip));
    if (rep->leading && count < rep->max) m_restart = m_position;
    // At the end nothing more can be taken, so the record goes, and matching resumes only if what
    // follows can match nothing.
    if (m_position == m_last) {
        pop<single_repeat_record>();
        if ((m_flags & regex_constants::accept_partial) && m_position != m_search_base) m_partial = true;
        if (!(rep->can_be_null & map_skip)) return true;
    } else if (count == rep->max) {
        pop<single_repeat_record>();
        if (!can_start(rep, map_skip)) return true;
    } else {
        r->count = count;
        r->position = m_position;
    }
    m_state = rep->target.p;
    return false;
}

QUELM_REGEX_MATCHER::unwind_lazy_general(bool have_match) {
    auto* r = top_as<position_record>();
    if (!have_match) {
        m_position = r->position;
        m_state = r->state;
        // Taking the body starts an iteration that match_repeat had not counted. Counters pushed
        // since then lay above this record and are gone, so the head is this repeat's counter
        // again.
        ++m_counter_head->count;
    }
    pop<position_record>();
    return have_match;
}

QUELM_REGEX_MATCHER::unwind_recursion(bool have_match) {
    auto* r = top_as<recursion_record>();
    if (!have_match) {
        // Failing re-enters the finished recursion: it becomes active again with the groups it had
        // on returning. No state is set here; the records beneath, made inside the recursion,
        // supply the next choice.
        m_recursions.push_back({r->group, r->return_state, *r->before, r->start});
        m_recursion_bytes += r->before->raw_size() * sizeof(match_group<charT>);
        *m_presult = *r->inside;
    }
    delete r->inside;
    delete r->before;
    pop<recursion_record>();
    return true;
}

QUELM_REGEX_MATCHER::unwind_recursion_pop(bool have_match) {
    // The recursion has failed altogether, so groups and position go back to what they were at the
    // call.
    if (!have_match && !m_recursions.empty()) {
        recursion_entry& entry = m_recursions.back();
        *m_presult = entry.results;
        m_position = entry.start;
        m_recursion_bytes -= entry.results.raw_size() * sizeof(match_group<charT>);
        m_recursions.pop_back();
    }
    pop<record>();
    return true;
}

// Backtracking onto a verb fails the attempt. Inside a negative assertion it
// only makes the assertion hold (and the verb waits below it); a positive
// assertion that fails so takes the attempt with it.
QUELM_REGEX_MATCHER::unwind_commit(bool have_match) {
    pop<record>();
    // unwind() returns true each time it finds a choice to resume, and asking again throws that
    // choice away. The loop ends when no state is left or when an assertion has settled the
    // matter.
    while (unwind(have_match) && !(m_unwound_assertion && (have_match || !m_unwound_positive))) {
    }
    // The verb still holds for what comes after the assertion, so its record goes back on the
    // stack for the next failure to meet.
    if (m_unwound_assertion && m_state) push_commit();
    m_independent = false;
    return false;
}

// Drops the top record as failing would, but without taking up any choice
// it holds.
template <class charT, class traits>
void backtracking_matcher<charT, traits>::discard_top() {
    // Groups and case are really put back, since the next branch must see them as they were before
    // this one. The remaining kinds are popped with no choice taken up.
    switch (m_top->kind) {
        case saved_group:
        case saved_open_group:
        case saved_case: run_unwinder(false); break;
        default: drop_top(false); break;
    }
}

// Backtracking onto (*THEN) fails the branch it lies in: matching goes on at
// the next branch of its alternation, skipping every choice in between; from
// the last branch the alternation fails as a whole. Outside any alternation
// it fails the attempt. A look-around, a recursion or the attempt's start
// bounds it: what lies below fails as usual.
QUELM_REGEX_MATCHER::unwind_then(bool have_match) {
    int const alternation = top_as<then_record>()->alternation;
    pop<then_record>();
    if (have_match) return true;
    for (;;) {
        switch (m_top->kind) {
            case saved_alternative:
                // An alternation of -1 means that the verb lies in none. The test for zero or more
                // keeps it from stopping at alternatives that carry -1 as well.
                if (alternation >= 0 && top_as<position_record>()->alternation == alternation)
                    return unwind_alternative(false);
                discard_top();
                break;
            case saved_then_group:
                // The last branch was already running, so the alternation fails, and unwinding
                // goes on with the choices made before it.
                if (top_as<then_record>()->alternation == alternation) {
                    pop<then_record>();
                    return true;
                }
                discard_top();
                break;
            case saved_recursion_stopper:
                // The stopper stays for its own unwinder, which ends the loop. The flag tells
                // match_independent to push the verb again in the loop outside.
                m_then_pending = true;
                m_then_alternation = alternation;
                return true;
            case saved_assertion:
            case saved_recursion_pop:
            case saved_end: return true;
            default: discard_top(); break;
        }
    }
}

QUELM_REGEX_MATCHER::unwind_then_group(bool) {
    pop<then_record>();
    return true;
}

QUELM_REGEX_MATCHER::unwind_open_group(bool have_match) {
    auto* r = top_as<open_group_record>();
    // On success the start is left alone; on failure the group is open again from where it was
    // before.
    if (!have_match) m_presult->open_group(r->old_start, r->index);
    pop<open_group_record>();
    return true;
}

QUELM_REGEX_MATCHER::unwind_case(bool) {
    // Put back on success too, so that a switch made inside a look-ahead does not outlast it. The
    // oldest record is popped last and its value stands.
    m_icase = top_as<case_record>()->icase;
    pop<case_record>();
    return true;
}

#undef QUELM_REGEX_MATCHER

}  // namespace quelm::re_detail
