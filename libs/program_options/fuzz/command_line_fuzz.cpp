// Random tokens against a fixed description, in several styles, through
// store and notify; then the help text at a width taken from the input.
// Only the library's documented errors may come out.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/program_options.hpp>

namespace po = quelm::program_options;
namespace style = po::command_line_style;

namespace {

// One option for each kind of value the parser has to handle: switches, defaults, lists, wildcard
// names, wide strings and a name with only a short form. It is built once and only read
// afterwards, so no input affects the next.
struct fixture {
    po::options_description desc{"Fuzz", 60, 20};
    po::positional_options_description positional;
    fixture() {
        desc.add_options()
            ("help,h", "help\twith a hanging indent")
            ("verbose,v", po::bool_switch(), "a switch")
            ("version", "close to verbose")
            ("level,l", po::value<int>()->default_value(1)->implicit_value(2), "a level")
            ("name,n", po::value<std::string>(), "a name with a long description that wraps "
                                                 "over several lines of help text")
            ("list", po::value<std::vector<std::string>>()->multitoken()->composing(), "")
            ("ratio", po::value<double>(), "")
            ("flag", po::value<bool>(), "")
            ("D*", po::value<std::string>(), "")
            ("wide", po::wvalue<std::wstring>(), "")
            (",x", "short only");
        positional.add("name", 1).add("list", -1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static fixture const f;
    // The first two bytes are settings, the mode and the help width; the rest is the command line.
    if (size < 2) return 0;
    int const styles[] = {
        0,
        style::standard_style | style::allow_long_disguise,
        style::allow_short_form | style::allow_slash_for_short | style::short_allow_next |
            style::short_allow_adjacent | style::allow_long | style::long_allow_next,
        style::standard_style | style::case_fold,
        style::standard_style & ~style::allow_prefix_match & ~style::short_allow_bundling,
    };
    // One byte makes three choices: its remainder by 5 picks the style, bit 0x8 adds the
    // positional names and bit 0x10 admits unregistered options. For 0x1A, which is 26, the
    // remainder is 1, so the second style runs with both extras.
    std::uint8_t const mode = data[0];
    unsigned const width = data[1];
    // Starts with one empty token, so `back()` is valid from the first byte. Zero bytes separate:
    // a, 0, 0, b gives "a", "" and "b".
    std::vector<std::string> tokens(1);
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0)
            tokens.emplace_back();
        else
            tokens.back() += static_cast<char>(data[i]);
    }
    // An exception of any type not caught below leaves the function, which the fuzzer reports as a
    // crash.
    try {
        po::command_line_parser parser(tokens);
        parser.options(f.desc).style(styles[mode % 5]);
        if (mode & 0x8) parser.positional(f.positional);
        if (mode & 0x10) parser.allow_unregistered();
        po::variables_map vm;
        po::store(parser.run(), vm);
        po::notify(vm);
    } catch (po::error const& e) {
        (void)e.what();
    } catch (std::logic_error const&) {  // a value that is not valid UTF-8
    }
    std::ostringstream help;
    // Runs whether or not the tokens were accepted, and outside the `try`, so an exception from
    // printing counts as a failure at any width from 0 to 255.
    f.desc.print(help, width);
    return 0;
}
