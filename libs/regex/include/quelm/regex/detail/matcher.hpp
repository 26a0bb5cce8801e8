/*
 * Searches a range for a match of a compiled state program, keeping what is needed to take a
 * choice back on a stack of its own. A search strategy picks a starting point and calls
 * match_prefix, which resets the attempt and enters run_loop; the loop executes states until one
 * fails or m_state becomes null, then unwinds records until one of them supplies a new state.
 * Handlers and unwinders work together through shared members: the current state and position, the
 * records, the counter chain and the active recursions. Each run_loop pushes a stopper record that
 * bounds its unwinding, so nested loops share one stack. find() takes the first block before any
 * of this runs and hands the blocks back on its way out, by exception too.
 */
#pragma once

// The backtracking matcher: runs a compiled program over [first, last)
// without recursing on the machine stack. Each state is executed by a handler
// chosen by its kind; every choice that may have to be undone is a record on
// an explicit stack of 4096-byte blocks, undone by a second table of
// handlers when matching fails.
//
// Work is bounded twice, so that no pattern can search for ever: a budget of
// executed states (error 18 when passed) and at most 1024 stack blocks in use
// (error 19), with the results copies held by active recursions counted
// against the same 4 MiB. Only independent groups and look-around conditions
// nest the run loop (at most 80 deep, else error 18); a plain look-ahead or
// look-behind runs in the loop it is met in, guarded by an assertion record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/regex/detail/char_set.hpp>
#include <quelm/regex/detail/program.hpp>
#include <quelm/regex/detail/stack_block_cache.hpp>
#include <quelm/regex/match_flags.hpp>
#include <quelm/regex/match_results.hpp>

namespace quelm::re_detail {

// The kind fixes the record's type. Pushing and popping move m_top by the rounded size of that
// type, so a kind paired with the wrong struct would leave m_top inside a neighbouring record. The
// five single-character lazy kinds share single_repeat_record, and single_body_matches switches on
// them to choose how the repeated character is tested.
enum saved_state_kind : int {
    saved_end = 0,
    saved_group = 1,
    saved_recursion_stopper = 2,
    saved_assertion = 3,
    saved_alternative = 4,
    saved_repeat_counter = 5,
    saved_extra_block = 6,
    saved_greedy_single = 7,
    saved_lazy_any_slow = 8,
    saved_lazy_any_fast = 9,
    saved_lazy_char = 10,
    saved_lazy_byte_set = 11,
    saved_lazy_long_set = 12,
    saved_lazy_general = 13,
    saved_recursion = 14,
    saved_recursion_pop = 15,
    saved_commit = 16,
    saved_then = 17,
    saved_case = 18,
    saved_open_group = 19,
    saved_then_group = 20,
};

// A nested run_loop takes machine stack, unlike a backtracking record, so its depth has a fixed
// limit. The loop counts itself before comparing, and the outermost one counts too: the 80th loop
// runs, the 81st raises the error.
inline constexpr int max_run_loop_nesting = 80;

template <class charT, class traits>
class backtracking_matcher {
public:
    using implementation_type = basic_regex_implementation<charT, traits>;
    using results_type = match_results<charT>;
    using traits_type = regex_traits_wrapper<traits>;

    // The expression is kept by reference and must outlive the matcher. The backstop is the
    // earliest position that look-behind may step back to; the character just before it is read
    // only under prev_available.
    backtracking_matcher(charT const* first, charT const* last, results_type& results,
                         implementation_type const& e, regex_match_flags flags,
                         charT const* backstop, std::int64_t budget);
    ~backtracking_matcher();
    // A copy would have an m_counter_head pointing into the other object's m_root_counter, and
    // both objects would hand the same block back.
    backtracking_matcher(backtracking_matcher const&) = delete;
    backtracking_matcher& operator=(backtracking_matcher const&) = delete;

    bool find();

