#pragma once

// The syntax flags a pattern is compiled under. Bits 0-1 choose the syntax
// (Perl-style, POSIX basic or literal); bits 8-13 mean one thing in the
// Perl-style syntax and another in the POSIX basic syntax; the rest hold for
// every syntax.

#include <cstdint>

namespace quelm {

using regex_syntax_flags = std::uint32_t;

namespace regex_constants {

inline constexpr regex_syntax_flags perl_syntax = 0;
inline constexpr regex_syntax_flags basic_syntax = 1;
inline constexpr regex_syntax_flags literal = 2;
inline constexpr regex_syntax_flags main_option_type = 3;

// Perl-style syntax.
inline constexpr regex_syntax_flags digits_not_backrefs = 0x100;  // \1..\9 are octal escapes
inline constexpr regex_syntax_flags no_extensions = 0x200;        // no (?...), lazy, possessive
inline constexpr regex_syntax_flags no_multiline = 0x400;         // ^ and $ at buffer ends only
inline constexpr regex_syntax_flags free_spacing = 0x800;         // blanks ignored, # comments
inline constexpr regex_syntax_flags dot_newline = 0x1000;         // . matches line separators
inline constexpr regex_syntax_flags dot_no_newline = 0x2000;      // . never does

// POSIX basic syntax.
inline constexpr regex_syntax_flags no_class_brackets = 0x100;     // [[:name:]] is literal
inline constexpr regex_syntax_flags no_repeat_ranges = 0x200;      // \{ \} are literals
inline constexpr regex_syntax_flags escaped_plus_question = 0x400; // \+ \? are repeats
inline constexpr regex_syntax_flags escaped_alternation = 0x800;   // \| is alternation
inline constexpr regex_syntax_flags basic_extensions = 0x1000;     // + ? (?...) and more escapes

// Every syntax.
inline constexpr regex_syntax_flags no_escape_in_sets = 0x10000;
inline constexpr regex_syntax_flags newline_alternation = 0x20000;
inline constexpr regex_syntax_flags no_throw = 0x40000;
inline constexpr regex_syntax_flags failed_expression = 0x80000;
inline constexpr regex_syntax_flags ignore_case = 0x100000;
inline constexpr regex_syntax_flags collate_ranges = 0x200000;
inline constexpr regex_syntax_flags no_captures = 0x400000;
inline constexpr regex_syntax_flags keep_group_locations = 0x800000;
inline constexpr regex_syntax_flags no_empty_alternatives = 0x1000000;

}  // namespace regex_constants

}  // namespace quelm
