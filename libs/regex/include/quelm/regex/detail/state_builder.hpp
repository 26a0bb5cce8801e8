/*
 * Appends and inserts states while a pattern is parsed, then turns the buffer into a finished
 * program in one finalize call. Until then states are linked by byte distances, because the buffer
 * may move whenever it grows; finalize adds the last state and the pattern text, and only then
 * replaces distances with pointers. The passes after that depend on each other: recursions are
 * resolved before the maps that walk through them, nested start maps are made before outer ones,
 * and repeats get their single-state kinds before look-behind lengths and the leading repeat are
 * worked out. The first error is kept in the shared status, which each later step of finalize
 * checks before going on.
 */
#pragma once

// Builds the program of a compiled expression on behalf of the parser:
// appends and inserts states, turns bracket expressions into set states, and
// finalizes the program (links, recursion and name resolution, look-behind
// lengths, start maps, restart kind, the leading repeat).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <quelm/regex/detail/char_set.hpp>
#include <quelm/regex/detail/program.hpp>
#include <quelm/regex/detail/states.hpp>
#include <quelm/regex/regex_error.hpp>
#include <quelm/regex/syntax_flags.hpp>

namespace quelm::re_detail {

// The state appended last is remembered as an offset, not a pointer, so it survives a move of the
// buffer. The protected members hold what the passes of finalize share: the case mode, the masks
// of the character classes, and the scratch marks of the start-map walks.
template <class charT, class traits>
class state_builder {
public:
    using implementation_type = basic_regex_implementation<charT, traits>;
    using traits_type = regex_traits_wrapper<traits>;
    using set_type = char_set_builder<charT>;

    // The traits must already be set in `data`, as they are dereferenced here, and `data` must
    // outlive the builder. The case mode starts off even if the flags in `data` ask for
    // ignore_case; it follows the flags only through set_flags.
    explicit state_builder(implementation_type* data)
        : m_data(data), m_traits(*data->traits_ptr) {}

    regex_syntax_flags flags() const noexcept { return m_data->flags; }
    // Keeps m_icase in step with the stored flags. Writing to the implementation's flags directly
    // would leave literals and sets folding by the old mode.
    void set_flags(regex_syntax_flags f) noexcept {
        m_data->flags = f;
        m_icase = (f & regex_constants::ignore_case) != 0;
    }

    // The pointer holds only until the buffer next grows. Code that appends in between must keep
    // the offset and call this again.
    re_state* state_at(std::ptrdiff_t offset) noexcept {
        return reinterpret_cast<re_state*>(m_data->program.data() + offset);
    }
    // The inverse of state_at; the state must lie in the buffer as it is now, not in one it had
    // before growing.
    std::ptrdiff_t offset_of(void const* state) const noexcept {
        return static_cast<unsigned char const*>(state) - m_data->program.data();
    }
    // The offset at which append_state will put the next state, which aligns the buffer first: a
    // used size of 13 gives 16.
    std::ptrdiff_t aligned_end() const noexcept {
        return static_cast<std::ptrdiff_t>(raw_storage::align_up(m_data->program.size()));
    }
    // The last state appended, or null.
    re_state* last_state() noexcept { return m_last < 0 ? nullptr : state_at(m_last); }
    // Is -1 as long as nothing has been appended.
    std::ptrdiff_t last_offset() const noexcept { return m_last; }

    // Aligns first, so that the distance written into the previous state covers the padding: with
    // the last state at 0 and a used size of 27, the new state starts at 32 and the previous one
    // gets a distance of 32. The new state's own distance of 0 marks the end of the chain until
    // something follows. The remaining bytes are zero from extend, and `size` must cover any text
    // kept behind the state.
    re_state* append_state(state_kind kind, std::size_t size) {
        m_data->program.align();
        std::ptrdiff_t const offset = static_cast<std::ptrdiff_t>(m_data->program.size());
        if (m_last >= 0) state_at(m_last)->next.i = offset - m_last;
        auto* state = reinterpret_cast<re_state*>(m_data->program.extend(size));
        state->kind = kind;
        state->next.i = 0;
        m_last = offset;
        // Remembered for mark_leading_repeat, which marks nothing in an expression with
        // back-references.
        if (kind == state_kind::backref) m_has_backrefs = true;
        return state;
    }

    // Puts a state in front of those from `offset` on, as an operator does that is read after its
    // operand. Distances between the moved states stay right because they move together, and a
    // state that led to `offset` now leads to the new one. A 32-byte state inserted at 48 gets a
    // distance of 32 and so leads to the old state, now at 80. `size` is not rounded here, so it
    // must be a multiple of 8, and distances that cross the gap are not adjusted.
    re_state* insert_state(std::ptrdiff_t offset, state_kind kind, std::size_t size) {
        m_data->program.align();
        std::ptrdiff_t const end = static_cast<std::ptrdiff_t>(m_data->program.size());
        if (m_last >= 0) state_at(m_last)->next.i = end - m_last;
        auto* state = reinterpret_cast<re_state*>(m_data->program.insert(offset, size));
        state->kind = kind;
        state->next.i = static_cast<std::ptrdiff_t>(size);
        // A last state at or behind the gap has moved up with it, so its offset must follow.
        if (m_last >= offset) m_last += static_cast<std::ptrdiff_t>(size);
        return state;
    }

    // Stores the character folded to the current case mode, and lets a run of characters share one
    // state: after "ab" a further c is written at index 2 and the length becomes 3. A caller that
    // needs a character as a state of its own must have another kind of state before it.
    re_literal* append_literal(charT c) {
        c = m_traits.translate(c, m_icase);
        re_state* last = last_state();
        if (!last || last->kind != state_kind::literal) {
            auto* lit = static_cast<re_literal*>(
                append_state(state_kind::literal, sizeof(re_literal) + sizeof(charT)));
            lit->length = 1;
            literal_chars<charT>(lit)[0] = c;
            return lit;
        }
        // The extension may move the buffer, so the state is found again from its offset instead
        // of through `last`.
        std::ptrdiff_t const offset = m_last;
        m_data->program.extend(sizeof(charT));
        auto* lit = static_cast<re_literal*>(state_at(offset));
        literal_chars<charT>(lit)[lit->length] = c;
        ++lit->length;
        return lit;
    }

    // A long set when the set has digraphs, else a byte set; null when the
    // set is invalid (a range whose ends are out of order, an equivalence
    // with no primary key), and then nothing is appended.
    re_state* append_set(set_type const& set) {
        // Both set builders append their state before they have checked the whole set, so the size
        // and last offset are kept to undo a half-written one.
        std::ptrdiff_t const previous_last = m_last;
        std::size_t const previous_size = m_data->program.size();
        re_state* result = set.has_digraphs() ? append_long_set(set) : append_byte_set(set);
        if (!result) {
            m_data->program.truncate(previous_size);
            m_last = previous_last;
            // append_state had linked the previous state to the one just removed; 0 makes it the
            // end of the chain again.
            if (m_last >= 0) state_at(m_last)->next.i = 0;
        }
        return result;
    }

