#include <cctype>

#include <quelm/program_options/parsers.hpp>

namespace quelm::program_options {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// The Windows rules: 2n backslashes before a quote give n backslashes and
// the quote opens or closes a quoted stretch; 2n+1 give n backslashes and a
// literal quote; backslashes before anything else stay as they are.
std::vector<std::string> split_winmain(std::string const& input) {
    std::vector<std::string> result;
    auto i = input.begin();
    auto const e = input.end();
    while (i != e && is_space(*i)) ++i;
    if (i == e) return result;

    std::string current;
    bool inside_quoted = false;
    bool empty_quote = false;
    std::size_t backslashes = 0;
    for (; i != e; ++i) {
        char const c = *i;
        if (c == '"') {
            if (backslashes % 2 == 0) {
                current.append(backslashes / 2, '\\');
                empty_quote = inside_quoted && current.empty();
                inside_quoted = !inside_quoted;
            } else {
                current.append(backslashes / 2, '\\');
                current += '"';
            }
            backslashes = 0;
        } else if (c == '\\') {
            ++backslashes;
        } else {
            current.append(backslashes, '\\');
            backslashes = 0;
            if (is_space(c) && !inside_quoted) {
                result.push_back(current);
                current.clear();
                empty_quote = false;
                while (i + 1 != e && is_space(*(i + 1))) ++i;
            } else {
                current += c;
            }
        }
    }
    current.append(backslashes, '\\');
    if (!current.empty() || inside_quoted || empty_quote) result.push_back(current);
    return result;
}

std::vector<std::wstring> split_winmain(std::wstring const& cmdline) {
    std::vector<std::wstring> result;
    for (auto const& token : split_winmain(to_internal(cmdline))) result.push_back(from_utf8(token));
    return result;
}

}  // namespace quelm::program_options
