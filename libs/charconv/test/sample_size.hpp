#pragma once

// Random-sample sizes: full in the default build, a tenth under the
// sanitizers, which run the same tests many times slower.

#include <cstddef>

namespace quelm::charconv::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t sample_divisor = 10;
#else
inline constexpr std::size_t sample_divisor = 1;
#endif

constexpr std::size_t samples(std::size_t full) { return full / sample_divisor; }

// Fixed seeds: a failure reproduces.
inline constexpr unsigned long long sample_seed = 0x5EED2026u;

}  // namespace quelm::charconv::test