    void finalize(charT const* first, charT const* last);

protected:
    // A finalize error: status set (first error only), the expression text
    // cleared, thrown at position 0 unless no_throw.
    void fail_finalize(regex_error_code code, char const* message) {
        if (m_data->status == 0) m_data->status = code;
        m_data->expression = nullptr;
        m_data->expression_length = 0;
        if (!(flags() & regex_constants::no_throw)) throw_regex_error(message, code, 0);
    }

    // Without regard to case, a class that includes all of lower or all of upper is widened to
    // alpha, so that lower also matches capitals. The extra test for a nonzero mask matters
    // because every class mask contains an empty one, and an unset mask would otherwise widen each
    // class.
    class_mask adjust_case_classes(class_mask m) const noexcept {
        if (m_icase && (((m & m_lower_mask) == m_lower_mask && m_lower_mask) ||
                        ((m & m_upper_mask) == m_upper_mask && m_upper_mask)))
            m |= m_alpha_mask;
        return m;
    }

    // A key that is empty or a lone NUL counts as no key. The set builders reject such an
    // equivalence, since it has nothing to compare by.
    bool primary_key_empty(std::basic_string<charT> const& key) const noexcept {
        return key.empty() || (key.size() == 1 && key[0] == 0);
    }

    std::basic_string<charT> translated(std::basic_string<charT> s) const {
        if (m_icase)
            for (auto& c : s) c = m_traits.translate(c, true);
        return s;
    }

    // Writes the element with a closing NUL, which takes one extra character: "ab" takes three.
    // The call may move the buffer, so a pointer to the set state taken earlier must not be used
    // after it.
    void append_element(std::basic_string<charT> const& s) {
        charT* p = reinterpret_cast<charT*>(m_data->program.extend((s.size() + 1) * sizeof(charT)));
        std::memcpy(p, s.data(), s.size() * sizeof(charT));
        p[s.size()] = 0;
    }

    re_state* append_long_set(set_type const& set);
    re_state* append_byte_set(set_type const& set);
    bool fold_range(charT low, charT high, unsigned char* members) const;
    void create_start_maps(re_state* state);
    void create_start_map(re_state* state, unsigned char* map, unsigned* null_flags,
                          unsigned char mask, int depth);
    int lookbehind_length(re_state* state, int group = 0);
    int recursed_group_length(re_state* start_mark);
    // Kept apart from -1, which is a settled answer: the group has been measured and has no fixed
    // length.
    static constexpr int group_length_unknown = -2;
    // Stands in a slot while its group is being measured, so that a recursion back into the group
    // is noticed instead of followed forever.
    static constexpr int group_length_pending = -3;
    // Indexed by group number and grown on demand by recursed_group_length.
    std::vector<int> m_group_lengths;
    // Used where the walk can't tell which bytes may come next. A null map is allowed, for walks
    // that only ask about the null bits. Entry 0 also carries map_init, the sign that a map has
    // been made.
    void set_all_bytes(unsigned char* map, unsigned char mask) {
        if (!map) return;
        for (int i = 0; i < 256; ++i) map[i] |= mask;
        map[0] |= map_init;
    }
    // The marks are 64 bits, so a repeat numbered 64 or above counts as already entered. Its map
    // then admits every byte, which costs skipping but loses no match. The comparison comes first
    // because a shift by 64 or more is undefined.
    bool bad_repeat(int number) const noexcept {
        return number >= 64 || (m_bad_repeats >> number) & 1;
    }
    void set_bad_repeat(int number) noexcept {
        if (number < 64) m_bad_repeats |= std::uint64_t{1} << number;
    }
    // One entry for each group number, as capture_count is the number of groups plus one.
    void reset_recursion_checks() {
        m_recursion_checks.assign(m_data->capture_count, 0);
    }
    // The state must be one with the layout of a brace. Groups that capture nothing, such as
    // look-aheads, have a negative index here.
    int group_of(re_state const* start_mark) const noexcept {
        return static_cast<re_brace const*>(start_mark)->index;
    }
    // Grows the marks to fit the group, and lets negative groups share entry 0. The reference is
    // good only until a call that grows the vector.
    unsigned char& recursion_check(int group) {
        if (group < 0) group = 0;
        if (static_cast<std::size_t>(group) >= m_recursion_checks.size())
            m_recursion_checks.resize(static_cast<std::size_t>(group) + 1, 0);
        return m_recursion_checks[static_cast<std::size_t>(group)];
    }
    // True while the walk is in a group it reached through a recursion, which is what bit 1 of any
    // entry says.
    bool inside_recursion() const noexcept {
        for (unsigned char check : m_recursion_checks)
            if (check & 1) return true;
        return false;
    }
    void resolve_recursions();
    void link_then_verbs();
    void choose_restart();
    void find_start_checks();
    void mark_leading_repeat();