    std::int64_t executed_states() const noexcept { return m_executed; }

private:
    // Records. Each starts with its kind; layouts are this file's own.
    struct record {
        int kind;
    };
    // The value a group had before it was closed or, for index 0, before the start of the match
    // was moved. Failing writes it back.
    struct group_record : record {
        int index;
        match_group<charT> old;
    };
    struct open_group_record : record {
        int index;
        charT const* old_start;
    };
    // Three kinds use this layout and fill different parts of it: an alternative sets alternation,
    // an assertion sets positive, a lazy general repeat sets neither. push() clears nothing, so a
    // field its kind does not set holds leftover bytes and must not be read.
    struct position_record : record {  // assertion, alternative, lazy general
        int alternation;  // an alternative's then_alternation
        re_state const* state;
        charT const* position;
        bool positive;
    };
    // (*THEN), and the entry into an alternation holding one.
    struct then_record : record {
        int alternation;
    };
    // Counters live inside their stack records and are linked by next, newest first, down to
    // m_root_counter with number -1. A recursion into group g puts a marker into the same chain
    // with number -2 - g, so group 3 gives -5.
    struct repeat_counter {
        repeat_counter** head;
        repeat_counter* next;
        int number;
        std::uint64_t count;
        charT const* start;
    };
    struct counter_record : record {
        repeat_counter counter;
    };
    // Lies at the high end of an added block and so becomes the top record again just when the
    // block has been emptied. Unwinding it steps back to the previous block, which is why pop()
    // need not know about blocks.
    struct extra_block_record : record {
        void* previous_block;
        record* previous_top;
    };
    // count is the number of characters taken up to position. A greedy record stays on the stack
    // only while count is above the repeat's minimum, a lazy one only while it is below the
    // maximum, so the unwinders can move by one before testing again.
    struct single_repeat_record : record {
        std::uint64_t count;
        re_repeat const* repeat;
        charT const* position;
    };
    // Pushed when a recursion returns. inside is the results at that moment, needed if
    // backtracking goes back into the recursion; before is the results at the call. The record
    // owns both copies, so whatever pops it has to delete them first.
    struct recursion_record : record {
        int group;
        re_state const* return_state;
        charT const* start;  // where the recursion began
        results_type* inside;
        results_type* before;
    };
    struct case_record : record {
        bool icase;
    };
    // One active recursion, the newest at the back of m_recursions. results holds the groups as
    // they stood at the call and is put back when the recursion returns or fails.
    struct recursion_entry {
        int group;
        re_state const* return_state;
        results_type results;
        charT const* start;
    };

    // Search strategies.
    bool find_any();
    bool cannot_start_here() const;
    bool find_word();
    bool find_line();
    bool find_buffer();
    bool match_here();
    bool match_prefix();

    bool run_loop();
    bool unwind(bool have_match);
    void unwind_everything(bool have_match);
    void drop_top(bool have_match);

    // Stack.
    template <class R>
    R* push(int kind) {
        // Sizes are rounded up to a multiple of 8, so a record of 12 bytes takes 16. That keeps
        // records aligned, and pop() must round in the same way to land on the record beneath.
        std::size_t const size = (sizeof(R) + 7) & ~std::size_t{7};
        auto* top = reinterpret_cast<unsigned char*>(m_top);
        // The stack grows down towards m_block and a record never straddles two blocks: if the
        // room left is too small it stays unused and the record goes into a new block, under its
        // link record. The top is read again because extend_stack() has moved it.
        if (top - static_cast<unsigned char*>(m_block) < static_cast<std::ptrdiff_t>(size)) {
            extend_stack();
            top = reinterpret_cast<unsigned char*>(m_top);
        }
        auto* r = reinterpret_cast<R*>(top - size);
        r->kind = kind;
        m_top = r;
        return r;
    }
    template <class R>
    R* top_as() noexcept {
        return static_cast<R*>(m_top);
    }
    template <class R>
    void pop() noexcept {
        // Only m_top moves. The popped bytes are overwritten by a later push, so what is needed
        // from a record should be read before popping it.
        std::size_t const size = (sizeof(R) + 7) & ~std::size_t{7};
        m_top = reinterpret_cast<record*>(reinterpret_cast<unsigned char*>(m_top) + size);
    }
    void extend_stack();
    void check_stack_room();
    void push_alternative(re_state const* state, int alternation = -1) {
        auto* r = push<position_record>(saved_alternative);
        r->alternation = alternation;
        r->state = state;
        r->position = m_position;
    }
    void push_then(int kind, int alternation) { push<then_record>(kind)->alternation = alternation; }
    void push_commit() { push<record>(saved_commit); }
    void push_recursion_stopper() { push<record>(saved_recursion_stopper); }
    void push_repeat_counter(int number);
    void push_single_repeat(int kind, std::uint64_t count, re_repeat const* rep) {
        auto* r = push<single_repeat_record>(kind);
        r->count = count;
        r->repeat = rep;
        r->position = m_position;
    }

