#pragma once

// The sources of options: the command line, configuration files and the
// environment, each giving a basic_parsed_options for store(); and the
// splitting of one command-line string into tokens.
//
//   po::store(po::command_line_parser(argc, argv).options(desc).positional(p).run(), vm);
//   po::store(po::parse_config_file("app.conf", desc), vm);
//   po::store(po::parse_environment(desc, "APP_"), vm);

#include <istream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <quelm/function_n.hpp>
#include <quelm/program_options/config.hpp>
#include <quelm/program_options/detail/cmdline.hpp>
#include <quelm/program_options/detail/convert.hpp>
#include <quelm/program_options/option.hpp>
#include <quelm/program_options/options_description.hpp>
#include <quelm/program_options/positional_options.hpp>

namespace quelm::program_options {

template <class charT>
class basic_parsed_options;

template <>
class QUELM_PROGRAM_OPTIONS_DECL basic_parsed_options<char> {
public:
    explicit basic_parsed_options(options_description const* description, int prefix_style = 0)
        : description(description), prefix_style(prefix_style) {}

    std::vector<basic_option<char>> options;
    // What the options were parsed against (not owned).
    options_description const* description;
    // The prefix the user typed options with (0, allow_long,
    // allow_dash_for_short, allow_slash_for_short or allow_long_disguise):
    // error texts and display names use it.
    int prefix_style;
};

template <>
class QUELM_PROGRAM_OPTIONS_DECL basic_parsed_options<wchar_t> {
public:
    // The wide form of `narrow`, whose texts are UTF-8.
    explicit basic_parsed_options(basic_parsed_options<char> const& narrow);

    std::vector<basic_option<wchar_t>> options;
    options_description const* description;
    // The same options in UTF-8, as store() takes them.
    basic_parsed_options<char> utf8_options;
    int prefix_style;
};

using parsed_options = basic_parsed_options<char>;
using wparsed_options = basic_parsed_options<wchar_t>;

// The command-line front end over detail::cmdline. Wide tokens are handed to
// the engine as UTF-8.
template <class charT>
class basic_command_line_parser : private detail::cmdline {
public:
    explicit basic_command_line_parser(std::vector<std::basic_string<charT>> const& args)
        : detail::cmdline(to_internal(args)) {}
    // The tokens argv[1] .. argv[argc - 1].
    basic_command_line_parser(int argc, charT const* const argv[])
        : detail::cmdline(to_internal(
              argc > 1 ? std::vector<std::basic_string<charT>>(argv + 1, argv + argc)
                       : std::vector<std::basic_string<charT>>())) {}

    basic_command_line_parser& options(options_description const& desc) {
        detail::cmdline::set_options_description(desc);
        m_desc = &desc;
        return *this;
    }
    basic_command_line_parser& positional(positional_options_description const& desc) {
        detail::cmdline::set_positional_options(desc);
        return *this;
    }
    // A command_line_style bit set; 0 for the standard style.
    basic_command_line_parser& style(int style) {
        detail::cmdline::style(style);
        return *this;
    }
    basic_command_line_parser& extra_parser(ext_parser ext) {
        detail::cmdline::set_additional_parser(std::move(ext));
        return *this;
    }
    basic_command_line_parser& extra_style_parser(style_parser s) {
        detail::cmdline::extra_style_parser(std::move(s));
        return *this;
    }
    // Options the description does not know are kept (not_described).
    basic_command_line_parser& allow_unregistered() {
        detail::cmdline::allow_unregistered();
        return *this;
    }

    basic_parsed_options<charT> run() {
        basic_parsed_options<char> result(m_desc, detail::cmdline::get_canonical_option_prefix());
        result.options = detail::cmdline::run();
        if constexpr (std::is_same_v<charT, char>)
            return result;
        else
            return basic_parsed_options<charT>(result);
    }

private:
    options_description const* m_desc = nullptr;
};

using command_line_parser = basic_command_line_parser<char>;
using wcommand_line_parser = basic_command_line_parser<wchar_t>;

template <class charT>
basic_parsed_options<charT> parse_command_line(int argc, charT const* const argv[],
                                               options_description const& desc, int style = 0,
                                               ext_parser ext = ext_parser()) {
    return basic_command_line_parser<charT>(argc, argv)
        .options(desc)
        .style(style)
        .extra_parser(std::move(ext))
        .run();
}

// Lines "name = value", "# comments" and "[section]" lines that prefix the
// names after them with "section.". Only the first long name of each
// option is accepted, and names the description lacks are unknown_option
// unless `allow_unregistered`. Wide streams are read as UTF-8 internally.
template <class charT>
QUELM_PROGRAM_OPTIONS_DECL basic_parsed_options<charT> parse_config_file(
    std::basic_istream<charT>& is, options_description const& desc,
    bool allow_unregistered = false);

// Opens `filename` as given; a file that cannot be opened or read is
// reading_file. A wide file is decoded by the global locale's facet.
template <class charT = char>
QUELM_PROGRAM_OPTIONS_DECL basic_parsed_options<charT> parse_config_file(
    char const* filename, options_description const& desc, bool allow_unregistered = false);

// One option per environment variable whose name `name_mapper` maps to a
// non-empty option name. store() refuses names the description lacks.
QUELM_PROGRAM_OPTIONS_DECL parsed_options parse_environment(
    options_description const& desc, function_n<std::string, std::string> const& name_mapper);
// Variables named prefix + NAME, as the option "name" (lower-cased).
QUELM_PROGRAM_OPTIONS_DECL parsed_options parse_environment(options_description const& desc,
                                                            std::string const& prefix);
QUELM_PROGRAM_OPTIONS_DECL parsed_options parse_environment(options_description const& desc,
                                                            char const* prefix);

// Splits a command line the way a shell does: tokens end at a separator
// outside quotes; quote characters open and close quoted stretches; an
// escape character followed by 'n' is a newline, followed by a separator,
// quote or escape character is that character, and anything else throws
// escaped_list_error. Empty tokens are dropped.
QUELM_PROGRAM_OPTIONS_DECL std::vector<std::string> split_unix(
    std::string const& cmdline, std::string const& separators = " \t",
    std::string const& quotes = "'\"", std::string const& escapes = "\\");
QUELM_PROGRAM_OPTIONS_DECL std::vector<std::wstring> split_unix(
    std::wstring const& cmdline, std::wstring const& separators = L" \t",
    std::wstring const& quotes = L"'\"", std::wstring const& escapes = L"\\");

// Splits a command line by the Windows rules for quotes and backslashes.
QUELM_PROGRAM_OPTIONS_DECL std::vector<std::string> split_winmain(std::string const& cmdline);
QUELM_PROGRAM_OPTIONS_DECL std::vector<std::wstring> split_winmain(std::wstring const& cmdline);

}  // namespace quelm::program_options
