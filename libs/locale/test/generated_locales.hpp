#pragma once

// Locales generated once per test binary through the default generator, with
// the environment pinned first: ICU reads its default locale and time zone
// from LC_ALL and TZ once, at first use.

#include <cstdlib>
#include <locale>
#include <map>
#include <string>

#include <quelm/locale/generator.hpp>

namespace quelm::locale::test {

inline std::locale const& generated_locale(std::string const& name) {
    static int const pinned = [] {
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TZ", "UTC", 1);
        return 0;
    }();
    (void)pinned;
    static generator gen;
    static std::map<std::string, std::locale> made;
    auto found = made.find(name);
    if (found == made.end()) found = made.emplace(name, gen.generate(name)).first;
    return found->second;
}

}  // namespace quelm::locale::test
