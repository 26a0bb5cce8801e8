// Configuration text, narrow and (when it is UTF-8) wide, through store.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <quelm/program_options.hpp>

namespace po = quelm::program_options;

namespace {

// Mixes plain, sectioned, repeatable and wildcard names, so that random text can reach different
// ways of matching a key.
struct fixture {
    po::options_description desc;
    fixture() {
        desc.add_options()
            ("a", po::value<std::string>(), "")
            ("server.port", po::value<int>(), "")
            ("list", po::value<std::vector<std::string>>()->composing(), "")
            ("ab*", po::value<std::string>(), "")
            ("s.flag", po::value<bool>(), "");
    }
};

// The map is dropped at once: what matters is which exceptions come out of parsing and storing.
void parse(std::istream& in, po::options_description const& desc, bool unregistered) {
    po::variables_map vm;
    po::store(po::parse_config_file(in, desc, unregistered), vm);
}

void parse(std::wistream& in, po::options_description const& desc, bool unregistered) {
    po::variables_map vm;
    po::store(po::parse_config_file(in, desc, unregistered), vm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static fixture const f;
    if (size < 1) return 0;
    // Just the lowest bit counts, so 0x00 and 0x02 both reject unknown names.
    bool const unregistered = data[0] & 1;
    // Built with an explicit length, so zero bytes stay in the text; a one-byte input gives an
    // empty file.
    std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
    try {
        std::istringstream in(text);
        parse(in, f.desc, unregistered);
    } catch (po::error const&) {
    }
    std::wstring wide;
    try {
        wide = quelm::from_utf8(text);
    } catch (std::logic_error const&) {
        // Text that is not UTF-8 has no wide form, so such an input ends after the narrow pass.
        return 0;
    }
    try {
        std::wistringstream in(wide);
        parse(in, f.desc, unregistered);
    } catch (po::error const&) {
    } catch (std::logic_error const&) {  // a value the C locale cannot hold
    }
    return 0;
}
