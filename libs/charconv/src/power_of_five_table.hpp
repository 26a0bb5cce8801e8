#pragma once

// 128-bit approximations of the powers of five, for the decimal fast parse.

#include <cstdint>

namespace quelm::charconv::detail {

inline constexpr int power_of_five_smallest_q = -342;
inline constexpr int power_of_five_largest_q = 308;

// T[q - power_of_five_smallest_q] = {high word, low word}: 5^q normalised to
// 128 bits with the top bit set, truncated for q >= 0 and rounded up for
// q < 0.
extern std::uint64_t const power_of_five_128[power_of_five_largest_q - power_of_five_smallest_q + 1]
                                           [2];

}  // namespace quelm::charconv::detail
