// The std backend's resolution through the real LCID table and locale data:
// names the runtime rejects resolve to the Windows English name of their
// locale where the runtime has a locale of that name (built by localedef into
// the build tree and found through LOCPATH).

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "std/std_backend.hpp"

extern "C" char const* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using namespace quelm::locale;
using impl_std::std_utf8_mode;

int const locpath_set = ::setenv("LOCPATH", QUELM_STD_LOCALES, 1);

TEST(StdResolutionWithWindowsNames, RejectedNamesFallBackToTheWindowsName) {
    ASSERT_EQ(locpath_set, 0);
    struct Case {
        char const* name;
        char const* runtime_name;
        std_utf8_mode mode;
    };
    Case const cases[] = {
        {"de_DE.windows-1252", "German_Germany", std_utf8_mode::none},
        {"de_DE.1252", "German_Germany", std_utf8_mode::none},
        {"en_US.ISO8859-1", "English_United States", std_utf8_mode::none},
        {"he_IL.ISO8859-8", "Hebrew_Israel", std_utf8_mode::none},
        {"he_IL.UTF-8", "Hebrew_Israel", std_utf8_mode::wide},
        // Another code page than the locale's ANSI one.
        {"de_DE.ISO8859-2", "C", std_utf8_mode::none},
        // A variant has no LCID, hence no Windows name.
        {"he_IL.UTF-8@x", "C.UTF-8", std_utf8_mode::wide},
        {"de_DE.windows-1252@x", "C", std_utf8_mode::none},
        // Accepted by the runtime as they are.
        {"de_DE.UTF-8", "de_DE.UTF-8", std_utf8_mode::runtime},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const r = impl_std::resolve_std_locale(c.name, false);
        EXPECT_EQ(r.runtime_name, c.runtime_name);
        EXPECT_EQ(r.mode, c.mode);
    }
}

}  // namespace
