// The std backend: option handling, locale resolution and the dispatch of
// install() to the facet creators.

#include "std_backend.hpp"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <quelm/locale/gnu_gettext.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/util/decimal_text.hpp>
#include <quelm/locale/util/encoding.hpp>
#include <quelm/locale/util/gregorian.hpp>

#include "../backend_factories.hpp"
#include "../backend_options.hpp"
#include "../encoding_codepage.hpp"
#include "../win/lcid_table.hpp"

namespace quelm::locale::impl_std {

// Builds the name from parts that may each be absent. "German" and "Germany" give
// "German_Germany"; without a country the name is "German" alone, and without a code page
// ansi_codepage stays empty, which both resolvers test for.
windows_locale_names lookup_windows_names(std::string const& locale_name) {
    windows_locale_names names;
    std::uint32_t const lcid = impl_win::locale_to_lcid(locale_name);
    if (lcid == 0) return names;
    char language[256] = {};
    // The language is the one part that must be there: without it both fields are returned empty.
    if (win32::GetLocaleInfoA(lcid, win32::LOCALE_SENGLANGUAGE, language, sizeof language) == 0)
        return names;
    // Ends the text inside the buffer whatever the call wrote, as the assignment below reads up to
    // a zero byte.
    language[sizeof language - 1] = '\0';
    names.name = language;
    char country[256] = {};
    if (win32::GetLocaleInfoA(lcid, win32::LOCALE_SENGCOUNTRY, country, sizeof country) != 0) {
        country[sizeof country - 1] = '\0';
        names.name += "_";
        names.name += country;
    }
    char code_page[10] = {};
    if (win32::GetLocaleInfoA(lcid, win32::LOCALE_IDEFAULTANSICODEPAGE, code_page,
                              sizeof code_page) != 0) {
        code_page[sizeof code_page - 1] = '\0';
        names.ansi_codepage = code_page;
    }
    return names;
}

// Tries the name by constructing a locale, since the standard library offers no query for it; an
// unknown name makes the constructor throw. The probe itself is discarded.
bool std_locale_accepts(std::string const& name) {
    try {
        std::locale probe(name.c_str());
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

bool same_encoding(std::string const& a, std::string const& b) {
    return util::normalize_encoding(a) == util::normalize_encoding(b);
}

namespace {

// The runtime name of a locale whose encoding is not UTF-8: the name itself,
// else its Windows name when that names the same code page, else "C".
std::string resolve_legacy(std::string const& name, util::locale_data const& data,
                           windows_locale_names const& win) {
    if (std_locale_accepts(name)) return name;
    // The Windows name is considered only with a known code page, because without one nothing
    // shows that it has the requested encoding.
    if (win.name.empty() || win.ansi_codepage.empty() || !std_locale_accepts(win.name))
        return "C";
    // Compares as text first, then by code page number, so an encoding name whose normalised text
    // is not the bare number can still match "1252".
    if (same_encoding(data.encoding(), win.ansi_codepage)) return win.name;
    int acp = 0;
    if (!util::try_parse_integer(win.ansi_codepage, acp)) return "C";
    if (util::encoding_to_windows_codepage(data.encoding()) == acp) return win.name;
    // ISO8859-1 and windows-1252 agree except at 0x80 to 0x9F, so a request for "de_DE.ISO8859-1"
    // may be served by "German_Germany" with code page 1252. The next test does the same for
    // Hebrew, whose letters have the same bytes in both encodings.
    if (acp == util::encoding_to_windows_codepage("windows-1252") &&
        same_encoding(data.encoding(), "ISO8859-1"))
        return win.name;
    if (acp == util::encoding_to_windows_codepage("windows-1255") &&
        same_encoding(data.encoding(), "ISO8859-8"))
        return win.name;
    return "C";
}

// The first of the UTF-8 fallbacks the runtime accepts; "C" always is.
std::string resolve_utf8_fallback(util::locale_data const& data,
                                  windows_locale_names const& win) {
    std::vector<std::string> candidates;
    // The encoding of the Windows name is not compared here: in this mode text goes through the
    // wide facets, so language and country matter more than the narrow code page.
    if (!win.name.empty() && !win.ansi_codepage.empty()) candidates.push_back(win.name);
    // A copy, because each call below changes the encoding it holds; the three candidates share
    // their other parts, and the caller's data stays as parsed.
    util::locale_data copy = data;
    candidates.push_back(copy.encoding("UTF-8", true).to_string());
    candidates.push_back(copy.encoding("utf8", false).to_string());
    candidates.push_back(copy.encoding("", false).to_string());
    candidates.push_back("C.UTF-8");
    candidates.push_back("C.utf8");
    for (auto const& c : candidates)
        if (std_locale_accepts(c)) return c;
    return "C";
}

}  // namespace

std_resolution resolve_std_locale(std::string const& locale_id, bool use_ansi_encoding,
                                  windows_lookup const& lookup) {
    std_resolution r;
    // The flag is inverted because the parameter of get_system_locale asks for UTF-8.
    std::string const name =
        locale_id.empty() ? util::get_system_locale(!use_ansi_encoding) : locale_id;
    r.resolved_name = name;
    r.data.parse(name);  // a malformed name keeps the parts read
    // An empty lookup function is allowed and gives blank Windows names, so those candidates drop
    // out.
    windows_locale_names const win = lookup ? lookup(name) : windows_locale_names{};
    // The parsed encoding decides first, then the runtime. "de_DE.ISO8859-1" gives none;
    // "de_DE.UTF-8" gives runtime if the runtime accepts it under that name, and wide over a
    // fallback name if not.
    if (!r.data.is_utf8()) {
        r.mode = std_utf8_mode::none;
        r.runtime_name = resolve_legacy(name, r.data, win);
    } else if (std_locale_accepts(name)) {
        r.mode = std_utf8_mode::runtime;
        r.runtime_name = name;
    } else {
        r.mode = std_utf8_mode::wide;
        r.runtime_name = resolve_utf8_fallback(r.data, win);
    }
    return r;
}

namespace {

class std_localization_backend final
    : public detail::backend_with_options<std_localization_backend> {
public:
    std::locale install(std::locale const& base, category_t category,
                        char_facet_t type) override {
        // Must come before resolved_ is read, as the name and mode below refer into it. One
        // resolution then serves every category until invalid_ is set again.
        resolve();
        std::string const& name = resolved_.runtime_name;
        std_utf8_mode const mode = resolved_.mode;
        switch (category) {
        case category_t::conversion:
            return make_conversion_facets(base, name, type, mode);
        case category_t::collation:
            return make_collation_facet(base, name, type, mode);
        case category_t::formatting:
            return make_formatting_facets(base, name, type, mode);
        case category_t::parsing:
            return make_parsing_facets(base, name, type, mode);
        case category_t::messages:
            // Messages, like the calendar and the information below, work from the requested name
            // and not from runtime_name, so they still follow the request when the runtime falls
            // back to "C".
            return gnu_gettext::install_messages_facet(base, type, resolved_.data, options_.domains,
                                                       options_.paths);
        case category_t::codepage:
            return make_codepage_facet(base, name, type, mode);
        case category_t::calendar:
            return util::install_gregorian_calendar(base, resolved_.data.country());
        case category_t::information:
            return util::create_info(base, resolved_.resolved_name);
        default:
            return base;
        }
    }

private:
    void resolve() {
        if (!invalid_) return;
        // Stays pending until a resolution completes, so a failure part-way
        // is retried by the next install().
        resolved_ = resolve_std_locale(options_.locale_id, options_.use_ansi_encoding);
        invalid_ = false;
    }

    std_resolution resolved_;
};

}  // namespace

std::unique_ptr<localization_backend> new_std_backend() {
    return std::make_unique<std_localization_backend>();
}

}  // namespace quelm::locale::impl_std
