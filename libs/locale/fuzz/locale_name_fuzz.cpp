// Parses arbitrary text as a locale name. A name that parses must print to a
// name that parses back to the same parts, and its parts must keep their
// forms; a variant must never be able to leave a catalog directory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <quelm/locale/util/encoding.hpp>
#include <quelm/locale/util/locale_data.hpp>

namespace {

using quelm::locale::util::locale_data;
using quelm::locale::util::normalize_encoding;

void check(bool condition) {
    if (!condition) std::abort();
}

bool all_of(std::string const& s, bool (*pred)(char)) {
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const name(reinterpret_cast<char const*>(data), size);
    locale_data d;
    bool const ok = d.parse(name);

    bool thrown = false;
    try {
        locale_data constructed(name);
    } catch (std::invalid_argument const&) {
        thrown = true;
    }
    check(thrown != ok);
    check(d.variant().find('/') == std::string::npos);
    check(d.variant().find('\\') == std::string::npos);
    check(d.variant().find("..") == std::string::npos);
    if (!ok) return 0;

    check(d.language() == "C" || (!d.language().empty() && all_of(d.language(), lower)));
    check(d.script().empty() ||
          (d.script().size() == 4 && upper(d.script()[0]) && lower(d.script()[1]) &&
           lower(d.script()[2]) && lower(d.script()[3])));
    check(d.country().empty() || all_of(d.country(), upper) ||
          (d.country().size() == 3 && all_of(d.country(), digit)));
    check(d.is_utf8() == (normalize_encoding(d.encoding()) == "utf8"));

    locale_data again;
    check(again.parse(d.to_string()));
    check(again.language() == d.language());
    check(again.script() == d.script());
    check(again.country() == d.country());
    check(again.variant() == d.variant());
    check(again.is_utf8() == d.is_utf8());
    // An encoding that means US-ASCII is not printed and reads back as "US-ASCII".
    if (normalize_encoding(d.encoding()) == "usascii")
        check(again.encoding() == "US-ASCII");
    else
        check(again.encoding() == d.encoding());
    return 0;
}