    implementation_type* m_data;
    traits_type const& m_traits;
    // An offset into the program, or -1 while it is empty.
    std::ptrdiff_t m_last = -1;
    bool m_icase = false;
    bool m_has_backrefs = false;
    // Set by finalize when it meets a recurse state, so it is not yet true while the pattern is
    // being parsed.
    bool m_has_recursions = false;
    bool m_has_then = false;
    // One bit for each repeat entered by the current walk; cleared before each branch of each map.
    std::uint64_t m_bad_repeats = 0;
    static constexpr std::size_t start_map_step_limit = 5000;
    // Not set back between maps, so the limit covers the work for the expression as a whole, not
    // for each map.
    std::size_t m_start_map_steps = 0;
    // By group number. Bit 1: the walk has entered the group through a recursion. Bit 2: the walk
    // has gone on from the group's end to what follows a recursion into it.
    std::vector<unsigned char> m_recursion_checks;
    re_alt* m_building = nullptr;  // the state whose map create_start_maps is making
    unsigned char m_reached_building = 0;       // the branches that came back to it
    unsigned char m_reached_building_null = 0;  // ... where the walk asked for the null bits
    // While the lower and upper masks are zero, adjust_case_classes widens nothing, and word tests
    // use m_word_mask as it stands, so these must be set before sets are appended and the program
    // is finalized.
    class_mask m_lower_mask = 0;
    class_mask m_upper_mask = 0;
    class_mask m_alpha_mask = 0;
    class_mask m_word_mask = 0;
};

// Writes a fixed header followed by NUL-ended strings in this order: singles, folded members of
// ranges, the low and high end of each remaining range, then equivalence keys. The counts in the
// header tell where each part ends, so counts and order must change together. A null return leaves
// a half-written state behind, which append_set removes.
template <class charT, class traits>
re_state* state_builder<charT, traits>::append_long_set(set_type const& set) {
    bool const collate = (flags() & regex_constants::collate_ranges) != 0;
    auto* state = static_cast<re_set_long*>(append_state(state_kind::long_set, sizeof(re_set_long)));
    std::ptrdiff_t const offset = m_last;
    auto const& ends = set.range_ends();
    // Under ignore_case a range of single characters becomes the folded
    // forms of its members, kept as singles (the subject is folded too).
    std::vector<bool> folded_range(ends.size() / 2, false);
    std::vector<std::basic_string<charT>> folded_members;
    // fold_range tries all 256 byte values, so ranges are expanded only for one-byte characters.
    if constexpr (sizeof(charT) == 1) {
        for (std::size_t i = 0; m_icase && i + 1 < ends.size(); i += 2) {
            // An end made of two characters can't be expanded byte by byte; such a range stays a
            // pair of strings.
            if (ends[i].second || ends[i + 1].second) continue;
            unsigned char members[256];
            if (!fold_range(ends[i].first, ends[i + 1].first, members)) return nullptr;
            folded_range[i / 2] = true;
            for (int c = 0; c < 256; ++c) {
                charT const ch = static_cast<charT>(c);
                // Only characters that are their own folded form are kept. If folding gives lower
                // case, A-C has the members A, B, C, a, b and c, and just a, b and c become
                // singles.
                if (members[c] && m_traits.translate(ch, true) == ch) folded_members.emplace_back(1, ch);
            }
        }
    }
    unsigned kept_ranges = 0;
    for (bool folded : folded_range) kept_ranges += folded ? 0 : 1;
    // The header is filled in before the first append_element, because that call may move the
    // buffer and leave `state` pointing into freed memory.
    state->singles = static_cast<unsigned>(set.singles().size() + folded_members.size());
    state->ranges = kept_ranges;
    state->equivalents = static_cast<unsigned>(set.equivalents().size());
    state->classes = adjust_case_classes(set.classes());
    state->negated_classes = adjust_case_classes(set.negated_classes());
    state->negated = set.negated();
    // Only a set without digraphs is sure to take one character, which single-state repeats and
    // look-behinds depend on.
    state->singleton = !set.has_digraphs();
    for (auto const& single : set.singles()) append_element(translated(single.str()));
    // A NUL is the empty element.
    for (auto const& member : folded_members)
        append_element(member.front() ? member : std::basic_string<charT>());
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
        if (folded_range[i / 2]) continue;
        std::basic_string<charT> low = translated(ends[i].str());
        std::basic_string<charT> high = translated(ends[i + 1].str());
        // With collating ranges the sort keys are stored in place of the characters, so that the
        // order test and later comparisons use the locale's order instead of code values.
        if (collate) {
            low = m_traits.transform(low.data(), low.data() + low.size());
            high = m_traits.transform(high.data(), high.data() + high.size());
        }
        if (low.compare(high) > 0) return nullptr;
        append_element(low);
        append_element(high);
    }
    for (auto const& equivalent : set.equivalents()) {
        std::basic_string<charT> const s = translated(equivalent.str());
        // The primary key is stored, not the character, so that characters differing only in
        // lesser ways, such as accents, can compare equal.
        std::basic_string<charT> key = m_traits.transform_primary(s.data(), s.data() + s.size());
        if (primary_key_empty(key)) return nullptr;
        append_element(key);
    }
    return state_at(offset);
}

// The folded forms of the characters between `low` and `high` as written,
// with every character that folds to one of them; false when the ends are
// out of order as written.
template <class charT, class traits>
bool state_builder<charT, traits>::fold_range(charT low, charT high, unsigned char* members) const {
    std::memset(members, 0, 256);
    // Works in two steps. First the folded form of each character in the range is noted here; then
    // each byte whose folded form was noted becomes a member. With folding to lower case, A-C
    // notes a, b and c, and the second step adds A, B and C as well.
    unsigned char folded[256] = {};
    if (flags() & regex_constants::collate_ranges) {
        auto const key_low = m_traits.transform(&low, &low + 1);
        auto const key_high = m_traits.transform(&high, &high + 1);
        if (key_low.compare(key_high) > 0) return false;
        // Keys need not follow byte order, so each byte is tested instead of running from one end
        // to the other.
        for (int i = 0; i < 256; ++i) {
            charT const c = static_cast<charT>(i);
            auto const key = m_traits.transform(&c, &c + 1);
            if (key_low.compare(key) <= 0 && key.compare(key_high) <= 0)
                folded[static_cast<unsigned char>(m_traits.translate(c, true))] = 1;
        }
    } else {
        // The ends are compared before folding: Z-a runs from 90 to 97 and is valid, while its
        // folded ends, z and a, would look out of order. The cast to unsigned char keeps bytes
        // above 127 from turning negative where char is signed.
        unsigned const lo = static_cast<unsigned char>(low);
        unsigned const hi = static_cast<unsigned char>(high);
        if (lo > hi) return false;
        for (unsigned i = lo; i <= hi; ++i)
            folded[static_cast<unsigned char>(m_traits.translate(static_cast<charT>(i), true))] = 1;
    }
    for (int i = 0; i < 256; ++i)
        if (folded[static_cast<unsigned char>(m_traits.translate(static_cast<charT>(i), true))])
            members[i] = 1;
    return true;
}

// Decides every byte in advance, so that matching a set is one look-up. Singles, ranges, classes
// and equivalences each only add members; negation comes last because it flips the finished map.
// Nothing is appended after the state itself, so `state` stays valid throughout.
template <class charT, class traits>
re_state* state_builder<charT, traits>::append_byte_set(set_type const& set) {
    static_assert(sizeof(charT) == 1, "byte sets need a one-byte character type");
    bool const collate = (flags() & regex_constants::collate_ranges) != 0;
    auto* state = static_cast<re_set*>(append_state(state_kind::byte_set, sizeof(re_set)));
    std::ptrdiff_t const offset = m_last;
    std::memset(state->map, 0, sizeof state->map);
    for (auto const& single : set.singles()) {
        // Marks each byte that folds to the same character: without regard to case, K marks both K
        // and k.
        charT const wanted = m_traits.translate(single.first, m_icase);
        for (int i = 0; i < 256; ++i)
            if (m_traits.translate(static_cast<charT>(i), m_icase) == wanted) state->map[i] = 1;
    }
    auto const& ends = set.range_ends();
    for (std::size_t r = 0; r + 1 < ends.size(); r += 2) {
        if (m_icase) {
            unsigned char members[256];
            if (!fold_range(ends[r].first, ends[r + 1].first, members)) return nullptr;
            // The subject is folded before the look-up.
            for (int i = 0; i < 256; ++i) {
                charT const c = static_cast<charT>(i);
                if (members[i] && m_traits.translate(c, true) == c) state->map[i] = 1;
            }
            continue;
        }
        charT const low = ends[r].first;
        charT const high = ends[r + 1].first;
        if (collate) {
            auto const key_low = m_traits.transform(&low, &low + 1);
            auto const key_high = m_traits.transform(&high, &high + 1);
            if (key_low.compare(key_high) > 0) return nullptr;
            for (int i = 0; i < 256; ++i) {
                charT const c = static_cast<charT>(i);
                auto const key = m_traits.transform(&c, &c + 1);
                if (key_low.compare(key) <= 0 && key.compare(key_high) <= 0) state->map[i] = 1;
            }
        } else {
            unsigned const lo = static_cast<unsigned char>(low);
            unsigned const hi = static_cast<unsigned char>(high);
            if (lo > hi) return nullptr;
            // The counter is wider than a byte so that a range ending at 255 can finish; a byte
            // counter would wrap to 0 and loop forever.
            for (unsigned i = lo; i <= hi; ++i) state->map[i] = 1;
        }
    }
    class_mask const classes = adjust_case_classes(set.classes());
    class_mask const negated_classes = adjust_case_classes(set.negated_classes());
    for (int i = 0; i < 256; ++i) {
        charT const c = static_cast<charT>(i);
        // A byte joins by being in a wanted class or by being outside a negated one: a set
        // containing \D gets every byte that is not a digit. The tests for zero keep a set without
        // classes from asking about an empty mask.
        if (classes && m_traits.isctype(c, classes)) state->map[i] = 1;
        if (negated_classes && !m_traits.isctype(c, negated_classes)) state->map[i] = 1;
    }
    for (auto const& equivalent : set.equivalents()) {
        std::basic_string<charT> const s = equivalent.str();
        auto const key = m_traits.transform_primary(s.data(), s.data() + s.size());
        if (primary_key_empty(key)) return nullptr;
        for (int i = 0; i < 256; ++i) {
            charT const c = static_cast<charT>(i);
            // Adds each byte that shares the element's primary key, so the element itself is
            // included.
            if (m_traits.transform_primary(&c, &c + 1) == key) state->map[i] = 1;
        }
    }
    if (set.negated())
        for (auto& member : state->map) member = !member;
    return state_at(offset);
}

