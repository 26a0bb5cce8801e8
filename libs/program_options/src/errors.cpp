/*
 * Composes the texts of option errors from templates with %name% placeholders. Values are
 * collected in substitutions, by constructors or later through attach_context, and are filled in
 * only when what() is called. Context added while an exception travels upwards therefore still
 * reaches the message. Derived errors choose a template by kind, and ambiguous_option extends its
 * template before handing it to the base.
 */
#include <quelm/program_options/errors.hpp>

#include <algorithm>
#include <exception>
#include <set>

#include <quelm/program_options/detail/convert.hpp>
#include <quelm/program_options/command_line_style.hpp>

namespace quelm::program_options {

// Used while an error is being built, so a failed conversion yields a fixed text instead of an
// exception that would replace the real error.
std::string printable_value(std::wstring const& value) {
    try {
        return to_local_8_bit(value);
    } catch (std::exception const&) {
        return "<unrepresentable unicode string>";
    }
}

error_with_option_name::error_with_option_name(std::string const& template_,
                                               std::string const& option_name,
                                               std::string const& original_token,
                                               int option_style)
    : error(template_), m_option_style(option_style), error_template(template_) {
    // Each default replaces the whole phrase around a placeholder, so that no empty quotes remain.
    // Without a name, "option '%canonical_option%' is not valid" reads "option is not valid".
    set_placeholder_default("canonical_option", "option '%canonical_option%'", "option");
    set_placeholder_default("value", "argument ('%value%')", "argument");
    set_placeholder_default("prefix", "%prefix%", "");
    substitutions["option"] = option_name;
    substitutions["original_token"] = original_token;
}

char const* error_with_option_name::what() const noexcept {
    try {
        // The text is rebuilt on each call, so a pointer from an earlier what() may no longer be
        // valid after the next one.
        substitute_placeholders(error_template);
        return message.c_str();
    } catch (...) {  // out of memory while building the text
        return std::logic_error::what();
    }
}

void error_with_option_name::attach_context(std::string const& option_name,
                                            std::string const& original_token,
                                            int option_style) {
    assign_option_name(option_name);
    substitutions["original_token"] = original_token;
    m_option_style = option_style;
}

void error_with_option_name::replace_token(std::string const& from, std::string const& to) const {
    // An empty search text matches at every position and the loop would never end.
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not expanded again and again.
    for (std::size_t pos = message.find(from); pos != std::string::npos;
         pos = message.find(from, pos + to.size())) {
        message.replace(pos, from.size(), to);
    }
}

std::string error_with_option_name::get_canonical_option_prefix() const {
    switch (m_option_style) {
        case 0: return "";
        case command_line_style::allow_long: return "--";
        case command_line_style::allow_dash_for_short:
        case command_line_style::allow_long_disguise: return "-";
        case command_line_style::allow_slash_for_short: return "/";
    }
    // Reached when the style is a combination of flags or any other value; exactly one flag or 0
    // is expected.
    throw std::logic_error(
        "error_with_option_name::m_option_style can only be one of [0, allow_dash_for_short, "
        "allow_slash_for_short, allow_long_disguise or allow_long]");
}

// Gives the same prefix as get_canonical_option_prefix but an empty one for an unexpected style.
// An exception here would make what() lose the composed message and fall back to the raw one.
std::string error_with_option_name::display_prefix() const {
    switch (m_option_style) {
        case 0:
        case command_line_style::allow_long:
        case command_line_style::allow_dash_for_short:
        case command_line_style::allow_long_disguise:
        case command_line_style::allow_slash_for_short: return get_canonical_option_prefix();
    }
    return "";
}

namespace {

// A missing key reads like an empty value. The static string gives the returned reference
// something lasting to refer to in that case.
std::string const& lookup(std::map<std::string, std::string> const& m, char const* key) {
    static std::string const none;
    auto it = m.find(key);
    return it == m.end() ? none : it->second;
}

// The text from its first character that is neither '-' nor '/'; a text made
// only of those characters stays whole.
std::string strip_prefixes(std::string const& text) {
    std::size_t const first = text.find_first_not_of("-/");
    return first == std::string::npos ? text : text.substr(first);
}

}  // namespace

std::string error_with_option_name::canonical_name(std::string const& prefix) const {
    std::string const& option = lookup(substitutions, "option");
    std::string const& token = lookup(substitutions, "original_token");
    // Without an option name the token is shown exactly as it was given, with no prefix added.
    if (option.empty()) return token;
    std::string const stripped_token = strip_prefixes(token);
    std::string const stripped_option = strip_prefixes(option);
    if (m_option_style == command_line_style::allow_long ||
        m_option_style == command_line_style::allow_long_disguise)
        return prefix + stripped_option;
    if (m_option_style == 0) return stripped_option;
    // A short option is shown by the first letter of its token, as the token may carry the value
    // too: with the prefix "-", "-d5" gives "-d". Without a token the bare option name has to do.
    if (!stripped_token.empty()) return prefix + stripped_token[0];
    return stripped_option;
}

std::string error_with_option_name::get_canonical_option_name() const {
    return canonical_name(get_canonical_option_prefix());
}

void error_with_option_name::substitute_placeholders(std::string const& error_template) const {
    message = error_template;
    std::string const prefix = display_prefix();
    // The computed entries go into a copy, so substitutions keeps only what was supplied and a
    // later attach_context can't leave a stale name or prefix behind.
    std::map<std::string, std::string> values = substitutions;
    values["canonical_option"] = canonical_name(prefix);
    values["prefix"] = prefix;
    // Defaults have to run before the values. Once an empty value had replaced its placeholder,
    // the phrase the default looks for would no longer be found.
    for (auto const& [name, replacement] : substitution_defaults) {
        auto it = values.find(name);
        if (it == values.end() || it->second.empty())
            replace_token(replacement.first, replacement.second);
    }
    for (auto const& [name, value] : values) replace_token("%" + name + "%", value);
}

void ambiguous_option::substitute_placeholders(std::string const& original) const {
    // Alternatives are listed only for styles other than the two short ones. The emptiness test
    // also guarantees that distinct has a last element below.
    if (m_option_style == command_line_style::allow_dash_for_short ||
        m_option_style == command_line_style::allow_slash_for_short || m_alternatives.empty()) {
        error_with_option_name::substitute_placeholders(original);
        return;
    }
    // The set sorts the names and drops duplicates. With the prefix "--", the alternatives "sort",
    // "size", "size" end the message with "and matches '--size', and '--sort'".
    std::set<std::string> const distinct(m_alternatives.begin(), m_alternatives.end());
    std::string text = original + " and matches ";
    if (distinct.size() > 1) {
        for (auto it = distinct.begin(); std::next(it) != distinct.end(); ++it)
            text += "'%prefix%" + *it + "', ";
        text += "and ";
    } else if (m_alternatives.size() > 1) {
        // One name found several times: "size" twice gives "different versions of '--size'".
        text += "different versions of ";
    }
    text += "'%prefix%" + *distinct.rbegin() + "'";
    // The base call comes last because the appended names contain %prefix% placeholders that it
    // has to fill.
    error_with_option_name::substitute_placeholders(text);
}

std::string validation_error::get_template(kind_t kind) {
    switch (kind) {
        case single_argument_only:
            return "option '%canonical_option%' only takes a single argument";
        case argument_required:
            return "option '%canonical_option%' requires at least one argument";
        case bad_bool_argument:
            return "the argument ('%value%') for option '%canonical_option%' is invalid. Valid "
                   "choices are 'on|off', 'yes|no', '1|0' and 'true|false'";
        case bad_argument: return "the argument ('%value%') for option '%canonical_option%' is invalid";
        case option_not_valid: return "option '%canonical_option%' is not valid";
    }
    // Reached only for a kind outside the cases above.
    return "unknown error";
}

invalid_bool_value::invalid_bool_value(std::string const& bad_value)
    : validation_error(bad_bool_argument) {
    substitutions["value"] = bad_value;
}

invalid_option_value::invalid_option_value(std::string const& bad_value)
    : validation_error(bad_argument) {
    // An empty value triggers the default for "value", so the message says "the argument for
    // option" without empty parentheses.
    substitutions["value"] = bad_value;
}

invalid_option_value::invalid_option_value(std::wstring const& bad_value)
    : validation_error(bad_argument) {
    // Substitutions are narrow strings, so a wide value is converted here; one the locale can't
    // represent appears as the fixed text of printable_value.
    substitutions["value"] = printable_value(bad_value);
}

std::string invalid_syntax::get_template(kind_t kind) {
    switch (kind) {
        case unabbreviated_option_invalid:
            return "the unabbreviated option '%canonical_option%' is not valid";
        case unabbreviated_option_has_argument:
            return "the unabbreviated option '%canonical_option%' does not take any arguments";
        case abbreviated_option_has_argument:
            return "the abbreviated option '%canonical_option%' does not take any arguments";
        case empty_argument_after_equals:
            return "the argument for option '%canonical_option%' should follow immediately after "
                   "the equal sign";
        case required_argument_missing:
            return "the required argument for option '%canonical_option%' is missing";
        case option_takes_no_argument:
            return "option '%canonical_option%' does not take any arguments";
        case invalid_config_line:
            return "the options configuration file contains an invalid line '%invalid_line%'";
    }
    return "unknown command line syntax error for '%s'";
}

std::string invalid_config_file_syntax::offending_text() const {
    // Returns a copy, which outlives the exception, and an empty string if no line was recorded.
    return lookup(substitutions, "invalid_line");
}

}  // namespace quelm::program_options
