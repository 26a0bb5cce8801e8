#pragma once

// Message catalogs in the GNU gettext MO format, served as the
// message_format facet.
//
//   gnu_gettext::messages_info info;
//   info.language = "de"; info.country = "DE"; info.encoding = "UTF-8";
//   info.domains.emplace_back("app");
//   info.paths.push_back("/usr/share/locale");
//   std::locale loc(std::locale(), gnu_gettext::create_messages_facet<char>(info));
//
// For each domain the first catalog found along the search order is loaded:
// <path>/<folder>/<locale category>/<domain>.mo for each folder of
// get_lang_folders() and each path in turn. A catalog that cannot be opened
// or is empty is skipped; any other fault in it (a malformed file, a header
// without a charset, a charset that cannot be converted) throws
// std::runtime_error from the factory. A narrow catalog with a hash table
// whose charset is the locale's encoding (and whose keys need no conversion)
// is searched in place; every other catalog is converted into a map once.

#include <functional>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include <quelm/locale/config.hpp>
#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/message.hpp>
#include <quelm/locale/util/locale_data.hpp>

namespace quelm::locale::gnu_gettext {

struct QUELM_LOCALE_DECL messages_info {
    struct domain {
        // "name" or "name/encoding": the encoding of the domain's message
        // ids, UTF-8 when not given.
        domain(std::string const& text = std::string());
        domain(std::string name_, std::string encoding_)
            : name(std::move(name_)), encoding(std::move(encoding_)) {}
        std::string name;
        std::string encoding;
    };
    // Reads a whole catalog: (file name, locale encoding) -> its bytes, or
    // none when it does not exist.
    using file_loader_type =
        std::function<std::vector<char>(std::string const& file_name, std::string const& encoding)>;

    std::string language = "C";
    std::string country;
    std::string variant;
    std::string encoding;
    std::string locale_category = "LC_MESSAGES";
    std::vector<domain> domains;  // a domain's position is its id
    std::vector<std::string> paths;
    file_loader_type file_loader;  // when empty, catalogs are read from the file system

    // language_country@variant, language@variant, language_country,
    // language, leaving out the forms whose parts are empty. A folder never
    // holds '/', '\\' or "..": forms with such a part are left out (a
    // language holding one gives no folders at all).
    std::vector<std::string> get_lang_folders() const;
    // path/folder/locale category, for each folder, then each path.
    std::vector<std::string> get_catalog_paths() const;
};

// A new facet over the catalogs of `info`; install it in a locale, which then
// owns it.
template <class CharT>
QUELM_LOCALE_DECL message_format<CharT>* create_messages_facet(messages_info const& info);

// `base` plus a message facet of `type` (narrow or wide; any other type
// gives `base`) for the locale `data`, the domain texts `domains` and the
// search directories `paths`.
QUELM_LOCALE_DECL std::locale install_messages_facet(std::locale const& base, char_facet_t type,
                                                     util::locale_data const& data,
                                                     std::vector<std::string> const& domains,
                                                     std::vector<std::string> const& paths);

}  // namespace quelm::locale::gnu_gettext
