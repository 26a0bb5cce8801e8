/*
 * Turns future error codes 1 to 4 into text through one shared category object, which
 * future_category() hands out by reference.
 */
#include <quelm/thread/future_category.hpp>

namespace quelm {

namespace thread_detail {

class QUELM_SYMBOL_VISIBLE future_error_category final : public system::error_category {
public:
    // Being constexpr, this constructor lets the object below be set up without code running at
    // start-up.
    constexpr future_error_category() noexcept = default;

    char const* name() const noexcept override { return "future"; }

    std::string message(int ev) const override {
        switch (ev) {
            case 1:
                return "The associated promise has been destructed prior to the associated state "
                       "becoming ready.";
            case 2:
                return "The future has already been retrieved from the promise or packaged_task.";
            case 3:
                return "The state of the promise has already been set.";
            case 4:
                return "Operation not permitted on an object without an associated state.";
            default:
                // Reached for 0 as well as for values above 4 or below 1; this text alone ends in
                // a newline.
                return "unspecified future_errc value\n";
        }
    }
};

namespace {
// Constant-initialised: valid before any initialiser of the process runs.
future_error_category the_future_category;
}  // namespace

}  // namespace thread_detail

system::error_category const& future_category() noexcept {
    return thread_detail::the_future_category;
}

}  // namespace quelm
