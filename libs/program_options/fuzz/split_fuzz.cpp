// split_unix with the default and with input-chosen character sets, and a
// round trip for split_winmain: tokens quoted by the Windows rules split
// back into the same tokens.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <quelm/program_options.hpp>

namespace po = quelm::program_options;

namespace {

// Quotes `token` so that the Windows rules read it back unchanged.
std::string quote(std::string const& token) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : token) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    try {
        for (auto const& t : po::split_unix(text)) (void)t;
    } catch (quelm::escaped_list_error const&) {
    }
    if (size >= 3) {
        std::string const rest = text.substr(3);
        try {
            po::split_unix(rest, text.substr(0, 1), text.substr(1, 1), text.substr(2, 1));
        } catch (quelm::escaped_list_error const&) {
        }
    }
    std::vector<std::string> const tokens = po::split_winmain(text);
    std::string joined;
    for (auto const& t : tokens) {
        if (t.find('\0') != std::string::npos) return 0;  // not representable on a command line
        joined += quote(t) + " ";
    }
    if (po::split_winmain(joined) != tokens) std::abort();
    return 0;
}
