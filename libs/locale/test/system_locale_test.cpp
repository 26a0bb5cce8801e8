#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quelm/locale/util/encoding.hpp>

namespace {

using quelm::locale::util::get_system_locale;

// Sets (or unsets, for nullopt) the three variables for one case and puts
// back what the process had.
class locale_environment {
public:
    locale_environment(std::optional<std::string> lc_all, std::optional<std::string> lc_ctype,
                       std::optional<std::string> lang) {
        for (int i = 0; i < 3; ++i) {
            char const* old = std::getenv(names[i]);
            if (old) saved_[i] = old;
        }
        set(0, lc_all);
        set(1, lc_ctype);
        set(2, lang);
    }
    ~locale_environment() {
        for (int i = 0; i < 3; ++i) set(i, saved_[i]);
    }

private:
    static constexpr char const* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    static void set(int i, std::optional<std::string> const& value) {
        if (value)
            ::setenv(names[i], value->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
    std::optional<std::string> saved_[3];
};

TEST(SystemLocale, TakesTheFirstVariableThatIsSetAndNotEmpty) {
    using std::nullopt;
    struct Case {
        std::optional<std::string> lc_all, lc_ctype, lang;
        char const* want;
    };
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
        locale_environment env(c.lc_all, c.lc_ctype, c.lang);
        EXPECT_EQ(get_system_locale(true), c.want);
        EXPECT_EQ(get_system_locale(false), c.want);
    }
}

}  // namespace
