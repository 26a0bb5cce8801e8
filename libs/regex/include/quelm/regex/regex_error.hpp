#pragma once

// regex_error: what compiling (and later matching) a regular expression
// throws. It is a std::runtime_error whose what() is the whole message, with
// the error code (0 to 21, below) and the offset in the pattern where the
// error lies (0 when unknown). Always thrown wrapped (quelm::wrapexcept), so
// it can also be caught as quelm::exception.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <quelm/exception/wrapexcept.hpp>

namespace quelm {

namespace regex_constants {

// The error codes.
enum error_type : int {
    error_ok = 0,
    error_no_match = 1,
    error_bad_pattern = 2,
    error_collate = 3,
    error_ctype = 4,
    error_escape = 5,
    error_backref = 6,
    error_brack = 7,
    error_paren = 8,
    error_brace = 9,
    error_badbrace = 10,
    error_range = 11,
    error_space = 12,
    error_badrepeat = 13,
    error_end = 14,
    error_size = 15,
    error_right_paren = 16,
    error_empty = 17,
    error_complexity = 18,
    error_stack = 19,
    error_perl_extension = 20,
    error_unknown = 21,
};

}  // namespace regex_constants

using regex_error_code = regex_constants::error_type;

// The default text of a code; a code outside 0 to 21 reads "Unknown error.".
inline char const* default_error_messages(int code) noexcept {
    static char const* const texts[] = {
        "Success",
        "No match",
        "Invalid regular expression.",
        "Invalid collation character.",
        "Invalid character class name, collating name, or character range.",
        "Invalid or unterminated escape sequence.",
        "Invalid back reference: specified capturing group does not exist.",
        "Unmatched [ or [^ in character class declaration.",
        "Unmatched marking parenthesis ( or \\(.",
        "Unmatched quantified repeat operator { or \\{.",
        "Invalid content of repeat range.",
        "Invalid range end in character class",
        "Out of memory.",
        "Invalid preceding regular expression prior to repetition operator.",
        "Premature end of regular expression",
        "Regular expression is too large.",
        "Unmatched ) or \\)",
        "Empty regular expression.",
        "The complexity of matching the regular expression exceeded predefined bounds.  "
        "Try refactoring the regular expression to make each choice made by the state machine "
        "unambiguous.  This exception is thrown to prevent \"eternal\" matches that take an "
        "indefinite period time to locate.",
        "Ran out of stack space trying to match the regular expression.",
        "Invalid or unterminated Perl (?...) sequence.",
        "Unknown error.",
    };
    return code >= 0 && code <= 21 ? texts[code] : texts[21];
}

class regex_error : public std::runtime_error {
public:
    regex_error(std::string const& message, regex_error_code code, std::ptrdiff_t position)
        : std::runtime_error(message), code_(code), position_(position) {}
    explicit regex_error(regex_error_code code)
        : std::runtime_error(default_error_messages(code)), code_(code), position_(0) {}

    regex_error_code code() const noexcept { return code_; }
    std::ptrdiff_t position() const noexcept { return position_; }

private:
    regex_error_code code_;
    std::ptrdiff_t position_;
};

namespace re_detail {

[[noreturn]] inline void throw_regex_error(std::string const& message, regex_error_code code,
                                           std::ptrdiff_t position) {
    throw_wrapped(regex_error(message, code, position));
}

}  // namespace re_detail

}  // namespace quelm
