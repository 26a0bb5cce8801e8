/*
 * Turns the process environment into parsed options. Each entry is split into name and value, and
 * the mapper translates the name or drops the variable by returning an empty string. The prefix
 * overloads wrap their argument in a mapper and end in the general one. Names are not checked
 * against the description here.
 */
#include <cctype>

#include <quelm/program_options/parsers.hpp>

extern char** environ;

namespace quelm::program_options {
namespace detail {

// Maps PREFIX_NAME to "prefix_name" minus the prefix, lower-cased; names
// without the prefix map to nothing.
class prefix_name_mapper {
public:
    explicit prefix_name_mapper(std::string const& prefix) : prefix(prefix) {}

    std::string operator()(std::string const& name) const {
        std::string result;
        // The match is case-sensitive. With the prefix "APP_", "APP_LOG_DIR" becomes "log_dir",
        // while "APP_" alone becomes empty and is skipped like a mismatch.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            // The cast to unsigned char matters because tolower is undefined for negative values
            // other than EOF.
            for (std::size_t i = prefix.size(); i < name.size(); ++i)
                result += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
        return result;
    }

private:
    std::string prefix;
};

}  // namespace detail

parsed_options parse_environment(options_description const& desc,
                                 function_n<std::string, std::string> const& name_mapper) {
    parsed_options result(&desc, 0);
    // The array ends with a null pointer, and environ itself may be null.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string const text(*entry);
        // Splits at the first '=', so a value may contain more of them.
        std::size_t const equals = text.find('=');
        std::string const name = equals == std::string::npos ? text : text.substr(0, equals);
        std::string const value = equals == std::string::npos ? text : text.substr(equals + 1);
        std::string option_name = name_mapper(name);
        if (option_name.empty()) continue;
        basic_option<char> opt;
        opt.name = std::move(option_name);
        opt.values.push_back(value);
        result.options.push_back(std::move(opt));
    }
    return result;
}

parsed_options parse_environment(options_description const& desc, std::string const& prefix) {
    return parse_environment(desc, function_n<std::string, std::string>(
                                       detail::prefix_name_mapper(prefix)));
}

parsed_options parse_environment(options_description const& desc, char const* prefix) {
    return parse_environment(desc, std::string(prefix));
}

}  // namespace quelm::program_options