// Does nothing if parsing has already failed. It must run once, after the last state: it turns
// distances into pointers in place, and a second run would take those pointers for distances. An
// error in one of its steps ends it, leaving the later results unset.
template <class charT, class traits>
void state_builder<charT, traits>::finalize(charT const* first, charT const* last) {
    if (m_data->status != 0) return;
    append_state(state_kind::match_end, sizeof(re_state));
    // The pattern's copy goes after the states; the buffer never grows again.
    m_data->program.align();
    std::size_t const length = static_cast<std::size_t>(last - first);
    // Taken before the pattern text is added, so that the loop below stops at the last state and
    // doesn't read text as states.
    std::size_t const program_size = m_data->program.size();
    auto* text = reinterpret_cast<charT*>(m_data->program.extend((length + 1) * sizeof(charT)));
    if (length) std::memcpy(text, first, length * sizeof(charT));
    text[length] = 0;
    m_data->expression = text;
    m_data->expression_length = length;
    m_data->status = 0;
    unsigned char* const base = m_data->program.data();
    m_data->first_state = reinterpret_cast<re_state*>(base);

    // Distances become pointers; repeats are numbered in program order.
    int repeat_number = 0;
    for (std::size_t offset = 0; offset < program_size;) {
        auto* state = reinterpret_cast<re_state*>(base + offset);
        // Kept in a local because the loop still needs the distance after the link has become a
        // pointer. A state at 32 with a distance of 48 is linked to base + 80, and the loop goes
        // on at 80.
        std::ptrdiff_t const step = state->next.i;
        state->next.p = step ? reinterpret_cast<re_state*>(base + offset + step) : nullptr;
        if (state->kind == state_kind::jump || state->kind == state_kind::alternative ||
            is_repeat_kind(state->kind)) {
            auto* jump = static_cast<re_jump*>(state);
            // A target is measured from the jump itself, not from the start of the program, so a
            // distance left at 0 would make the jump lead to itself.
            jump->target.p = reinterpret_cast<re_state*>(base + offset + jump->target.i);
        }
        if (state->kind == state_kind::alternative || is_repeat_kind(state->kind)) {
            auto* alt = static_cast<re_alt*>(state);
            // A cleared entry 0 says that this map has not been made yet; create_start_map relies
            // on it to know which nested maps it may reuse.
            std::memset(alt->map, 0, sizeof alt->map);
            alt->can_be_null = 0;
            alt->then_alternation = -1;
            alt->then_head = false;
        }
        if (is_repeat_kind(state->kind)) static_cast<re_repeat*>(state)->number = repeat_number++;
        if (state->kind == state_kind::recurse) m_has_recursions = true;
        if (!step) break;
        offset += static_cast<std::size_t>(step);
    }
    // Must come before the start maps and look-behind lengths, both of which follow a recursion
    // through its target pointer.
    if (m_has_recursions) {
        m_data->has_recursions = true;
        resolve_recursions();
        if (m_data->status != 0) return;
    }
    if (m_has_then) link_then_verbs();
    create_start_maps(m_data->first_state);
    if (m_data->status != 0) return;

    std::memset(m_data->start_map, 0, sizeof m_data->start_map);
    m_data->can_be_null = 0;
    m_bad_repeats = 0;
    if (m_has_recursions) reset_recursion_checks();
    // Both bits are used because the whole expression has no second branch to tell apart; a byte
    // that can begin a match simply gets both.
    create_start_map(m_data->first_state, m_data->start_map, &m_data->can_be_null,
                     map_take | map_skip, 0);
    if (m_data->status != 0) return;
    // Reads only the kinds of the first states. mark_leading_repeat needs the single-state repeat
    // kinds set by create_start_maps, and find_start_checks needs the finished start map.
    choose_restart();
    mark_leading_repeat();
    find_start_checks();
}

template <class charT, class traits>
void state_builder<charT, traits>::find_start_checks() {
    int count = 0, only = -1;
    for (int c = 0; c < 256; ++c) {
        if (m_data->start_map[c] & (map_take | map_skip)) {
            ++count;
            only = c;
        }
    }
    bool const can_be_null = (m_data->can_be_null & (map_take | map_skip)) != 0;
    // For the pattern abc only a (97) is admitted, so 97 is stored. Without regard to case a and A
    // both count, which gives -1. A match that can be empty may begin where no byte fits, so it
    // gives -1 too. The map_init bit in entry 0 is not counted.
    m_data->single_start_byte = count == 1 && !can_be_null ? only : -1;
    re_state* first = m_data->first_state;
    if (!first || first->kind != state_kind::start_mark || group_of(first) != 0) return;
    re_state* second = first->next.p;
    if (!second) return;
    // A literal directly after the opening mark begins every match, since an alternation would
    // have put its own state there. With ignore_case the stored text is folded and can't be
    // compared with the raw subject. The pointer leads into the program, which no longer grows.
    if (second->kind == state_kind::literal && !(flags() & regex_constants::ignore_case)) {
        auto* lit = static_cast<re_literal*>(second);
        m_data->leading_literal = literal_chars<charT>(lit);
        m_data->leading_literal_length = lit->length;
    }
    // If each byte that can follow the boundary is a word character, the boundary must be the
    // beginning of a word: \bcat qualifies, but \b(?:cat|-) admits a hyphen and does not. The test
    // of count keeps an empty map from passing for lack of a counterexample.
    if (second->kind == state_kind::word_boundary && !can_be_null && count > 0) {
        bool words = true;
        for (int c = 0; c < 256 && words; ++c)
            if ((m_data->start_map[c] & (map_take | map_skip)) &&
                !m_traits.isctype(static_cast<charT>(c), m_word_mask))
                words = false;
        m_data->starts_words = words;
    }
}

