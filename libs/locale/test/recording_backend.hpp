/*
 * Lets a test check which options and installs reach a backend, and in what order. Each logged
 * line starts with the backend's name, so several backends can write to one log and still be told
 * apart. Clones share that log with their original through the shared_ptr, which keeps calls on
 * both in a single sequence.
 */
#pragma once

// A backend for tests: it records every call in a shared log, and each
// install() adds nothing to the locale.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/locale/localization_backend.hpp>

namespace locale_test {

using log_type = std::vector<std::string>;

class recording_backend : public quelm::locale::localization_backend {
public:
    recording_backend(std::string name, std::shared_ptr<log_type> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    // The copy gets its own name string but the same log, and cloning itself adds no line. The
    // caller owns the returned object.
    localization_backend* clone() const override {
        return new recording_backend(*this);
    }
    void set_option(std::string const& name, std::string const& value) override {
        log_->push_back(name_ + " " + name + "=" + value);
    }
    void clear_options() override { log_->push_back(name_ + " clear"); }
    std::locale install(std::locale const& base, quelm::locale::category_t category,
                        quelm::locale::char_facet_t type) override {
        std::ostringstream line;
        // std::hex stays in force, so the type is printed in hexadecimal as well, though without a
        // 0x prefix.
        line << name_ << " install 0x" << std::hex << static_cast<std::uint32_t>(category) << ' '
             << static_cast<std::uint32_t>(type);
        log_->push_back(line.str());
        return base;
    }

private:
    std::string name_;
    std::shared_ptr<log_type> log_;
};

inline std::unique_ptr<quelm::locale::localization_backend> make_recording(
    std::string name, std::shared_ptr<log_type> log) {
    return std::make_unique<recording_backend>(std::move(name), std::move(log));
}

// The log as one line per call, joined with "; ".
inline std::string joined(log_type const& log) {
    std::string out;
    for (auto const& line : log) out += (out.empty() ? "" : "; ") + line;
    return out;
}

}  // namespace locale_test
