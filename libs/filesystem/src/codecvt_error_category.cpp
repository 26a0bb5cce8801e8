/*
 * Turns the result values of std::codecvt conversions, 0 to 3, into readable error texts through
 * one shared category object.
 */
#include <string>

#include <quelm/filesystem/codecvt_error_category.hpp>

namespace quelm::filesystem {

namespace {

class codecvt_error_cat final : public system::error_category {
public:
    constexpr codecvt_error_cat() noexcept = default;

    char const* name() const noexcept override { return "codecvt"; }

    std::string message(int ev) const override {
        switch (ev) {
            case 0: return "ok";
            case 1: return "partial";
            case 2: return "error";
            case 3: return "noconv";
            // Takes every other int, negatives included, so an unlisted value still yields a text.
            default: return "unknown error";
        }
    }
};

// The constexpr constructor allows constant initialization, so other files' static initializers
// can already use it.
codecvt_error_cat const the_category;

}  // namespace

system::error_category const& codecvt_error_category() noexcept { return the_category; }

}  // namespace quelm::filesystem