    // Helpers.
    bool at_end() const noexcept { return m_position == m_last; }
    charT translate(charT c) const { return m_traits.translate(c, m_icase); }
    bool is_word(charT c) const { return m_traits.isctype(c, m_word_mask); }
    static bool is_separator(charT c) noexcept { return c == 0x0A || c == 0x0C || c == 0x0D; }
    // Looks one character ahead. False means the branch cannot begin here and needs no record;
    // true is only a maybe that the branch's own states settle. At the end there is no character
    // to look up, so can_be_null answers. The cast keeps a negative char from indexing before the
    // map.
    bool can_start(re_alt const* state, unsigned char mask) const noexcept {
        return at_end() ? (state->can_be_null & mask) != 0
                        : (state->map[static_cast<unsigned char>(*m_position)] & mask) != 0;
    }
    // A separator is taken only if the dot's mode shares a bit with m_any_char_mask, which is 3,
    // or 2 under dot_excludes_newline. A dot of mode 1 thus takes a line feed with mask 3 and
    // refuses it with mask 2.
    bool any_char_matches(re_dot const* dot, charT c) const noexcept {
        if (is_separator(c) && (dot->mode & m_any_char_mask) == 0) return false;
        if (c == 0 && (m_flags & regex_constants::dot_excludes_nul)) return false;
        return true;
    }
    bool single_body_matches(re_repeat const* rep, int saved_kind) const;
    void raise(regex_error_code code) const { raise_regex_error(m_traits, code); }
    int active_recursion_group() const noexcept {
        return m_recursions.empty() ? -1 : m_recursions.back().group;
    }
    bool group_matched(int index) const;
    void return_from_recursion();
    void restore_group(int index, match_group<charT> const& old);
    void keep_group(int index, match_group<charT> const& old);
    void push_kept_groups();
    void restore_kept_groups();

    // Handlers, by state kind (matcher_handlers.hpp).
    bool match_start_mark();
    bool match_end_mark();
    bool match_literal();
    bool match_start_line();
    bool match_end_line();
    bool match_any_char();
    bool match_match_end();
    bool match_word_boundary();
    bool match_not_word_boundary();
    bool match_word_start();
    bool match_word_end();
    bool match_buffer_start();
    bool match_buffer_end();
    bool match_backref();
    bool match_long_set();
    bool match_byte_set();
    bool match_jump();
    bool match_alternative();
    bool match_repeat();
    bool match_combining();
    bool match_soft_buffer_end();
    bool match_continue_point();
    bool match_single_repeat();
    bool match_backstep();
    bool match_condition_ref();
    bool match_case_switch();
    bool match_recurse();
    bool match_verb_fail();
    bool match_verb_accept();
    bool match_verb_commit();
    bool match_verb_then();
    bool match_independent();
    bool match_conditional();
    bool word_boundary_here();

    // Unwinders, by record kind.
    bool unwind_end(bool);
    bool unwind_group(bool);
    bool unwind_recursion_stopper(bool);
    bool unwind_assertion(bool);
    bool unwind_alternative(bool);
    bool unwind_repeat_counter(bool);
    bool unwind_extra_block(bool);
    bool unwind_greedy_single(bool);
    bool unwind_lazy_single(bool);
    bool unwind_lazy_general(bool);
    bool unwind_recursion(bool);
    bool unwind_recursion_pop(bool);
    bool unwind_commit(bool);
    bool unwind_then(bool);
    bool unwind_case(bool);
    bool unwind_open_group(bool);
    bool unwind_then_group(bool);
    void discard_top();

    bool run_handler();
    bool run_unwinder(bool have_match);

    results_type& m_result;
    // Under POSIX rules an attempt writes its groups here, and each complete match is offered to
    // m_result through maybe_assign. Otherwise m_presult points straight at the caller's results.
    std::unique_ptr<results_type> m_posix_results;
    results_type* m_presult;
    charT const* const m_first;
    charT const* const m_last;
    charT const* m_position;
    charT const* const m_backstop;
    // Where this search began, which after an earlier match is the end of that match. It stays put
    // while m_position moves, because the continue point, the refusal of an empty match at the
    // start and the partial match test compare against it.
    charT const* m_search_base;
    // Where a failed attempt leaves m_position. find_any goes one further before it tries again,
    // so a handler that wants the next attempt at p stores p - 1, and storing m_last ends the
    // search.
    charT const* m_restart;
    charT const* m_attempt_start;  // where the current attempt began
    implementation_type const& m_re;
    traits_type const& m_traits;
    regex_match_flags m_flags;
    unsigned char m_any_char_mask;
    class_mask m_word_mask;
    std::int64_t m_budget;
    std::int64_t m_executed = 0;
    re_state const* m_state = nullptr;
    bool m_icase;
    // True while an independent group's loop runs. It also carries a signal: unwinding a commit
    // clears it, which tells match_independent that more than the group has failed.
    bool m_independent = false;
    int m_nesting = 0;

