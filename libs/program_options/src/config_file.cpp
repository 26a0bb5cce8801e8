#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/program_options/errors.hpp>
#include <quelm/program_options/parsers.hpp>

#include "config_file_iterator.hpp"

namespace quelm::program_options {
namespace {

parsed_options read_config(detail::common_config_file_iterator& it,
                           options_description const& desc) {
    parsed_options result(&desc, 0);
    for (; !it.at_end(); it.get()) result.options.push_back(*it);
    return result;
}

template <class charT>
basic_parsed_options<charT> widen_result(parsed_options const& narrow);

template <>
parsed_options widen_result<char>(parsed_options const& narrow) {
    return narrow;
}

template <>
wparsed_options widen_result<wchar_t>(parsed_options const& narrow) {
    return wparsed_options(narrow);
}

// Appends the rest of `file` to `bytes`; false when a read fails (a
// directory's name opens, but reading it fails). Read through the stream, so
// that a failing read marks the stream instead of passing for the end.
bool read_all(std::ifstream& file, std::string& bytes) {
    char chunk[16384];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    return !file.bad();
}

}  // namespace

template <class charT>
basic_parsed_options<charT> parse_config_file(std::basic_istream<charT>& is,
                                              options_description const& desc,
                                              bool allow_unregistered) {
    std::set<std::string> allowed;
    for (auto const& option : desc.options()) {
        if (option->long_name().empty())
            throw_wrapped(
                error("abbreviated option names are not permitted in options configuration files"));
        allowed.insert(option->long_name());
    }
    detail::basic_config_file_iterator<charT> it(is, allowed, allow_unregistered);
    return widen_result<charT>(read_config(it, desc));
}

template <class charT>
basic_parsed_options<charT> parse_config_file(char const* filename,
                                              options_description const& desc,
                                              bool allow_unregistered) {
    // The name is used as given: no translation of path forms.
    std::ifstream file(filename, std::ios::binary);
    if (!file) throw_wrapped(reading_file(filename));
    if constexpr (std::is_same_v<charT, char>) {
        parsed_options result = parse_config_file(file, desc, allow_unregistered);
        if (file.bad()) throw_wrapped(reading_file(filename));
        return result;
    } else {
        // Decoded whole by the global locale's facet, as a wide file stream
        // would: such a stream ends silently at the first byte its facet
        // refuses, losing the rest of the file, where this reports it.
        std::string bytes;
        if (!read_all(file, bytes)) throw_wrapped(reading_file(filename));
        std::wstring text;
        try {
            text = from_local_8_bit(bytes);
        } catch (std::logic_error const&) {
            throw_wrapped(reading_file(filename));
        }
        std::wistringstream in(text);
        return parse_config_file(in, desc, allow_unregistered);
    }
}

template QUELM_PROGRAM_OPTIONS_DECL parsed_options parse_config_file(std::istream&,
                                                                     options_description const&,
                                                                     bool);
template QUELM_PROGRAM_OPTIONS_DECL wparsed_options parse_config_file(std::wistream&,
                                                                      options_description const&,
                                                                      bool);
template QUELM_PROGRAM_OPTIONS_DECL parsed_options parse_config_file<char>(
    char const*, options_description const&, bool);
template QUELM_PROGRAM_OPTIONS_DECL wparsed_options parse_config_file<wchar_t>(
    char const*, options_description const&, bool);

}  // namespace quelm::program_options
