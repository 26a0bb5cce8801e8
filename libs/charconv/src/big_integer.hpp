#pragma once

// A fixed-capacity unsigned big integer for the exact comparisons of the
// decimal slow path: 62 limbs of 64 bits, least significant first, on the
// stack. An operation whose result would need more limbs fails and leaves
// the number unusable (the slow path sizes its inputs so that none does).

#include <cstdint>

namespace quelm::charconv::detail {

class big_integer {
public:
    static constexpr int capacity = 62;

    explicit big_integer(std::uint64_t value = 0) noexcept {
        if (value) limbs_[count_++] = value;
    }

    // this = this x factor + addend.
    bool multiply_add(std::uint64_t factor, std::uint64_t addend) noexcept {
        std::uint64_t carry = addend;
        for (int i = 0; i < count_; ++i) {
            unsigned __int128 product = static_cast<unsigned __int128>(limbs_[i]) * factor + carry;
            limbs_[i] = static_cast<std::uint64_t>(product);
            carry = static_cast<std::uint64_t>(product >> 64);
        }
        return push(carry);
    }

    bool multiply_power_of_five(std::int64_t exponent) noexcept;

    bool shift_left(std::int64_t bits) noexcept;

    // -1, 0 or 1 as a is below, equal to or above b.
    friend int compare(big_integer const& a, big_integer const& b) noexcept {
        if (a.count_ != b.count_) return a.count_ < b.count_ ? -1 : 1;
        for (int i = a.count_ - 1; i >= 0; --i)
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        return 0;
    }

private:
    bool push(std::uint64_t limb) noexcept {
        if (!limb) return true;
        if (count_ == capacity) return false;
        limbs_[count_++] = limb;
        return true;
    }

    std::uint64_t limbs_[capacity];
    int count_ = 0;
};

}  // namespace quelm::charconv::detail
