// Multiplication by powers of five and shifts of the slow path's big integer.

#include "big_integer.hpp"

namespace quelm::charconv::detail {
namespace {

constexpr std::uint64_t power_of_five(int k) noexcept {
    std::uint64_t p = 1;
    for (int i = 0; i < k; ++i) p *= 5;
    return p;
}

// 5^27 is the largest power of five below 2^64.
constexpr int largest_limb_power_of_five = 27;
static_assert(power_of_five(largest_limb_power_of_five) == 0x6765C793FA10079Dull);

}  // namespace

// Multiplies by 5^27 while it can, then by the remaining smaller power, which fits one limb: 5^60
// goes as 27 + 27 + 6.
bool big_integer::multiply_power_of_five(std::int64_t exponent) noexcept {
    for (; exponent >= largest_limb_power_of_five; exponent -= largest_limb_power_of_five)
        if (!multiply_add(power_of_five(largest_limb_power_of_five), 0)) return false;
    return multiply_add(power_of_five(static_cast<int>(exponent)), 0);
}

bool big_integer::shift_left(std::int64_t bits) noexcept {
    // Zero has no limbs, so there would be no top limb to read.
    if (count_ == 0 || bits == 0) return true;
    std::int64_t const limb_shift = bits / 64;
    int const bit_shift = static_cast<int>(bits % 64);
    int const top = count_ - 1;
    // Shifting a limb by 64 is undefined, hence the bit_shift test. One limb with its top bit set,
    // shifted by 70, gives limb_shift 1, bit_shift 6 and three limbs.
    bool const grows = bit_shift && (limbs_[top] >> (64 - bit_shift)) != 0;
    std::int64_t const new_count = count_ + limb_shift + (grows ? 1 : 0);
    if (new_count > capacity) return false;
    if (grows) limbs_[top + limb_shift + 1] = limbs_[top] >> (64 - bit_shift);
    // Runs from the top down: limbs move to the same or a higher index, so going up could
    // overwrite ones still to be read.
    for (int i = top; i >= 0; --i) {
        std::uint64_t v = limbs_[i] << bit_shift;
        if (bit_shift && i > 0) v |= limbs_[i - 1] >> (64 - bit_shift);
        limbs_[i + limb_shift] = v;
    }
    for (std::int64_t i = 0; i < limb_shift; ++i) limbs_[i] = 0;
    count_ = static_cast<int>(new_count);
    return true;
}

}  // namespace quelm::charconv::detail
