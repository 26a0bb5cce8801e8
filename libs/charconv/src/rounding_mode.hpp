#pragma once

// The floating-point rounding mode as the parsers see it.

#include <cfenv>
#include <cfloat>

namespace quelm::charconv::detail {

// True in round-to-nearest mode: only there do 1 + m and 1 - m, for the
// smallest normal float m, both round to 1. The volatile load keeps the
// compiler from folding the test at build time.
inline bool rounding_to_nearest() noexcept {
    static volatile float const smallest_normal = FLT_MIN;
    float m = smallest_normal;
    return 1.0f + m == 1.0f - m;
}

// Switches to round-to-nearest for its lifetime when another mode is set, so
// that floating-point arithmetic and the C runtime's parsers round the way
// the parse contract says.
class round_to_nearest_scope {
public:
    round_to_nearest_scope() noexcept : saved_(rounding_to_nearest() ? -1 : std::fegetround()) {
        if (saved_ != -1) std::fesetround(FE_TONEAREST);
    }
    ~round_to_nearest_scope() {
        if (saved_ != -1) std::fesetround(saved_);
    }
    round_to_nearest_scope(round_to_nearest_scope const&) = delete;
    round_to_nearest_scope& operator=(round_to_nearest_scope const&) = delete;

private:
    int saved_;
};

}  // namespace quelm::charconv::detail
