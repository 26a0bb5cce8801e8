#pragma once

// The options every backend takes: "locale" (the locale's name; empty for the
// system's), "message_path" and "message_application" (where catalogs are
// searched and which domains they hold, in the order given) and
// "use_ansi_encoding" ("true" asks the system locale for its narrow code page
// rather than UTF-8). Other names are ignored.

#include <string>
#include <vector>

#include <quelm/locale/localization_backend.hpp>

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

// The option handling every backend shares. Setting or clearing an option
// marks the backend for resolution at its next install(); a clone copies
// the options alone and resolves afresh.
template <class Backend>
class backend_with_options : public localization_backend {
public:
    localization_backend* clone() const override {
        auto* copy = new Backend;
        copy->options_ = options_;
        return copy;
    }

    void set_option(std::string const& name, std::string const& value) override {
        invalid_ = true;
        options_.set(name, value);
    }

    void clear_options() override {
        invalid_ = true;
        options_.clear();
    }

protected:
    backend_options options_;
    bool invalid_ = true;
};

}  // namespace quelm::locale::detail
