#pragma once

// The match flags a search runs under. 0 is the usual value: the subject's
// start and end are line, word and buffer boundaries, . matches line
// separators unless the expression says otherwise, Perl-style expressions use
// Perl rules (first match found wins) and POSIX basic ones leftmost-longest.

#include <cstdint>

namespace quelm {

using regex_match_flags = std::uint32_t;

namespace regex_constants {

inline constexpr regex_match_flags match_default = 0;
inline constexpr regex_match_flags backstop_not_line_start = 0x1;
inline constexpr regex_match_flags end_not_line_end = 0x2;
inline constexpr regex_match_flags backstop_not_buffer_start = 0x4;
inline constexpr regex_match_flags end_not_buffer_end = 0x8;
inline constexpr regex_match_flags backstop_not_word_start = 0x10;
inline constexpr regex_match_flags end_not_word_end = 0x20;
inline constexpr regex_match_flags dot_excludes_newline = 0x40;
inline constexpr regex_match_flags dot_excludes_nul = 0x80;
inline constexpr regex_match_flags prev_available = 0x100;
inline constexpr regex_match_flags started = 0x200;
inline constexpr regex_match_flags any_match = 0x400;
inline constexpr regex_match_flags refuse_empty = 0x800;
inline constexpr regex_match_flags anchored_at_start = 0x1000;
inline constexpr regex_match_flags accept_partial = 0x2000;
inline constexpr regex_match_flags refuse_empty_at_start = 0x4000;
inline constexpr regex_match_flags whole_subject = 0x8000;
inline constexpr regex_match_flags perl_rules = 0x10000;
inline constexpr regex_match_flags posix_rules = 0x20000;
inline constexpr regex_match_flags no_groups = 0x40000;
inline constexpr regex_match_flags extra_captures = 0x80000;
inline constexpr regex_match_flags single_text_line = 0x100000;

}  // namespace regex_constants

}  // namespace quelm
