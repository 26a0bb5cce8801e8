#pragma once

// The errors of the program-options library. Every one is thrown wrapped
// (quelm::wrapexcept), so it is caught as its own class, any base, or
// quelm::exception.
//
// Most errors concern one option and carry a message template with
// placeholders such as %canonical_option%; the option's name, the token the
// user typed and the prefix style may be attached after the error was
// thrown (attach_context), and what() builds the text on demand, naming the
// option with the prefix the user used ("--", "-" or "/").

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <quelm/program_options/config.hpp>

namespace quelm::program_options {

// `value` converted to the local 8-bit encoding, or
// "<unrepresentable unicode string>" when that conversion fails.
QUELM_PROGRAM_OPTIONS_DECL std::string printable_value(std::wstring const& value);

class QUELM_PROGRAM_OPTIONS_DECL error : public std::logic_error {
public:
    explicit error(std::string const& text) : std::logic_error(text) {}
};

class QUELM_PROGRAM_OPTIONS_DECL reading_file : public error {
public:
    explicit reading_file(char const* filename)
        : error(std::string("can not read options configuration file '") + filename + "'") {}
};

class QUELM_PROGRAM_OPTIONS_DECL too_many_positional_options_error : public error {
public:
    too_many_positional_options_error()
        : error("too many positional options have been specified on the command line") {}
};

class QUELM_PROGRAM_OPTIONS_DECL invalid_command_line_style : public error {
public:
    explicit invalid_command_line_style(std::string const& text) : error(text) {}
};

class QUELM_PROGRAM_OPTIONS_DECL duplicate_option_error : public error {
public:
    explicit duplicate_option_error(std::string const& text) : error(text) {}
};

class QUELM_PROGRAM_OPTIONS_DECL error_with_option_name : public error {
public:
    // `option_style` is the prefix style in which the option is shown: 0,
    // allow_long, allow_dash_for_short, allow_slash_for_short or
    // allow_long_disguise.
    error_with_option_name(std::string const& template_, std::string const& option_name,
                           std::string const& original_token, int option_style);
    ~error_with_option_name() noexcept override {}

    // The message with every placeholder replaced. Never throws: a style
    // outside the five shows the option without a prefix.
    char const* what() const noexcept override;

    // When `name` has no non-empty substitution, `from` is replaced by `to`.
    void set_placeholder_default(std::string const& name, std::string const& from,
                                 std::string const& to) {
        substitution_defaults[name] = std::make_pair(from, to);
    }

    // Names the option (assign_option_name), records the token the user typed
    // and the prefix style; an error passing through a layer that knows them
    // gets them this way and is rethrown.
    void attach_context(std::string const& option_name, std::string const& original_token,
                        int option_style);
    virtual void assign_option_name(std::string const& option_name) {
        substitutions["option"] = option_name;
    }

protected:
    // "" for 0, "--" for allow_long, "-" for allow_dash_for_short and
    // allow_long_disguise, "/" for allow_slash_for_short; any other style
    // throws std::logic_error (not wrapped).
    std::string get_canonical_option_prefix() const;
    std::string get_canonical_option_name() const;
    virtual void substitute_placeholders(std::string const& error_template) const;
    // Replaces every `from` in the message, left to right; inserted text is
    // never searched again.
    void replace_token(std::string const& from, std::string const& to) const;

