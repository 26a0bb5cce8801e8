#pragma once

#include <cstdint>

namespace quelm::charconv::detail {

// Decimal digits d1 d2 ... dn of a value = 0.d1d2...dn x 10^(exponent + 1):
// d1 is not zero and dn is not zero. When the expansion was cut short
// (see digit_demand), dn is a '1' that only stands for "something non-zero
// follows"; the digits before it are exact.
struct exact_digits {
    char* digits;
    int count;
    int exponent;  // of the first digit
};

// How many significant digits the caller will keep: `count` of them, or,
// with `after_point`, as many as reach `count` places after the decimal
// point. Digits beyond the kept ones only decide the rounding, so the
// expansion may stop one digit after them.
struct digit_demand {
    long long count;
    bool after_point;
};

// The longest expansion of a double has 767 significant digits; `out`
// must hold exact_decimal_capacity characters.
inline constexpr int exact_decimal_capacity = 832;

// The significant digits of m x 2^e (m non-zero, m < 2^53, e >= -1074).
exact_digits exact_decimal(std::uint64_t m, int e, digit_demand demand, char* out) noexcept;

}  // namespace quelm::charconv::detail
