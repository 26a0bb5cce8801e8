#pragma once

#include <cstdint>

namespace quelm::charconv::detail {

// Decimal digits d1 d2 ... dn of a value = 0.d1d2...dn x 10^(exponent + 1):
// d1 is not zero, dn is not zero, and every digit after dn is zero.
struct exact_digits {
    char* digits;
    int count;
    int exponent;  // of the first digit
};

// The longest expansion of a double has 767 significant digits; `out`
// must hold exact_decimal_capacity characters.
inline constexpr int exact_decimal_capacity = 832;

// Every significant digit of m x 2^e (m non-zero, m < 2^64, e >= -1074).
exact_digits exact_decimal(std::uint64_t m, int e, char* out) noexcept;

}  // namespace quelm::charconv::detail
