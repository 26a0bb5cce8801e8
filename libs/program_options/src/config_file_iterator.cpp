/*
 * Parses configuration text into options, one per call of get(). The common base class strips
 * comments, tracks sections and checks names, while the class template supplies lines from a
 * stream through the virtual read_line. The base constructor only records the allowed names. The
 * derived constructor makes the first get() call, since a virtual call made during base
 * construction would not reach its read_line.
 */
#include "config_file_iterator.hpp"

#include <iterator>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/program_options/detail/convert.hpp>
#include <quelm/program_options/errors.hpp>

namespace quelm::program_options::detail {
namespace {

std::string trim_blanks(std::string const& s) {
    std::size_t const first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    std::size_t const last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

bool starts_with(std::string const& text, std::string const& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

common_config_file_iterator::common_config_file_iterator(
    std::set<std::string> const& allowed_options, bool allow_unregistered)
    : allowed_names(allowed_options), accept_unregistered(allow_unregistered) {
    for (auto const& name : allowed_options) add_option(name.c_str());
}

void common_config_file_iterator::add_option(char const* name) {
    std::string const given(name);
    if (given.empty() || given.back() != '*') return;
    std::string const s = given.substr(0, given.size() - 1);
    // One look at each side is enough. A stored prefix that begins with s can only start at
    // lower_bound(s), and one that s begins with can only sit directly before it, as stored
    // prefixes never begin one another. With "ab" stored, adding "a*" finds it at i and adding
    // "abc*" finds it before i.
    auto const i = allowed_prefixes.lower_bound(s);
    std::string const* clash = nullptr;
    if (i != allowed_prefixes.end() && starts_with(*i, s)) clash = &*i;
    if (!clash && i != allowed_prefixes.begin() && starts_with(s, *std::prev(i)))
        clash = &*std::prev(i);
    if (clash)
        throw_wrapped(error("options '" + given + "' and '" + *clash +
                            "*' will both match the same arguments from the configuration file"));
    allowed_prefixes.insert(s);
}

bool common_config_file_iterator::allowed_option(std::string const& name) const {
    if (allowed_names.count(name)) return true;
    // With "abc" stored, the name "abcd" sorts after it and matches the predecessor. The bare name
    // "abc" makes lower_bound land on the entry itself, so it is not accepted through the
    // wildcard.
    auto const i = allowed_prefixes.lower_bound(name);
    return i != allowed_prefixes.begin() && starts_with(name, *std::prev(i));
}

void common_config_file_iterator::get() {
    std::string line;
    while (read_line(line)) {
        std::size_t const hash = line.find('#');
        // The cut ignores quoting, so a value can't contain '#'.
        if (hash != std::string::npos) line.erase(hash);
        std::string const s = trim_blanks(line);
        if (s.empty()) continue;
        if (s.front() == '[' && s.back() == ']' && s.size() > 1) {
            // "[]" names no section: it is refused below as a line without '='.
            if (s.size() > 2) {
                // Replaces the previous section instead of nesting in it. After "[net]" or
                // "[net.]" the line "port = 1" yields "net.port".
                section_prefix = s.substr(1, s.size() - 2);
                if (section_prefix.back() != '.') section_prefix += '.';
                continue;
            }
        }
        // Only the first '=' separates: "a = b=c" gives the value "b=c", and "a =" gives an empty
        // one.
        std::size_t const equals = s.find('=');
        if (equals == std::string::npos)
            throw_wrapped(invalid_config_file_syntax(s, invalid_syntax::invalid_config_line));
        std::string const name = section_prefix + trim_blanks(s.substr(0, equals));
        std::string const value = trim_blanks(s.substr(equals + 1));
        bool const registered = allowed_option(name);
        if (!registered && !accept_unregistered) throw_wrapped(unknown_option(name));
        current.name = name;
        current.values.assign(1, value);
        current.source_tokens.clear();
        current.source_tokens.push_back(name);
        current.source_tokens.push_back(value);
        current.not_described = !registered;
        return;
    }
    at_eof = true;
}

template <class charT>
basic_config_file_iterator<charT>::basic_config_file_iterator(
    std::basic_istream<charT>& is, std::set<std::string> const& allowed_options,
    bool allow_unregistered)
    : common_config_file_iterator(allowed_options, allow_unregistered), stream(&is) {
    get();
}

template <class charT>
bool basic_config_file_iterator<charT>::read_line(std::string& s) {
    std::basic_string<charT> line;
    // A last line without a newline is still delivered, because getline fails only when it
    // extracts nothing. False also covers a broken stream, so callers who must tell that from the
    // end check the stream itself.
    if (!std::getline(*stream, line, stream->widen('\n'))) return false;
    s = to_internal(line);
    return true;
}

// The member templates are defined in this source file, so other files can link only against these
// two instantiations.
template class basic_config_file_iterator<char>;
template class basic_config_file_iterator<wchar_t>;

}  // namespace quelm::program_options::detail
