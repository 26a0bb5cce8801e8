#pragma once

// The backend over the runtime's named locales (internal to the library).
//
// A requested name resolves to a name the runtime accepts and a mode that
// says how narrow UTF-8 text is served; the facet creators below work from
// the two.

#include <cstdint>
#include <functional>
#include <locale>
#include <memory>
#include <string>

#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/util/locale_data.hpp>

namespace quelm::locale::impl_std {

enum class std_utf8_mode : std::int32_t {
    none = 0,     // not UTF-8: the runtime's narrow facets serve as they are
    runtime = 1,  // UTF-8, accepted by the runtime under its own name
    wide = 2,     // UTF-8, not accepted: narrow facets built over the wide ones
};

// What the Windows locale registry knows of a name: its English name
// ("German_Germany") and its ANSI code page as decimal text ("1252"). Both
// empty when the name has no locale identifier.
struct windows_locale_names {
    std::string name;
    std::string ansi_codepage;
};
using windows_lookup = std::function<windows_locale_names(std::string const& locale_name)>;

// The registry lookup the backend uses.
windows_locale_names lookup_windows_names(std::string const& locale_name);

struct std_resolution {
    util::locale_data data;
    std::string resolved_name;  // the requested name, or the system's
    std::string runtime_name;   // the name every facet is built from
    std_utf8_mode mode = std_utf8_mode::none;
};

// Resolves `locale_id` (empty: the system locale, in its UTF-8 form unless
// `use_ansi_encoding`) against the runtime's locales.
std_resolution resolve_std_locale(std::string const& locale_id, bool use_ansi_encoding,
                                  windows_lookup const& lookup = lookup_windows_names);

// Whether the runtime constructs a std::locale of this name.
bool std_locale_accepts(std::string const& name);
// Whether two encoding names normalise to the same text.
bool same_encoding(std::string const& a, std::string const& b);

// The facet creators, one per category.
std::locale make_codepage_facet(std::locale const& base, std::string const& name,
                                char_facet_t type, std_utf8_mode mode);
std::locale make_collation_facet(std::locale const& base, std::string const& name,
                                 char_facet_t type, std_utf8_mode mode);
std::locale make_conversion_facets(std::locale const& base, std::string const& name,
                                   char_facet_t type, std_utf8_mode mode);
std::locale make_formatting_facets(std::locale const& base, std::string const& name,
                                   char_facet_t type, std_utf8_mode mode);
std::locale make_parsing_facets(std::locale const& base, std::string const& name,
                                char_facet_t type, std_utf8_mode mode);

// Whether the narrow std::collate of `loc` tells "a" from "b" and its keys
// agree with its comparison.
bool narrow_collation_ok(std::locale const& loc);

// The narrow time facet of mode wide: the wide time_put of `named`, its text
// encoded in UTF-8.
std::time_put<char>* new_utf8_time_put_from_wide(std::locale const& named);

// Narrow punctuation from wide punctuation: a separator or point outside
// printable ASCII cannot be one char.
struct narrow_separators {
    char thousands_sep;
    char decimal_point;
    std::string grouping;
};
narrow_separators narrow_separator_rule(wchar_t decimal_point, wchar_t thousands_sep,
                                        std::string const& grouping);

}  // namespace quelm::locale::impl_std
