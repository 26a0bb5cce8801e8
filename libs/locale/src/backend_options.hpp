#pragma once

// The options every backend takes: "locale" (the locale's name; empty for the
// system's), "message_path" and "message_application" (where catalogs are
// searched and which domains they hold, in the order given) and
// "use_ansi_encoding" ("true" asks the system locale for its narrow code page
// rather than UTF-8). Other names are ignored.

#include <string>
#include <vector>

namespace quelm::locale::detail {

struct backend_options {
    std::vector<std::string> paths;
    std::vector<std::string> domains;
    std::string locale_id;
    bool use_ansi_encoding = false;

    void set(std::string const& name, std::string const& value) {
        if (name == "locale")
            locale_id = value;
        else if (name == "message_path")
            paths.push_back(value);
        else if (name == "message_application")
            domains.push_back(value);
        else if (name == "use_ansi_encoding")
            use_ansi_encoding = value == "true";
    }

    void clear() { *this = backend_options(); }
};

}  // namespace quelm::locale::detail
