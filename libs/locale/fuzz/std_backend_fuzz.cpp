// Feeds arbitrary bytes to the std backend: as a locale name to resolve, and
// as UTF-8 text to the collation and case-mapping facets built over the wide
// facets of C.UTF-8. Resolution must end on a name the runtime accepts with
// a mode that matches the name's encoding; keys must order as comparisons
// do; mapped text must be valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/conversion.hpp>

#include "std/std_backend.hpp"

namespace {

using namespace quelm::locale;
using impl_std::std_utf8_mode;

void check(bool condition) {
    if (!condition) std::abort();
}

int sign(int v) { return (v > 0) - (v < 0); }

int key_order(std::string const& a, std::string const& b) {
    return sign(a.compare(b));
}

std::locale const& wide_collation() {
    static std::locale const l = impl_std::make_collation_facet(
        std::locale::classic(), "C.UTF-8", char_facet_t::narrow, std_utf8_mode::wide);
    return l;
}

std::locale const& wide_conversion() {
    static std::locale const l = impl_std::make_conversion_facets(
        std::locale::classic(), "C.UTF-8", char_facet_t::narrow, std_utf8_mode::wide);
    return l;
}

void resolve(std::string const& name) {
    if (name.empty() || name.size() > 64) return;
    auto const r = impl_std::resolve_std_locale(name, false, {});
    check(r.resolved_name == name);
    check(impl_std::std_locale_accepts(r.runtime_name));
    check((r.mode == std_utf8_mode::none) == !r.data.is_utf8());
}

void collate(std::string const& text) {
    std::size_t const cut = text.size() / 2;
    std::string const a = text.substr(0, cut), b = text.substr(cut);
    auto const& c = std::use_facet<std::collate<char>>(wide_collation());
    int const ab = c.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    int const ba = c.compare(b.data(), b.data() + b.size(), a.data(), a.data() + a.size());
    check(sign(ab) == -sign(ba));
    std::string const ka = c.transform(a.data(), a.data() + a.size());
    std::string const kb = c.transform(b.data(), b.data() + b.size());
    check(ka.size() % 4 == 0 && kb.size() % 4 == 0);
    check(key_order(ka, kb) == sign(ab));
    if (ab == 0) check(c.hash(a.data(), a.data() + a.size()) == c.hash(b.data(), b.data() + b.size()));
}

void map_case(std::string const& text, converter_base::conversion_type how) {
    auto const& cv = std::use_facet<converter<char>>(wide_conversion());
    std::string const out = cv.convert(how, text.data(), text.data() + text.size());
    if (how == converter_base::to_title || how == converter_base::normalize) {
        check(out == text);
        return;
    }
    // Throws on anything that is not valid UTF-8.
    (void)conv::utf_to_utf<char>(out.data(), out.data() + out.size(), conv::stop);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        resolve(text);
        break;
    case 1:
        collate(text);
        break;
    case 2:
        map_case(text, static_cast<converter_base::conversion_type>(data[0] / 4 % 5));
        break;
    default:
        map_case(text, converter_base::to_upper);
        map_case(text, converter_base::to_lower);
        break;
    }
    return 0;
}
