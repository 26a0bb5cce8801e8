#pragma once

// The style word of the command-line parser: which token forms are options.

namespace quelm::program_options::command_line_style {

enum style_t {
    allow_long = 0x1,              // --name and --name=value
    allow_short_form = 0x2,        // short options exist (needs a dash and/or a slash)
    allow_dash_for_short = 0x4,    // -x
    allow_slash_for_short = 0x8,   // /x; the disguised-long parser also takes /name
    long_allow_adjacent = 0x10,    // checked by the style check only
    long_allow_next = 0x20,        // checked by the style check only
    short_allow_adjacent = 0x40,   // checked by the style check only
    short_allow_next = 0x80,       // checked by the style check only
    short_allow_bundling = 0x100,  // -abc may be -a -b -c when they take no value
    allow_prefix_match = 0x200,    // unambiguous prefixes of long names
    long_case_fold = 0x400,        // long names ignore case
    short_case_fold = 0x800,       // short names ignore case
    allow_long_disguise = 0x1000,  // -name for a long option
    case_fold = long_case_fold | short_case_fold,
    // --name=value and -xvalue are always accepted, and following tokens
    // always become values when an option needs them, whatever the four
    // adjacency bits say.
    standard_style = allow_short_form | allow_dash_for_short | long_allow_adjacent |
                    long_allow_next | short_allow_adjacent | short_allow_next |
                    short_allow_bundling | allow_prefix_match | allow_long,
};

}  // namespace quelm::program_options::command_line_style