    void* m_block = nullptr;
    record* m_top = nullptr;
    std::size_t m_blocks_in_use = 0;

    repeat_counter m_root_counter;
    repeat_counter* m_counter_head;

    std::vector<recursion_entry> m_recursions;
    // The size of the results copies held in m_recursions. It has to rise and fall with every
    // entry pushed or popped there, or the stack limit would be measured wrongly.
    std::size_t m_recursion_bytes = 0;

    // The earliest values of the groups set inside an assertion or
    // independent group that matched, gathered while its records are
    // discarded: pushed again below it (so that backtracking past it gives
    // them back) or, for a negative assertion, given back at once.
    struct kept_group {
        int index;
        match_group<charT> old;
    };
    std::vector<kept_group> m_kept_groups;

    bool m_match_found = false;
    bool m_partial = false;
    bool m_recursive_result = false;
    // Cleared at the start of each unwind() and set by unwind_assertion, so that unwind_commit can
    // tell whether the unwinding it started passed an assertion.
    bool m_unwound_assertion = false;
    bool m_unwound_positive = false;  // the kind of that assertion
    bool m_unwound_alternative = false;
    // A (*THEN) reached the end of an independent group's loop while failing
    // to its alternation (or, at -1, failing the attempt); the group goes on
    // with it outside.
    bool m_then_pending = false;
    int m_then_alternation = -1;
};

template <class charT, class traits>
backtracking_matcher<charT, traits>::backtracking_matcher(
    charT const* first, charT const* last, results_type& results, implementation_type const& e,
    regex_match_flags flags, charT const* backstop, std::int64_t budget)
    : m_result(results),
      m_presult(&results),
      m_first(first),
      m_last(last),
      m_position(first),
      m_backstop(backstop),
      m_search_base(first),
      m_restart(first),
      m_attempt_start(first),
      m_re(e),
      m_traits(e.get_traits()),
      m_flags(flags),
      m_any_char_mask(flags & regex_constants::dot_excludes_newline ? 2 : 3),
      m_word_mask(e.word_mask),
      m_budget(budget),
      m_icase((e.flags & regex_constants::ignore_case) != 0) {
    m_root_counter.head = &m_counter_head;
    m_root_counter.next = nullptr;
    m_root_counter.number = -1;
    m_root_counter.count = 0;
    m_root_counter.start = first;
    // The chain ends in this counter, so m_counter_head is never null and match_repeat can read
    // its number without a test.
    m_counter_head = &m_root_counter;
    if (m_flags & regex_constants::posix_rules) {
        m_posix_results = std::make_unique<results_type>();
        m_presult = m_posix_results.get();
    }
}

template <class charT, class traits>
backtracking_matcher<charT, traits>::~backtracking_matcher() {
    // find() clears m_block on its way out, so after it has returned there is nothing left to do
    // here. Records have to go before the block does, since some own heap copies and others link
    // to further blocks.
    if (m_block) unwind_everything(true);
    if (m_block) stack_block_cache::instance().put(m_block);
}

template <class charT, class traits>
void backtracking_matcher<charT, traits>::unwind_everything(bool have_match) {
    // Undo every record down to (not including) the end record, freeing what
    // records own and handing back extra blocks.
    while (m_top->kind != saved_end) drop_top(have_match);
}

// Pops the top record with no effect on the results or the position, but
// freeing what it owns and keeping the stack and the counter chain whole.
template <class charT, class traits>
void backtracking_matcher<charT, traits>::drop_top(bool have_match) {
    // Each kind is popped by its own type because the sizes differ. Block and counter records go
    // through their unwinders, which keep m_block and m_counter_head in step with the stack. The
    // default takes the records that hold nothing but a kind; the end record must not come here,
    // and the callers stop at it.
    switch (m_top->kind) {
        case saved_recursion: {
            auto* r = top_as<recursion_record>();
            delete r->inside;
            delete r->before;
            pop<recursion_record>();
            break;
        }
        case saved_extra_block: unwind_extra_block(have_match); break;
        case saved_repeat_counter: unwind_repeat_counter(have_match); break;
        case saved_group: pop<group_record>(); break;
        case saved_assertion:
        case saved_alternative:
        case saved_lazy_general: pop<position_record>(); break;
        case saved_greedy_single:
        case saved_lazy_any_slow:
        case saved_lazy_any_fast:
        case saved_lazy_char:
        case saved_lazy_byte_set:
        case saved_lazy_long_set: pop<single_repeat_record>(); break;
        case saved_case: pop<case_record>(); break;
        case saved_open_group: pop<open_group_record>(); break;
        case saved_then:
        case saved_then_group: pop<then_record>(); break;
        default: pop<record>(); break;
    }
}

template <class charT, class traits>
void backtracking_matcher<charT, traits>::extend_stack() {
    // The limit is tested before a block is taken, so the error leaves the stack whole and find()
    // can still unwind it.
    check_stack_room();
    void* block = stack_block_cache::instance().take();
    ++m_blocks_in_use;
    auto* link = reinterpret_cast<extra_block_record*>(
        static_cast<unsigned char*>(block) + stack_block_size -
        ((sizeof(extra_block_record) + 7) & ~std::size_t{7}));
    link->kind = saved_extra_block;
    // The link has to take the old block and top before the two members are replaced; they are the
    // only way back.
    link->previous_block = m_block;
    link->previous_top = m_top;
    m_block = block;
    m_top = link;
}

// At most 1024 blocks in use, the results copies of active recursions included.
template <class charT, class traits>
void backtracking_matcher<charT, traits>::check_stack_room() {
    // The block about to be taken counts as well: with no active recursion, 1023 blocks in use
    // allow one more and 1024 do not.
    std::size_t const bytes_in_use = m_blocks_in_use * stack_block_size + m_recursion_bytes;
    if (bytes_in_use + stack_block_size > stack_block_limit * stack_block_size)
        raise(regex_constants::error_stack);
}

template <class charT, class traits>
void backtracking_matcher<charT, traits>::push_repeat_counter(int number) {
    auto* r = push<counter_record>(saved_repeat_counter);
    repeat_counter& c = r->counter;
    c.head = &m_counter_head;
    c.next = m_counter_head;
    c.number = number;
    c.count = 0;
    c.start = m_position;
    repeat_counter const* p = c.next;
    // A number above the head's is taken as a fresh entry with count 0, starting here. Any other
    // is looked up further down the chain and goes on with the count found there: with repeat 1 at
    // the head, repeat 2 starts at 0 while repeat 0 resumes its count.
    if (!(p && p->number >= 0 && number > p->number)) {
        // Inside a recursion the search ends at that recursion's marker, so counts from before the
        // call are not taken up: in group 3 it stops at -5. Outside one, stop is positive, so no
        // marker ends the walk and negative numbers are passed over.
        int const stop = m_recursions.empty() ? 2147483643 : -2 - m_recursions.back().group;
        while (p) {
            if (p->number == stop) break;
            if (p->number == number) {
                c.count = p->count;
                c.start = p->start;
                break;
            }
            p = p->next;
            while (p && p->number < 0 && p->number != stop) p = p->next;
        }
    }
    m_counter_head = &c;
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::find() {
    namespace rc = regex_constants;
    m_block = stack_block_cache::instance().take();
    m_blocks_in_use = 1;
    // The end record fills the last 8 bytes of the first block. No unwinder pops it, so unwinding
    // can run onto it more than once without leaving the stack.
    auto* end = reinterpret_cast<record*>(static_cast<unsigned char*>(m_block) + stack_block_size -
                                          8);
    end->kind = saved_end;
    m_top = end;
    m_executed = 0;

    bool result = false;
    try {
        std::size_t const groups = (m_flags & rc::no_groups) ? 1 : m_re.capture_count;
        // A shared_ptr with an empty owner: it points at the expression's own name table and does
        // not keep the expression alive.
        std::shared_ptr<capture_name_table const> names(std::shared_ptr<void>(), &m_re.names);
        if (!(m_flags & rc::started)) {
            m_position = m_search_base = m_first;
            m_presult->set_size(groups, m_first, m_last);
            m_presult->set_base(m_first);
            m_presult->set_names(names);
            m_flags |= rc::started;
        } else {
            if (!m_result.initialised() && m_result.raw_size() == 0)
                throw_wrapped(std::logic_error(
                    "Attempt to access an uninitialized quelm::match_results<> class."));
            // Goes on from the end of the earlier match or, when the results have no entry for
            // group 0, from the start of the suffix.
            m_search_base = m_position =
                m_result.raw_size() >= 3 ? m_result[0].second : m_result.suffix().first;
            // After an empty match the search would begin where it began before and find the same
            // match again, so it moves one on: an empty match at 5 resumes at 6, with
            // m_search_base left at 5. Under refuse_empty no step is needed. At the end of input
            // there is nowhere to go, and this early return must hand back the block itself.
            if (!(m_flags & rc::refuse_empty) && m_result.raw_size() >= 3 &&
                m_result[0].first == m_result[0].second) {
                if (m_position == m_last) {
                    stack_block_cache::instance().put(m_block);
                    m_block = nullptr;
                    return false;
                }
                ++m_position;
            }
            m_presult->set_size(groups, m_search_base, m_last);
            m_presult->set_base(m_first);
            m_presult->set_names(names);
        }
        if (m_flags & rc::posix_rules) {
            if (m_flags & rc::perl_rules)
                throw_wrapped(std::logic_error("Usage Error: Can't mix Perl and POSIX matching rules"));
            if (m_flags & rc::extra_captures)
                throw_wrapped(std::logic_error(
                    "Usage Error: Can't mix regular expression captures with POSIX matching rules"));
            m_result.set_size(m_re.capture_count, m_first, m_last);
            m_result.set_base(m_first);
        }
        // anchored_at_start overrides the program's own strategy: a single attempt at the current
        // position, with no search after it.
        int const strategy = (m_flags & rc::anchored_at_start) ? restart_continue : m_re.restart;
        switch (strategy) {
            case restart_any: result = find_any(); break;
            case restart_word: result = find_word(); break;
            case restart_line: result = find_line(); break;
            case restart_buf: result = find_buffer(); break;
            case restart_continue: result = match_prefix(); break;
            default: result = false; break;
        }
        if ((m_flags & rc::posix_rules) && m_result.initialised()) result = true;
    } catch (...) {
        // Unwinding comes before the block is handed back, because recursion records own heap
        // copies and added blocks can be reached only through their link records.
        unwind_everything(true);
        while (m_blocks_in_use > 1) unwind_extra_block(true);
        stack_block_cache::instance().put(m_block);
        m_block = nullptr;
        throw;
    }
    unwind_everything(true);
    stack_block_cache::instance().put(m_block);
    m_block = nullptr;
    return result;
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::match_prefix() {
    // An earlier attempt can leave both of these set. An attempt that matched unwinds with success
    // and gathers group values that nobody takes up, and a (*THEN) that failed the attempt leaves
    // its flag behind.
    m_kept_groups.clear();
    m_then_pending = false;
    m_attempt_start = m_position;
    m_partial = false;
    m_match_found = false;
    m_state = m_re.first_state;
    m_presult->set_first(m_position);
    // Unless a handler moves it, the restart point is the attempt's own start, so a failed attempt
    // gives back the position it was given.
    m_restart = m_position;
    run_loop();
    // A partial match counts only if no full match was found and the caller accepts one. It then
    // reaches to the end of the input, wherever matching broke off.
    if (!m_match_found && m_partial && (m_flags & regex_constants::accept_partial)) {
        m_match_found = true;
        m_presult->set_group_second(m_last, 0, false);
        m_position = m_last;
        if (m_flags & regex_constants::posix_rules) m_result.maybe_assign(*m_presult);
    }
    if (!m_match_found) m_position = m_restart;
    return m_match_found;
}

// Whether an attempt at the current position can be skipped without running
// the program: the leading literal is not there, or the match would have to
// begin a word and the character before is a word character.
template <class charT, class traits>
bool backtracking_matcher<charT, traits>::cannot_start_here() const {
    // The literal is not tested when partial matches are accepted, because input that stops inside
    // it may still be one: "ab" is too short for a leading "abc" and must be attempted all the
    // same.
    if (m_re.leading_literal_length && !(m_flags & regex_constants::accept_partial)) {
        std::size_t const n = m_re.leading_literal_length;
        if (static_cast<std::size_t>(m_last - m_position) < n) return true;
        if (std::memcmp(m_position, m_re.leading_literal, n * sizeof(charT)) != 0) return true;
    }
    if (m_re.starts_words && (m_position != m_backstop || (m_flags & regex_constants::prev_available)))
        return is_word(m_position[-1]);
    return false;
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::find_any() {
    unsigned char const* map = m_re.start_map;
    // memchr looks for bytes, so the shortcut is kept to one-byte characters; a wider charT gets
    // -1 and is searched through the map.
    int const single = sizeof(charT) == 1 ? m_re.single_start_byte : -1;
    for (;;) {
        if (single >= 0) {
            void const* found = std::memchr(m_position, single, static_cast<std::size_t>(m_last - m_position));
            m_position = found ? static_cast<charT const*>(found) : m_last;
        } else {
            while (m_position != m_last && !(map[static_cast<unsigned char>(*m_position)] & 3))
                ++m_position;
        }
        // With no character left, an attempt makes sense only for a program that can match
        // nothing.
        if (m_position == m_last) return (m_re.can_be_null & 3) ? match_prefix() : false;
        if (cannot_start_here()) {
            ++m_position;
            continue;
        }
        if (match_prefix()) return true;
        // match_prefix has set the position to m_restart, which may be the end of the input, for
        // instance after a commit. Stepping on from there would leave the range.
        if (m_position == m_last) return false;
        ++m_position;
    }
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::find_word() {
    unsigned char const* map = m_re.start_map;
    // Steps back one so that the loop sees what comes before the starting point. In "foo bar" a
    // search from 2 skips the rest of foo and tries 4, and a search from 4 skips the space and
    // tries 4 as well. With no character before it, the first position is tried directly.
    if ((m_flags & regex_constants::prev_available) || m_position != m_first) {
        --m_position;
    } else if (match_prefix()) {
        return true;
    }
    for (;;) {
        while (m_position != m_last && is_word(*m_position)) ++m_position;
        while (m_position != m_last && !is_word(*m_position)) ++m_position;
        if (m_position == m_last) return false;
        if (map[static_cast<unsigned char>(*m_position)] & 3) {
            if (match_prefix()) return true;
            if (m_position == m_last) return false;
        }
    }
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::find_line() {
    unsigned char const* map = m_re.start_map;
    // The starting point is tried whatever comes before it; after that, attempts are made only
    // right behind a separator. The place between 0x0D and 0x0A qualifies too, and it is left to
    // match_start_line to refuse it.
    if (match_prefix()) return true;
    while (m_position != m_last) {
        while (m_position != m_last && !is_separator(*m_position)) ++m_position;
        if (m_position == m_last) return false;
        ++m_position;
        if (m_position == m_last) return (m_re.can_be_null & 3) ? match_prefix() : false;
        if ((map[static_cast<unsigned char>(*m_position)] & 3) && match_prefix()) return true;
    }
    return false;
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::find_buffer() {
    // Only the very start of the range is tried, and nothing is searched when the caller says that
    // this is not the start of the buffer.
    if (m_position != m_first || (m_flags & regex_constants::backstop_not_buffer_start)) return false;
    return match_prefix();
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::run_loop() {
    if (++m_nesting > max_run_loop_nesting) {
        --m_nesting;
        raise(regex_constants::error_complexity);
    }
    // Counts the nesting down again on every way out, including the exceptions that handlers
    // raise.
    struct leave {
        int& nesting;
        ~leave() { --nesting; }
    } guard{m_nesting};
    push_recursion_stopper();
    bool const partial_ok = (m_flags & regex_constants::accept_partial) != 0;
    // A null state means that the body has matched. unwind(true) then discards the choices it left
    // open, and returns true if it met an assertion record, whose following state the loop goes on
    // with. That is why a finished look-around is not entered again by backtracking.
    do {
        while (m_state) {
            ++m_executed;
            if (!run_handler()) {
                // The budget is looked at only when a handler fails, so an unbroken run of
                // successes can pass it by some states before the error is raised.
                if (m_executed > m_budget) raise(regex_constants::error_complexity);
                // Tested both before and after unwinding, because unwinding moves m_position: the
                // failing handler may have reached the end of the input, or a repeat that took
                // more characters. Nothing counts as partial while the position is still
                // m_search_base.
                if (partial_ok && m_position == m_last && m_position != m_search_base) m_partial = true;
                bool const resumed = unwind(false);
                if (partial_ok && m_position == m_last && m_position != m_search_base) m_partial = true;
                if (!resumed) return m_recursive_result;
            }
        }
    } while (unwind(true));
    return m_recursive_result;
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::unwind(bool have_match) {
    m_recursive_result = have_match;
    m_unwound_assertion = false;
    m_unwound_alternative = false;
    // The flag is read anew for each record because an assertion can turn it round: a negative
    // look-ahead whose body matched sets it to false, and the records beneath are then undone as a
    // failure.
    while (run_unwinder(m_recursive_result)) {
    }
    return m_state != nullptr;
}

// The handler of the current state's kind.
template <class charT, class traits>
bool backtracking_matcher<charT, traits>::run_handler() {
    switch (m_state->kind) {
        case state_kind::start_mark: return match_start_mark();
        case state_kind::end_mark: return match_end_mark();
        case state_kind::literal: return match_literal();
        case state_kind::start_line: return match_start_line();
        case state_kind::end_line: return match_end_line();
        case state_kind::any_char: return match_any_char();
        case state_kind::match_end: return match_match_end();
        case state_kind::word_boundary: return match_word_boundary();
        case state_kind::not_word_boundary: return match_not_word_boundary();
        case state_kind::word_start: return match_word_start();
        case state_kind::word_end: return match_word_end();
        case state_kind::buffer_start: return match_buffer_start();
        case state_kind::buffer_end: return match_buffer_end();
        case state_kind::backref: return match_backref();
        case state_kind::long_set: return match_long_set();
        case state_kind::byte_set: return match_byte_set();
        case state_kind::jump: return match_jump();
        case state_kind::alternative: return match_alternative();
        case state_kind::repeat: return match_repeat();
        case state_kind::combining: return match_combining();
        case state_kind::soft_buffer_end: return match_soft_buffer_end();
        case state_kind::continue_point: return match_continue_point();
        case state_kind::any_char_repeat:
        case state_kind::char_repeat:
        case state_kind::byte_set_repeat:
        case state_kind::long_set_repeat: return match_single_repeat();
        case state_kind::backstep: return match_backstep();
        case state_kind::condition_ref: return match_condition_ref();
        case state_kind::case_switch: return match_case_switch();
        case state_kind::recurse: return match_recurse();
        case state_kind::verb_fail: return match_verb_fail();
        case state_kind::verb_accept: return match_verb_accept();
        case state_kind::verb_commit: return match_verb_commit();
        case state_kind::verb_then: return match_verb_then();
    }
    return false;
}

// The unwinder of the top record's kind.
template <class charT, class traits>
bool backtracking_matcher<charT, traits>::run_unwinder(bool h) {
    switch (m_top->kind) {
        case saved_end: return unwind_end(h);
        case saved_group: return unwind_group(h);
        case saved_recursion_stopper: return unwind_recursion_stopper(h);
        case saved_assertion: return unwind_assertion(h);
        case saved_alternative: return unwind_alternative(h);
        case saved_repeat_counter: return unwind_repeat_counter(h);
        case saved_extra_block: return unwind_extra_block(h);
        case saved_greedy_single: return unwind_greedy_single(h);
        case saved_lazy_any_slow:
        case saved_lazy_any_fast:
        case saved_lazy_char:
        case saved_lazy_byte_set:
        case saved_lazy_long_set: return unwind_lazy_single(h);
        case saved_lazy_general: return unwind_lazy_general(h);
        case saved_recursion: return unwind_recursion(h);
        case saved_recursion_pop: return unwind_recursion_pop(h);
        case saved_commit: return unwind_commit(h);
        case saved_then: return unwind_then(h);
        case saved_open_group: return unwind_open_group(h);
        case saved_then_group: return unwind_then_group(h);
        default: return unwind_case(h);
    }
}

template <class charT, class traits>
bool backtracking_matcher<charT, traits>::group_matched(int index) const {
    // Group n lies two entries further on in the raw results, so a raw size of 5 holds groups 0 to
    // 2 and index 3 is refused. Index 0 and negative values count as not matched.
    if (index <= 0 || static_cast<std::size_t>(index) + 2 >= m_presult->raw_size()) return false;
    return const_cast<results_type*>(m_presult)->raw(index).matched;
}

}  // namespace quelm::re_detail

#include <quelm/regex/detail/matcher_handlers.hpp>