template <class charT, class traits>
void state_builder<charT, traits>::resolve_recursions() {
    auto& names = m_data->names;
    for (re_state* state = m_data->first_state; state; state = state->next.p) {
        if (state->kind == state_kind::condition_ref) {
            int const index = static_cast<re_brace*>(state)->index;
            // A condition on a name stores the hash h as -h - 1, which is below -0x40000000
            // because hashes start at 0x40000000: 0x40000005 is stored as -0x40000006 and turned
            // back here. The name may be defined later in the pattern, so this can be checked only
            // now.
            if (index < -0x40000000 && names.first_positive_index(-index - 1) <= 0) {
                fail_finalize(regex_constants::error_bad_pattern,
                              "Encountered a forward reference to a marked sub-expression that "
                              "does not exist.");
                return;
            }
        } else if (state->kind == state_kind::recurse) {
            auto* recurse = static_cast<re_recurse*>(state);
            std::ptrdiff_t group = recurse->target.i;
            // Values from 0x40000000 up are name hashes; the first definition of the name supplies
            // the group number, and an unknown name becomes -1 and ends in the error below.
            if (group >= 0x40000000) {
                auto range = names.equal_range(static_cast<int>(group));
                group = range.first != range.second ? range.first->index : -1;
            }
            re_state* target = nullptr;
            if (group >= 0) {
                for (re_state* s = m_data->first_state; s; s = s->next.p) {
                    if (s->kind == state_kind::start_mark && group_of(s) == group) {
                        target = s;
                        break;
                    }
                }
            }
            if (!target) {
                fail_finalize(regex_constants::error_bad_pattern,
                              "Encountered a forward reference to a recursive sub-expression "
                              "that does not exist.");
                return;
            }
            recurse->target.p = target;
            // Looks in the group's body for a repeat with a number above 0 and stores the number
            // before it: 3 gives 2. The group's own end mark stops the scan, so repeats behind the
            // group don't count.
            for (re_state* s = target->next.p; s; s = s->next.p) {
                if (s->kind == state_kind::end_mark && group_of(s) == group) break;
                if (is_repeat_kind(s->kind) && static_cast<re_repeat*>(s)->number != 0) {
                    recurse->resume = static_cast<re_repeat*>(s)->number - 1;
                    break;
                }
            }
        }
    }
}

// Gives each (*THEN) the innermost alternation it lies in: the chain of
// alternative states of one group, whose branches run from the chain's first
// state to the target of the jumps that end them. A conditional's two
// branches are no alternation.
template <class charT, class traits>
void state_builder<charT, traits>::link_then_verbs() {
    // The states are listed in program order, so their addresses rise, which the binary search in
    // index_of needs.
    std::vector<re_state*> states;
    for (re_state* s = m_data->first_state; s; s = s->next.p) states.push_back(s);
    auto index_of = [&](re_state const* s) -> std::size_t {
        return static_cast<std::size_t>(std::lower_bound(states.begin(), states.end(), s) -
                                        states.begin());
    };
    struct chain {
        std::size_t first;
        std::size_t end;
        re_alt* head;
    };
    std::vector<chain> chains;
    std::vector<bool> in_chain(states.size(), false);
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i]->kind != state_kind::alternative || in_chain[i]) continue;
        if (i > 0 && states[i - 1]->kind == state_kind::start_mark &&
            group_of(states[i - 1]) == mark_conditional)
            continue;
        auto* last = static_cast<re_alt*>(states[i]);
        in_chain[i] = true;
        // In a|b|c the first alternative leads to a second one, whose target is the branch c. The
        // later members are marked so that they don't start chains of their own.
        while (last->target.p && last->target.p->kind == state_kind::alternative) {
            last = static_cast<re_alt*>(last->target.p);
            in_chain[index_of(last)] = true;
        }
        // For a|b|c this is the index of c. The state before it is the jump that ends b, and its
        // target is the end of the whole alternation. Without a jump there, the end can't be found
        // this way and the chain is left out.
        std::size_t const last_branch = index_of(last->target.p);
        if (last_branch == 0 || last_branch >= states.size() ||
            states[last_branch - 1]->kind != state_kind::jump)
            continue;
        re_state const* end = static_cast<re_jump*>(states[last_branch - 1])->target.p;
        chains.push_back({i, end ? index_of(end) : states.size(), static_cast<re_alt*>(states[i])});
    }
    int next_number = 0;
    std::vector<int> numbers(chains.size(), -1);
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i]->kind != state_kind::verb_then) continue;
        // Among the alternations that enclose the verb, the one starting latest is the innermost.
        std::size_t best = chains.size();
        for (std::size_t c = 0; c < chains.size(); ++c) {
            if (chains[c].first < i && i < chains[c].end &&
                (best == chains.size() || chains[c].first > chains[best].first))
                best = c;
        }
        if (best == chains.size()) continue;
        if (numbers[best] < 0) {
            // Numbers go only to alternations that contain a verb, in the order in which the verbs
            // are met; a second verb in the same alternation reuses its number.
            numbers[best] = next_number++;
            chains[best].head->then_head = true;
            for (re_state* s = chains[best].head; s->kind == state_kind::alternative;
                 s = static_cast<re_alt*>(s)->target.p)
                static_cast<re_alt*>(s)->then_alternation = numbers[best];
        }
        static_cast<re_then*>(states[i])->alternation = numbers[best];
    }
}

