#pragma once

// The command-line engine behind command_line_parser: turns argument tokens
// into parsed options, driven by a style word, a description and an
// optional positional description. Configure, then run() once.

#include <string>
#include <utility>
#include <vector>

#include <quelm/function_n.hpp>
#include <quelm/program_options/command_line_style.hpp>
#include <quelm/program_options/config.hpp>
#include <quelm/program_options/option.hpp>

namespace quelm::program_options {

class options_description;
class positional_options_description;

// Looks at the first token of the list; when it recognises it, erases what
// it consumed and returns the options read, else returns nothing.
using style_parser = function_n<std::vector<option>, std::vector<std::string>&>;
// Given one token, returns (name, value) for an option it recognises, or an
// empty name.
using ext_parser = function_n<std::pair<std::string, std::string>, std::string const&>;

namespace detail {

class QUELM_PROGRAM_OPTIONS_DECL cmdline {
public:
    cmdline(std::vector<std::string> const& args);
    cmdline(std::vector<std::string>&& args);
    // The tokens argv[1] .. argv[argc - 1].
    cmdline(int argc, char const* const* argv);

    // 0 means command_line_style::standard_style. A style that fails
    // check_style throws invalid_command_line_style and is not stored.
    void style(int style);
    // The prefix style error texts use for the active style.
    int get_canonical_option_prefix() const;
    void allow_unregistered();
    void set_options_description(options_description const& desc);
    void set_positional_options(positional_options_description const& positional);
    void set_additional_parser(ext_parser p);
    void extra_style_parser(style_parser s);

    // Consumes the tokens. On an error the tokens consumed so far are gone.
    std::vector<option> run();

    std::vector<option> parse_long_option(std::vector<std::string>& args);
    std::vector<option> parse_short_option(std::vector<std::string>& args);
    std::vector<option> parse_dos_option(std::vector<std::string>& args);
    std::vector<option> parse_disguised_long_option(std::vector<std::string>& args);
    std::vector<option> parse_terminator(std::vector<std::string>& args);
    std::vector<option> handle_additional_parser(std::vector<std::string>& args);

    void check_style(int style) const;
    bool is_style_active(command_line_style::style_t style) const;
    void init(std::vector<std::string> const& args);
    // Looks the option up, checks its value count and takes the values it
    // still needs from `other_tokens`.
    void finish_option(option& opt, std::vector<std::string>& other_tokens,
                       std::vector<style_parser> const& style_parsers);

private:
    // Moves deferred tokens back behind `args` until it holds `count`.
    void restore_tokens(std::size_t count);

    std::vector<std::string> args;
    int active_style;
    bool unregistered_allowed;
    options_description const* description;
    positional_options_description const* positional;
    ext_parser additional_parser;
    style_parser extra_parser;
    // During run(): the tokens after `args`, last first. Each parser erases
    // from the front of `args`, so run() keeps only a bounded stretch of the
    // tokens there and tops it up, which keeps a long command line linear.
    std::vector<std::string> deferred;
};

}  // namespace detail
}  // namespace quelm::program_options
