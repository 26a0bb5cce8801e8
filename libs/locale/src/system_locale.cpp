#include <cstdlib>

#include <quelm/locale/util/encoding.hpp>

namespace quelm::locale::util {

// The Windows road asks for the user's default locale when the environment
// names none; the platform has no such setting, so "C" is the last resort.
std::string get_system_locale(bool /*use_utf8*/) {
    for (char const* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        char const* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

}  // namespace quelm::locale::util