template <class charT, class traits>
void state_builder<charT, traits>::create_start_maps(re_state* state) {
    bool const saved_icase = m_icase;
    struct pending {
        re_alt* state;
        bool icase;
    };
    // The case mode in force at each state is saved with it, because the maps are made from the
    // end backwards, where case switches can't be followed.
    std::vector<pending> list;
    std::vector<re_brace*> backsteps;
    for (; state; state = state->next.p) {
        if (state->kind == state_kind::case_switch) {
            m_icase = static_cast<re_case*>(state)->icase;
        } else if (state->kind == state_kind::alternative || is_repeat_kind(state->kind)) {
            list.push_back({static_cast<re_alt*>(state), m_icase});
        } else if (state->kind == state_kind::backstep) {
            backsteps.push_back(static_cast<re_brace*>(state));
        }
    }
    // Latest first, so that every nested map is ready when an outer one needs it.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        re_alt* alt = it->state;
        if (m_has_recursions) reset_recursion_checks();
        m_icase = it->icase;
        m_bad_repeats = 0;
        m_building = alt;
        m_reached_building = 0;
        m_reached_building_null = 0;
        // The first walk marks bytes that can begin the branch taken, the second those that can
        // begin the way past it. For a*b the repeat's map has map_take at a and map_skip at b, so
        // one look-up tells the matcher which ways are open.
        create_start_map(alt->next.p, alt->map, &alt->can_be_null, map_take, 0);
        if (m_data->status != 0) break;
        m_bad_repeats = 0;
        if (m_has_recursions) reset_recursion_checks();
        create_start_map(alt->target.p, alt->map, &alt->can_be_null, map_skip, 0);
        m_building = nullptr;
        if (m_data->status != 0) break;
        // A branch that comes back to this state without consuming anything
        // goes on as this state does: it can start wherever either branch can.
        for (unsigned char const mask : {map_take, map_skip}) {
            if (m_reached_building & mask)
                for (auto& entry : alt->map)
                    if (entry & (map_take | map_skip)) entry |= mask;
            if ((m_reached_building_null & mask) && (alt->can_be_null & (map_take | map_skip)))
                alt->can_be_null |= mask;
        }
        if (alt->kind == state_kind::repeat) {
            re_state* body = alt->next.p;
            re_state* after = body ? body->next.p : nullptr;
            // True only if the loop's body is one state: the body is followed directly by the jump
            // back, and behind that jump is the repeat's exit. Such repeats can be run without the
            // general loop. A literal must also be one character long, or the repeat would count
            // characters instead of whole literals.
            if (after && after->kind == state_kind::jump && after->next.p == alt->target.p) {
                switch (body->kind) {
                    case state_kind::any_char: alt->kind = state_kind::any_char_repeat; break;
                    case state_kind::literal:
                        if (static_cast<re_literal*>(body)->length == 1)
                            alt->kind = state_kind::char_repeat;
                        break;
                    case state_kind::byte_set: alt->kind = state_kind::byte_set_repeat; break;
                    case state_kind::long_set:
                        if (static_cast<re_set_long*>(body)->singleton)
                            alt->kind = state_kind::long_set_repeat;
                        break;
                    default: break;
                }
            }
        }
    }
    m_icase = saved_icase;
    if (m_data->status != 0) return;
    // Look-behind lengths need the single-state repeat kinds settled above.
    for (re_brace* backstep : backsteps) {
        int const length = lookbehind_length(backstep->next.p);
        if (length < 0) {
            fail_finalize(regex_constants::error_bad_pattern,
                          "Invalid lookbehind assertion encountered in the regular expression.");
            return;
        }
        // From here on the index holds the number of characters to step back.
        backstep->index = length;
    }
}

// The fixed length of a recursed group's text, or -1; computed once per
// group, and -1 for a group that recurses into itself.
template <class charT, class traits>
int state_builder<charT, traits>::recursed_group_length(re_state* start_mark) {
    int const group = group_of(start_mark);
    // Group 0 is the whole expression, which contains the look-behind itself, so it has no fixed
    // length.
    if (group <= 0) return -1;
    auto const slot = static_cast<std::size_t>(group);
    if (m_group_lengths.size() <= slot) m_group_lengths.resize(slot + 1, group_length_unknown);
    int& known = m_group_lengths[slot];
    if (known == group_length_pending) return -1;
    if (known != group_length_unknown) return known;
    known = group_length_pending;
    int const length = lookbehind_length(start_mark->next.p, group);
    // Written through the index, not through `known`: measuring the body may measure other groups
    // and grow the vector, which would leave the reference dangling.
    m_group_lengths[slot] = length;
    return length;
}

// The number of characters every path from `state` takes to the end of the
// look-behind (group 0) or of capture group `group`, or -1 when the paths
// differ or are not fixed. A (*ACCEPT) ends a path.
template <class charT, class traits>
int state_builder<charT, traits>::lookbehind_length(re_state* state, int group) {
    constexpr int int_max = 0x7FFFFFFF;
    std::int64_t length = 0;
    std::int64_t remembered = -1;
    struct branch {
        re_state* state;
        std::int64_t length;
    };
    // Branches still to be measured, each with the length reached at its fork. For ab|cd the walk
    // saves cd with 0 and measures ab as 2; it then takes cd from the stack, gets 2 again and
    // returns 2. For ab|c the second path gives 1, and the answer is -1.
    std::vector<branch> stack;
    while (state) {
        switch (state->kind) {
            case state_kind::start_mark: {
                int const index = group_of(state);
                // A look-ahead inside takes no characters, so the walk continues behind it by way
                // of the jump that follows its opening mark.
                if (index == mark_lookahead || index == mark_negative_lookahead) {
                    state = static_cast<re_jump*>(state->next.p)->target.p->next.p;
                    continue;
                }
                // The state after the opening mark is passed over as well; the body behind it is
                // measured like any other text.
                if (index == mark_independent) {
                    state = state->next.p->next.p;
                    continue;
                }
                break;
            }
            case state_kind::end_mark:
            case state_kind::verb_accept: {
                int const index = state->kind == state_kind::end_mark ? group_of(state) : 0;
                bool const ends = state->kind == state_kind::verb_accept ||
                                  (group == 0 ? index == mark_lookahead || index == mark_negative_lookahead
                                              : index == group);
                if (ends) {
                    if (remembered >= 0 && remembered != length) return -1;
                    if (stack.empty()) return static_cast<int>(length);
                    remembered = length;
                    state = stack.back().state;
                    length = stack.back().length;
                    stack.pop_back();
                    continue;
                }
                break;
            }
            case state_kind::literal: length += static_cast<re_literal*>(state)->length; break;
            case state_kind::any_char:
            case state_kind::byte_set: ++length; break;
            case state_kind::long_set:
                if (!static_cast<re_set_long*>(state)->singleton) return -1;
                ++length;
                break;
            case state_kind::jump: state = static_cast<re_jump*>(state)->target.p; continue;
            case state_kind::alternative:
                // Limits the branches waiting at once; a look-behind with more is rejected as not
                // fixed.
                if (stack.size() > 1024) return -1;
                stack.push_back({static_cast<re_jump*>(state)->target.p, length});
                break;
            case state_kind::any_char_repeat:
            case state_kind::char_repeat:
            case state_kind::byte_set_repeat:
            case state_kind::long_set_repeat: {
                auto* rep = static_cast<re_repeat*>(state);
                if (state->kind == state_kind::long_set_repeat &&
                    !static_cast<re_set_long*>(rep->next.p)->singleton)
                    return -1;
                // Each round takes one character, so a{3} adds 3, while a{2,3} has no fixed
                // length. The minimum is checked against the int range before it is converted and
                // added, so the sum can't overflow.
                if (rep->min != rep->max || rep->min > static_cast<std::uint64_t>(int_max) ||
                    length + static_cast<std::int64_t>(rep->min) > int_max)
                    return -1;
                length += static_cast<std::int64_t>(rep->min);
                state = rep->target.p;
                continue;
            }
            case state_kind::recurse: {
                int const inner = recursed_group_length(static_cast<re_recurse*>(state)->target.p);
                if (inner < 0) return -1;
                length += inner;
                break;
            }
            // These can take a varying amount of text, or an amount not known before matching.
            // States left to the default, such as anchors, add nothing.
            case state_kind::repeat:
            case state_kind::backref:
            case state_kind::combining:
            case state_kind::backstep: return -1;
            default: break;
        }
        if (length > int_max) return -1;
        state = state->next.p;
    }
    return -1;
}

