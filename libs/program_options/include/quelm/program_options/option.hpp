#pragma once

// One parsed option, as the parsers produce it and store() takes it.

#include <string>
#include <vector>

namespace quelm::program_options {

template <class charT>
class basic_option {
public:
    basic_option() = default;
    basic_option(std::string const& name, std::vector<std::basic_string<charT>> const& values)
        : name(name), values(values) {}

    // The key: the description's key once the parser found the option;
    // empty for a positional token until it gets a positional name.
    std::string name;
    // -1 for named options; 0, 1, 2, ... for positional tokens.
    int position = -1;
    std::vector<std::basic_string<charT>> values;
    // The tokens the option came from; the first is the one error texts name.
    std::vector<std::basic_string<charT>> source_tokens;
    // Not in the description; kept because unregistered options are allowed.
    bool not_described = false;
    // The name is matched ignoring case.
    bool ignore_case = false;
};

using option = basic_option<char>;
using woption = basic_option<wchar_t>;

}  // namespace quelm::program_options
