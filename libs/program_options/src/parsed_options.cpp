/*
 * Builds the wide-character parse result from the narrow one, converting values and source tokens
 * from UTF-8 and copying the rest.
 */
#include <quelm/program_options/parsers.hpp>

namespace quelm::program_options {
namespace {

std::vector<std::wstring> widened(std::vector<std::string> const& texts) {
    std::vector<std::wstring> result;
    result.reserve(texts.size());
    for (auto const& t : texts) result.push_back(from_utf8(t));
    return result;
}

}  // namespace

// The complete narrow result is kept in utf8_options beside the converted one. Option names stay
// narrow in both, so only the texts in `values` and `source_tokens` are converted.
basic_parsed_options<wchar_t>::basic_parsed_options(basic_parsed_options<char> const& narrow)
    : description(narrow.description), utf8_options(narrow), prefix_style(narrow.prefix_style) {
    options.reserve(narrow.options.size());
    for (auto const& o : narrow.options) {
        basic_option<wchar_t> wide;
        wide.name = o.name;
        wide.position = o.position;
        wide.values = widened(o.values);
        wide.source_tokens = widened(o.source_tokens);
        wide.not_described = o.not_described;
        wide.ignore_case = o.ignore_case;
        options.push_back(std::move(wide));
    }
}

}  // namespace quelm::program_options