// Marks in `map`, with `mask`, each byte that can come first when matching goes on from `state`,
// and sets `mask` in the null flags if it can go on without any byte. Either pointer may be null
// if that answer isn't wanted. A straight run of states is followed in the loop; forks call this
// again with a greater depth. Marks add up over calls, so two branches can be merged into one map.
template <class charT, class traits>
void state_builder<charT, traits>::create_start_map(re_state* state, unsigned char* map,
                                                    unsigned* null_flags, unsigned char mask,
                                                    int depth) {
    // Nesting this deep is an error, unlike the step limit below, which only makes the map
    // coarser.
    if (depth > 100) {
        fail_finalize(regex_constants::error_complexity, "Expression complexity exceeded.");
        return;
    }
    // Recursions can make the walk revisit the same states exponentially
    // often; past a fixed amount of work a map admits every byte, which only
    // costs the search some skipping.
    if (++m_start_map_steps > start_map_step_limit) {
        set_all_bytes(map, mask);
        if (null_flags) *null_flags |= mask;
        return;
    }
    // Marks made along one path are taken back when the call returns, even by an exception, so
    // that a sibling branch entering the same group isn't mistaken for an endless recursion.
    std::vector<unsigned char> const saved_checks = m_recursion_checks;
    struct restore_checks {
        state_builder* self;
        std::vector<unsigned char> const& saved;
        ~restore_checks() { self->m_recursion_checks = saved; }
    } restore{this, saved_checks};

    auto mark = [&](int i) {
        if (!map) return;
        map[i] |= mask;
        map[0] |= map_init;
    };
    bool icase = m_icase;
    // Is 0 only for the state reached directly by a jump: the jump sets -1 and the increment at
    // the end of the loop makes it 0. A repeat met that way may be at the end of one of its own
    // rounds, so its exit must be considered too.
    int not_last_jump = 1;
    // The one recursion this call has followed into its group; when the group's end mark is
    // reached, the walk returns to recursion_restart.
    re_recurse* recursion_start = nullptr;
    re_state* recursion_restart = nullptr;
    int recursion_group = 0;
    bool const collate = (flags() & regex_constants::collate_ranges) != 0;

    while (state && m_data->status == 0) {
        switch (state->kind) {
            case state_kind::case_switch:
                icase = static_cast<re_case*>(state)->icase;
                state = state->next.p;
                break;
            case state_kind::literal: {
                if (map) {
                    map[0] |= map_init;
                    // The stored character is already folded, so only the byte tried is folded
                    // here; k then admits both k and K. The rest of the literal doesn't matter for
                    // the first byte.
                    charT const first = literal_chars<charT>(static_cast<re_literal*>(state))[0];
                    for (int i = 0; i < 256; ++i)
                        if (m_traits.translate(static_cast<charT>(i), icase) == first) mark(i);
                }
                return;
            }
            case state_kind::end_line:
                if (map) {
                    map[0] |= map_init;
                    mark(0x0A);
                    mark(0x0D);
                    mark(0x0C);
                    mark(0x85);
                }
                // The next byte must be one of the line ends just marked, so what follows may not
                // add bytes to the map. It is walked with a null map, only to learn whether the
                // rest can match at the end of the input.
                if (null_flags) create_start_map(state->next.p, nullptr, null_flags, mask, depth + 1);
                return;
            case state_kind::recurse: {
                auto* recurse = static_cast<re_recurse*>(state);
                int const group = group_of(recurse->target.p);
                // The group was already entered on this path and no state that needs a byte came
                // in between, so matching would recurse forever.
                if (recursion_check(group) & 1) {
                    if (m_data->status == 0) m_data->status = regex_constants::error_bad_pattern;
                    m_data->expression = nullptr;
                    m_data->expression_length = 0;
                    if (!(flags() & regex_constants::no_throw))
                        throw_regex_error("Encountered an infinite recursion.",
                                          regex_constants::error_bad_pattern, 0);
                } else if (!recursion_start) {
                    // Only the first recursion is followed. A second one met before the first has
                    // returned is just marked, and the map then admits every byte.
                    recursion_start = recurse;
                    recursion_restart = recurse->next.p;
                    recursion_group = group;
                    recursion_check(group) |= 1;
                    state = recurse->target.p;
                    break;
                } else {
                    recursion_check(group) |= 1;
                }
                if (null_flags) *null_flags |= mask;
                set_all_bytes(map, mask);
                return;
            }
            // The captured text is known only while matching and may be empty, so any byte and the
            // end of the input are possible.
            case state_kind::backref:
                if (null_flags) *null_flags |= mask;
                set_all_bytes(map, mask);
                return;
            // The null flags are left alone, because this state needs a character.
            case state_kind::any_char: set_all_bytes(map, mask); return;
            case state_kind::match_end:
            case state_kind::verb_accept:
                // Nothing more is needed here, so whatever comes next is acceptable, including the
                // end of the input.
                set_all_bytes(map, mask);
                if (null_flags) *null_flags |= mask;
                return;
            case state_kind::word_start:
            case state_kind::word_end: {
                create_start_map(state->next.p, map, null_flags, mask, depth + 1);
                if (map) {
                    map[0] |= map_init;
                    bool const keep_word = state->kind == state_kind::word_start;
                    for (int i = 0; i < 256; ++i) {
                        bool const word = m_traits.isctype(static_cast<charT>(i), m_word_mask);
                        if (word != keep_word) map[i] &= static_cast<unsigned char>(~mask);
                    }
                }
                return;
            }
            // No byte can follow this point, so none is marked.
            case state_kind::buffer_end:
                if (null_flags) *null_flags |= mask;
                return;
            case state_kind::long_set: {
                auto* set = static_cast<re_set_long*>(state);
                if (!set->singleton) {
                    set_all_bytes(map, mask);
                    return;
                }
                if (map) {
                    map[0] |= map_init;
                    for (int i = 0; i < 256; ++i) {
                        charT const c = static_cast<charT>(i);
                        // The set is tried on each byte as a one-character subject; a returned
                        // position other than the start means that it matched.
                        if (long_set_match(set, &c, &c + 1, m_traits, icase, collate) != &c) mark(i);
                    }
                }
                return;
            }
            case state_kind::byte_set: {
                auto* set = static_cast<re_set*>(state);
                if (map) {
                    map[0] |= map_init;
                    for (int i = 0; i < 256; ++i) {
                        charT const c = m_traits.translate(static_cast<charT>(i), icase);
                        if (set->map[static_cast<unsigned char>(c)]) mark(i);
                    }
                }
                return;
            }
            case state_kind::jump:
                state = static_cast<re_jump*>(state)->target.p;
                not_last_jump = -1;
                break;
            case state_kind::alternative:
            case state_kind::repeat:
            case state_kind::any_char_repeat:
            case state_kind::char_repeat:
            case state_kind::byte_set_repeat:
            case state_kind::long_set_repeat: {
                auto* alt = static_cast<re_alt*>(state);
                if (alt == m_building && !inside_recursion()) {
                    // Its map is still being made; settled once both branches
                    // are. (Through a recursion the walk goes on, so that a
                    // recursion that comes back to itself is found.)
                    if (map) m_reached_building |= mask;
                    if (null_flags) m_reached_building_null |= mask;
                    return;
                }
                bool const is_repeat = state->kind != state_kind::alternative;
                // The nested map is ready. Its own take and skip bits say which way a byte leads,
                // but here it matters only that one of the allowed ways is open, so the byte gets
                // this walk's mask. For a+b entered afresh only a counts, because b can't come
                // before the first round.
                if (alt->map[0] & map_init) {
                    // A repeat entered afresh (not through a jump, which may
                    // be its own loop) that needs an iteration starts with its body.
                    unsigned char const bits =
                        is_repeat && static_cast<re_repeat*>(state)->min > 0 && not_last_jump != 0 &&
                                !m_has_recursions
                            ? map_take
                            : map_take | map_skip;
                    if (map) {
                        map[0] |= map_init;
                        for (int i = 0; i < 256; ++i)
                            if (alt->map[i] & bits) mark(i);
                    }
                    if (null_flags && (alt->can_be_null & bits)) *null_flags |= mask;
                    return;
                }
                // Coming back to a repeat whose map isn't ready means that its loop can go round
                // without a byte; admitting everything ends the walk.
                if (is_repeat && bad_repeat(static_cast<re_repeat*>(state)->number)) {
                    set_all_bytes(map, mask);
                    if (null_flags) *null_flags |= mask;
                    return;
                }
                if (is_repeat) set_bad_repeat(static_cast<re_repeat*>(state)->number);
                create_start_map(alt->next.p, map, null_flags, mask, depth + 1);
                // The way past a repeat counts only if it may run zero times, or if the walk came
                // from a jump and may have done its rounds. An alternation always has both ways.
                if (!is_repeat || static_cast<re_repeat*>(state)->min == 0 || not_last_jump == 0)
                    create_start_map(alt->target.p, map, null_flags, mask, depth + 2);
                return;
            }
            case state_kind::soft_buffer_end:
                if (map) {
                    map[0] |= map_init;
                    mark(0x0A);
                    mark(0x0D);
                }
                // The end of the input itself also satisfies this state, in addition to the line
                // ends marked above.
                if (null_flags) *null_flags |= mask;
                return;
            case state_kind::end_mark: {
                int const index = group_of(state);
                // The end of a group that isn't a capture, such as an assertion: its inner text
                // says nothing certain about what follows, so every byte is admitted.
                if (index < 0) {
                    set_all_bytes(map, mask);
                    if (null_flags) *null_flags |= mask;
                    return;
                }
                if (recursion_start && index != 0 && index == recursion_group) {
                    recursion_start = nullptr;
                    state = recursion_restart;
                    break;
                }
                // A group that is also the target of a recursion may have been entered from there,
                // so what follows the recursion can come next as well as what follows the group.
                // Bit 2 keeps the walk from doing this again for the same group.
                if (m_has_recursions && index > 0 && !(recursion_check(index) & 2)) {
                    for (re_state* s = m_data->first_state; s; s = s->next.p) {
                        if (s->kind == state_kind::recurse &&
                            group_of(static_cast<re_recurse*>(s)->target.p) == index) {
                            recursion_check(index) |= 2;
                            create_start_map(s->next.p, map, null_flags, mask, depth + 1);
                            break;
                        }
                    }
                }
                state = state->next.p;
                break;
            }
            case state_kind::verb_commit:
                // Every start must really be tried, because an attempt that reaches this verb and
                // then fails can end the search; skipping it would let a later start match. The
                // walk goes on for the sake of the null flags.
                set_all_bytes(map, mask);
                state = state->next.p;
                break;
            case state_kind::start_mark:
                if (group_of(state) == mark_independent) state = state->next.p->next.p;
                else state = state->next.p;
                break;
            default: state = state->next.p; break;
        }
        ++not_last_jump;
    }
}