    int m_option_style;
    std::map<std::string, std::string> substitutions;
    std::map<std::string, std::pair<std::string, std::string>> substitution_defaults;
    std::string error_template;
    mutable std::string message;

private:
    // The prefix what() shows: the canonical one, or "" for a style outside
    // the five (what() must not throw).
    std::string display_prefix() const;
    std::string canonical_name(std::string const& prefix) const;
    friend class ambiguous_option;
};

class QUELM_PROGRAM_OPTIONS_DECL error_with_no_option_name : public error_with_option_name {
public:
    error_with_no_option_name(std::string const& template_, std::string const& original_token = "")
        : error_with_option_name(template_, "", original_token, 0) {}
    // These errors always show the token the user typed.
    void assign_option_name(std::string const&) override {}
};

class QUELM_PROGRAM_OPTIONS_DECL unknown_option : public error_with_no_option_name {
public:
    explicit unknown_option(std::string const& original_token = "")
        : error_with_no_option_name("unrecognised option '%canonical_option%'", original_token) {}
};

class QUELM_PROGRAM_OPTIONS_DECL ambiguous_option : public error_with_no_option_name {
public:
    explicit ambiguous_option(std::vector<std::string> const& alternatives)
        : error_with_no_option_name("option '%canonical_option%' is ambiguous"),
          m_alternatives(alternatives) {}
    ~ambiguous_option() noexcept override {}
    std::vector<std::string> const& alternatives() const noexcept { return m_alternatives; }

protected:
    void substitute_placeholders(std::string const& error_template) const override;

private:
    std::vector<std::string> m_alternatives;
};

class QUELM_PROGRAM_OPTIONS_DECL multiple_values : public error_with_option_name {
public:
    multiple_values()
        : error_with_option_name("option '%canonical_option%' only takes a single argument", "",
                                 "", 0) {}
};

class QUELM_PROGRAM_OPTIONS_DECL multiple_occurrences : public error_with_option_name {
public:
    multiple_occurrences()
        : error_with_option_name("option '%canonical_option%' cannot be specified more than once",
                                 "", "", 0) {}
};

class QUELM_PROGRAM_OPTIONS_DECL required_option : public error_with_option_name {
public:
    explicit required_option(std::string const& option_name)
        : error_with_option_name("the option '%canonical_option%' is required but missing", "",
                                 option_name, 0) {}
};

class QUELM_PROGRAM_OPTIONS_DECL validation_error : public error_with_option_name {
public:
    enum kind_t : int {
        single_argument_only = 30,
        argument_required = 31,
        bad_bool_argument = 32,
        bad_argument = 33,
        option_not_valid = 34,
    };

    validation_error(kind_t kind, std::string const& option_name = "",
                     std::string const& original_token = "", int option_style = 0)
        : error_with_option_name(get_template(kind), option_name, original_token, option_style),
          m_kind(kind) {}

    kind_t kind() const noexcept { return m_kind; }

protected:
    static std::string get_template(kind_t kind);

private:
    kind_t m_kind;
};

class QUELM_PROGRAM_OPTIONS_DECL invalid_bool_value : public validation_error {
public:
    explicit invalid_bool_value(std::string const& bad_value);
};

class QUELM_PROGRAM_OPTIONS_DECL invalid_option_value : public validation_error {
public:
    explicit invalid_option_value(std::string const& bad_value);
    explicit invalid_option_value(std::wstring const& bad_value);
};

class QUELM_PROGRAM_OPTIONS_DECL invalid_syntax : public error_with_option_name {
public:
    enum kind_t : int {
        unabbreviated_option_invalid = 30,
        unabbreviated_option_has_argument = 31,
        abbreviated_option_has_argument = 32,
        empty_argument_after_equals = 33,
        required_argument_missing = 34,
        option_takes_no_argument = 35,
        invalid_config_line = 36,
    };

    invalid_syntax(kind_t kind, std::string const& option_name = "",
                   std::string const& original_token = "", int option_style = 0)
        : error_with_option_name(get_template(kind), option_name, original_token, option_style),
          m_kind(kind) {}

    kind_t kind() const noexcept { return m_kind; }
    // The text the error is about: the canonical option name.
    virtual std::string offending_text() const { return get_canonical_option_name(); }

protected:
    static std::string get_template(kind_t kind);

    kind_t m_kind;
};

class QUELM_PROGRAM_OPTIONS_DECL invalid_command_line_syntax : public invalid_syntax {
public:
    invalid_command_line_syntax(kind_t kind, std::string const& option_name = "",
                                std::string const& original_token = "", int option_style = 0)
        : invalid_syntax(kind, option_name, original_token, option_style) {}
};

class QUELM_PROGRAM_OPTIONS_DECL invalid_config_file_syntax : public invalid_syntax {
public:
    invalid_config_file_syntax(std::string const& invalid_line, kind_t kind)
        : invalid_syntax(kind) {
        substitutions["invalid_line"] = invalid_line;
    }
    // The line the error is about.
    std::string offending_text() const override;
};

}  // namespace quelm::program_options

namespace quelm {

// split_unix: an escape character at the end of the text ("cannot end with
// escape") or before a character it cannot escape ("unknown escape
// sequence"). Thrown wrapped, with its throw location.
class QUELM_PROGRAM_OPTIONS_DECL escaped_list_error : public std::runtime_error {
public:
    explicit escaped_list_error(std::string const& what) : std::runtime_error(what) {}
};

}  // namespace quelm
