#pragma once

// The exception for an operating-system failure: the operation's prefix, ": ",
// then the code's text (message, category name and value).

#include <stdexcept>
#include <string>

#include <quelm/system/error_code.hpp>

namespace quelm::system {

class QUELM_SYMBOL_VISIBLE system_error : public std::runtime_error {
public:
    // A null prefix throws the standard logic error.
    system_error(int value, error_category const& category, char const* prefix)
        : system_error(error_code(value, category), prefix) {}
    system_error(error_code const& code, char const* prefix)
        : std::runtime_error(compose(code, prefix)), code_(code) {}
    system_error(error_code const& code, std::string const& prefix)
        : std::runtime_error(compose(code, prefix.c_str())), code_(code) {}
    system_error(int value, error_category const& category, std::string const& prefix)
        : system_error(error_code(value, category), prefix) {}

    error_code const& code() const noexcept { return code_; }

private:
    static std::string compose(error_code const& code, char const* prefix) {
        std::string what = code.what();
        std::string text(prefix);
        text += ": ";
        text += what;
        return text;
    }

    error_code code_;
};

}  // namespace quelm::system
