#pragma once

// The states of a compiled program. Each starts at an 8-aligned offset of the
// program buffer with its kind and its link to the next state: a byte
// distance while the program is being built (0 = none), a pointer once it is
// finalized (null = none). Jump targets take the same two forms.

#include <cstddef>
#include <cstdint>

#include <quelm/regex/traits.hpp>

namespace quelm::re_detail {

enum class state_kind : int {
    start_mark = 0,
    end_mark = 1,
    literal = 2,
    start_line = 3,
    end_line = 4,
    any_char = 5,
    match_end = 6,
    word_boundary = 7,
    not_word_boundary = 8,
    word_start = 9,
    word_end = 10,
    buffer_start = 11,
    buffer_end = 12,
    backref = 13,
    long_set = 14,
    byte_set = 15,
    jump = 16,
    alternative = 17,
    repeat = 18,
    combining = 19,
    soft_buffer_end = 20,
    continue_point = 21,
    any_char_repeat = 22,
    char_repeat = 23,
    byte_set_repeat = 24,
    long_set_repeat = 25,
    backstep = 26,
    condition_ref = 27,
    case_switch = 28,
    recurse = 29,
    verb_fail = 30,
    verb_accept = 31,
    verb_commit = 32,
    verb_then = 33,
};

inline constexpr int state_kind_count = 34;

struct re_state;

union state_link {
    re_state* p;
    std::ptrdiff_t i;
};

struct re_state {
    state_kind kind;
    state_link next;
};

// Group indices of start_mark and end_mark below 1.
inline constexpr int mark_lookahead = -1;
inline constexpr int mark_negative_lookahead = -2;
inline constexpr int mark_independent = -3;
inline constexpr int mark_conditional = -4;
inline constexpr int mark_reset_start = -5;

// start_mark, end_mark, backref, backstep (index = look-behind length) and
// condition_ref.
struct re_brace : re_state {
    int index;
    bool icase;
};

// Followed by `length` characters.
struct re_literal : re_state {
    unsigned length;
};

// any_char: 0 never matches a line separator, 1 as the match flags say, 2 always.
inline constexpr unsigned char dot_mode_never = 0;
inline constexpr unsigned char dot_mode_flags = 1;
inline constexpr unsigned char dot_mode_always = 2;
struct re_dot : re_state {
    unsigned char mode;
};

// Followed by the NUL-terminated elements: the singles, then the ends of each
// range, then the equivalence keys.
struct re_set_long : re_state {
    unsigned singles;
    unsigned ranges;
    unsigned equivalents;
    class_mask classes;
    class_mask negated_classes;
    bool negated;
    bool singleton;  // no element has two characters
};

struct re_set : re_state {
    unsigned char map[256];
};

struct re_jump : re_state {
    state_link target;
};

// Start-map and can-be-null bits.
inline constexpr unsigned char map_take = 1;  // the first branch can start here
inline constexpr unsigned char map_skip = 2;  // the other branch can
inline constexpr unsigned char map_init = 4;  // (entry 0) the map is computed

// `then_alternation`: the number of the alternation (a chain of alternative
// states, the branches of one group) when a (*THEN) lies in it, else -1;
// `then_head` marks the chain's first state.
struct re_alt : re_jump {
    unsigned char map[256];
    unsigned can_be_null;
    int then_alternation;
    bool then_head;
};

inline constexpr std::uint64_t repeat_unbounded = ~std::uint64_t{0};

// repeat and its single-state forms (kinds 22 to 25).
struct re_repeat : re_alt {
    std::uint64_t min;
    std::uint64_t max;
    int number;
    bool leading;
    bool greedy;
};

// The target is the group's start_mark (while parsing: the group number or
// a name hash); `resume` is the repeat number to go on with.
struct re_recurse : re_jump {
    int resume;
};

// verb_then: the alternation it fails to the next branch of, or -1 when it
// lies in none (then it fails the whole attempt).
struct re_then : re_state {
    int alternation;
};

struct re_case : re_state {
    bool icase;
};

// verb_commit actions.
inline constexpr int commit_prune = 0;
inline constexpr int commit_skip = 1;
inline constexpr int commit_commit = 2;
struct re_commit : re_state {
    int action;
};

inline bool is_repeat_kind(state_kind k) noexcept {
    return k == state_kind::repeat || (k >= state_kind::any_char_repeat &&
                                       k <= state_kind::long_set_repeat);
}

inline bool has_target(state_kind k) noexcept {
    return k == state_kind::jump || k == state_kind::alternative || is_repeat_kind(k) ||
           k == state_kind::recurse;
}

// The characters after a literal's fields.
template <class charT>
charT* literal_chars(re_literal* state) noexcept {
    return reinterpret_cast<charT*>(state + 1);
}
template <class charT>
charT const* literal_chars(re_literal const* state) noexcept {
    return reinterpret_cast<charT const*>(state + 1);
}

}  // namespace quelm::re_detail