template <class charT, class traits>
void state_builder<charT, traits>::choose_restart() {
    // Group marks take no text, so the first other state decides. In ^a|b that state is the
    // alternative and not the line start, so the search rightly tries every position.
    re_state* state = m_data->first_state;
    while (state && (state->kind == state_kind::start_mark || state->kind == state_kind::end_mark))
        state = state->next.p;
    int restart = restart_any;
    if (state) {
        switch (state->kind) {
            case state_kind::start_line: restart = restart_line; break;
            case state_kind::word_start: restart = restart_word; break;
            case state_kind::buffer_start: restart = restart_buf; break;
            case state_kind::continue_point: restart = restart_continue; break;
            default: break;
        }
    }
    m_data->restart = restart;
}

// Looks for a single-state repeat at the very beginning of the expression, passing over group
// marks, anchors and assertions, which take no characters. Any other state, including a general
// repeat or an alternative, means that there is none.
template <class charT, class traits>
void state_builder<charT, traits>::mark_leading_repeat() {
    re_state* state = m_data->first_state;
    while (state) {
        switch (state->kind) {
            case state_kind::start_mark: {
                int const index = group_of(state);
                if (index >= 0) {
                    state = state->next.p;
                } else if (index == mark_lookahead || index == mark_negative_lookahead) {
                    // Goes on behind the look-ahead, since a repeat inside it is not what the
                    // match begins with.
                    state = static_cast<re_jump*>(state->next.p)->target.p->next.p;
                } else if (index == mark_independent) {
                    state = state->next.p->next.p;
                } else {
                    // Other groups, such as a conditional, have no single beginning to follow.
                    return;
                }
                continue;
            }
            case state_kind::end_mark:
            case state_kind::start_line:
            case state_kind::end_line:
            case state_kind::word_boundary:
            case state_kind::not_word_boundary:
            case state_kind::word_start:
            case state_kind::word_end:
            case state_kind::buffer_start:
            case state_kind::buffer_end:
            case state_kind::continue_point: state = state->next.p; continue;
            case state_kind::any_char_repeat:
            case state_kind::char_repeat:
            case state_kind::byte_set_repeat:
            case state_kind::long_set_repeat:
                if (!m_has_backrefs) static_cast<re_repeat*>(state)->leading = true;
                return;
            default: return;
        }
    }
}

}  // namespace quelm::re_detail
