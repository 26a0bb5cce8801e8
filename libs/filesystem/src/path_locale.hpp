#pragma once

// The process-wide path locale. Internal to the library.
//
// Replacing it never frees a locale that a conversion may still use: a
// conversion holds a path_locale_use for its whole length, and replaced
// locales are freed only when no conversion is in progress (by a later
// replacement or at exit); until then they wait on a retired list.

#include <locale>

namespace quelm::filesystem::detail {

class path_locale_use {
public:
    path_locale_use();
    ~path_locale_use();
    path_locale_use(path_locale_use const&) = delete;
    path_locale_use& operator=(path_locale_use const&) = delete;

    // The path locale's codecvt facet; std::bad_cast when it has none.
    std::codecvt<wchar_t, char, std::mbstate_t> const& facet() const;

private:
    std::locale const* locale_;
};

// The installed path locale, building the default one on first use.
std::locale const& current_path_locale();

// Run once at exit, after the dot paths are destroyed.
void destroy_path_locale() noexcept;

}  // namespace quelm::filesystem::detail
