#pragma once

// Encoding names and the system's locale name.

#include <string>
#include <string_view>

#include <quelm/charconv/string_view.hpp>
#include <quelm/locale/config.hpp>

namespace quelm::locale::util {

// Keeps the ASCII letters (lower-cased) and digits of `enc`, in order, and
// drops every other byte: "UTF-8", "utf8" and "Utf_8" all give "utf8".
QUELM_LOCALE_DECL std::string normalize_encoding(quelm::core::basic_string_view<char> enc);
inline std::string normalize_encoding(std::string_view enc) {
    return normalize_encoding(quelm::core::basic_string_view<char>(enc));
}

// The name of the locale the process runs in: the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty, unchanged (not parsed); "C" when none
// is. (The platform has no user default locale to fall back on, so
// `use_utf8` never shows.)
QUELM_LOCALE_DECL std::string get_system_locale(bool use_utf8 = true);

}  // namespace quelm::locale::util
