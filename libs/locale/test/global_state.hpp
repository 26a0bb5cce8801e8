#pragma once

// Scoped changes of process-wide state for tests: each puts back what it
// found when it goes, also when a failed assertion leaves the test early,
// so that the tests of one process pass in any order.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/time_zone.hpp>

namespace locale_test {

// The default time zone, set to `zone` for the scope.
class scoped_time_zone {
public:
    explicit scoped_time_zone(std::string const& zone)
        : saved_(quelm::locale::time_zone::global(zone)) {}
    scoped_time_zone(scoped_time_zone const&) = delete;
    scoped_time_zone& operator=(scoped_time_zone const&) = delete;
    ~scoped_time_zone() { quelm::locale::time_zone::global(saved_); }
    std::string const& saved() const { return saved_; }

private:
    std::string saved_;
};

// The process-wide backend manager, kept for the scope (replace it freely).
class scoped_backend_manager {
public:
    scoped_backend_manager() : saved_(quelm::locale::localization_backend_manager::global()) {}
    scoped_backend_manager(scoped_backend_manager const&) = delete;
    scoped_backend_manager& operator=(scoped_backend_manager const&) = delete;
    ~scoped_backend_manager() { quelm::locale::localization_backend_manager::global(saved_); }
    quelm::locale::localization_backend_manager const& saved() const { return saved_; }

private:
    quelm::locale::localization_backend_manager saved_;
};

// One environment variable, set to `value` (unset for nullopt) for the scope.
class scoped_env {
public:
    scoped_env(char const* name, std::optional<std::string> const& value) : name_(name) {
        if (char const* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    scoped_env(scoped_env const&) = delete;
    scoped_env& operator=(scoped_env const&) = delete;
    ~scoped_env() { set(saved_); }

private:
    void set(std::optional<std::string> const& value) const {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    char const* name_;
    std::optional<std::string> saved_;
};

}  // namespace locale_test
