// The domains and the catalog search order of the message facets.

#include <quelm/locale/gnu_gettext.hpp>

namespace quelm::locale::gnu_gettext {

namespace {

// A folder name comes from the locale name, which may come from the
// environment: no part may lead the search out of its directory.
bool safe_folder_part(std::string const& part) {
    return part.find_first_of("/\\") == std::string::npos && part.find("..") == std::string::npos;
}

}  // namespace

messages_info::domain::domain(std::string const& text) {
    std::size_t const slash = text.find('/');
    if (slash == std::string::npos) {
        name = text;
        encoding = "UTF-8";
    } else {
        name = text.substr(0, slash);
        encoding = text.substr(slash + 1);
    }
}

std::vector<std::string> messages_info::get_lang_folders() const {
    std::vector<std::string> folders;
    if (language.empty() || !safe_folder_part(language)) return folders;
    bool const has_country = !country.empty() && safe_folder_part(country);
    bool const has_variant = !variant.empty() && safe_folder_part(variant);
    if (has_country && has_variant) folders.push_back(language + "_" + country + "@" + variant);
    if (has_variant) folders.push_back(language + "@" + variant);
    if (has_country) folders.push_back(language + "_" + country);
    folders.push_back(language);
    return folders;
}

std::vector<std::string> messages_info::get_catalog_paths() const {
    std::vector<std::string> const folders = get_lang_folders();
    std::vector<std::string> result;
    result.reserve(folders.size() * paths.size());
    for (std::string const& folder : folders)
        for (std::string const& path : paths)
            result.push_back(path + "/" + folder + "/" + locale_category);
    return result;
}

}  // namespace quelm::locale::gnu_gettext
