/*
 * Checks how the system locale name is chosen from LC_ALL, LC_CTYPE and LANG, in that order. Each
 * case fixes all three variables, so the settings of the surrounding process cannot influence it.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quelm/locale/util/encoding.hpp>

#include "global_state.hpp"

namespace {

using quelm::locale::util::get_system_locale;

// Sets (or unsets, for nullopt) the three variables for one case and puts
// back what the process had.
class locale_environment {
public:
    locale_environment(std::optional<std::string> const& lc_all,
                       std::optional<std::string> const& lc_ctype,
                       std::optional<std::string> const& lang)
        : lc_all_("LC_ALL", lc_all), lc_ctype_("LC_CTYPE", lc_ctype), lang_("LANG", lang) {}

private:
    locale_test::scoped_env const lc_all_, lc_ctype_, lang_;
};

TEST(SystemLocale, TakesTheFirstVariableThatIsSetAndNotEmpty) {
    using std::nullopt;
    struct Case {
        std::optional<std::string> lc_all, lc_ctype, lang;
        char const* want;
    };
    // An empty value is treated like an unset one: with LC_ALL "" the search moves on to LC_CTYPE,
    // and "C" is left when nothing remains.
    const Case cases[] = {
        {"fr_FR.UTF-8", "de_DE.UTF-8", "it_IT", "fr_FR.UTF-8"},
        {"", "de_DE.UTF-8", "it_IT", "de_DE.UTF-8"},
        {nullopt, "de_DE.UTF-8", "it_IT", "de_DE.UTF-8"},
        {"", "", "it_IT", "it_IT"},
        {nullopt, nullopt, "it_IT@euro", "it_IT@euro"},
        {"", "", "", "C"},
        {nullopt, nullopt, nullopt, "C"},
        // Returned as it is, not parsed or checked.
        {"not a locale", nullopt, nullopt, "not a locale"},
    };
    for (auto const& c : cases) {
        // Lives for one turn of the loop, so the old environment is back before the next case
        // begins.
        locale_environment env(c.lc_all, c.lc_ctype, c.lang);
        EXPECT_EQ(get_system_locale(true), c.want);
        // The flag changes nothing here: "it_IT" comes back without an encoding either way.
        EXPECT_EQ(get_system_locale(false), c.want);
    }
}

}  // namespace
