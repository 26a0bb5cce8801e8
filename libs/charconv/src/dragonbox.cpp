// Shortest round-trip decimal digits of float and double (the Dragonbox
// method): round to nearest, ties to even, interval endpoints included when
// the binary significand is even, trailing zeros removed.

#include "print_internal.hpp"

#include <cstring>

namespace quelm::charconv::detail {
namespace {

#include "dragonbox_powers.inc"

struct cache128 {
    std::uint64_t high;
    std::uint64_t low;
};

cache128 power_of_ten_double(int k) noexcept {
    auto const& entry = dragonbox_powers_double[k + 292];
    return {entry[0], entry[1]};
}

// floor(e log10 2), floor(k log2 10), floor(e log10 2 - log10 4/3) for the
// exponent ranges of double.
constexpr int floor_log10_pow2(int e) noexcept { return (e * 315653) >> 20; }
constexpr int floor_log2_pow10(int k) noexcept { return (k * 1741647) >> 19; }
constexpr int floor_log10_pow2_minus_log10_4_over_3(int e) noexcept {
    return (e * 631305 - 261663) >> 21;
}

constexpr std::uint64_t upper64(std::uint64_t a, std::uint64_t b) noexcept {
    return static_cast<std::uint64_t>((uint128{a} * b) >> 64);
}

// The upper and lower 128 bits of the 192-bit product x * cache.
uint128 mul192_upper128(std::uint64_t x, cache128 c) noexcept {
    uint128 r = uint128{x} * c.high;
    r += upper64(x, c.low);
    return r;
}
uint128 mul192_lower128(std::uint64_t x, cache128 c) noexcept {
    std::uint64_t const high = x * c.high + upper64(x, c.low);
    std::uint64_t const low = x * c.low;
    return (uint128{high} << 64) | low;
}

struct parity_result {
    bool parity;
    bool is_integer;
};

parity_result mul_parity(std::uint64_t two_f, cache128 c, int beta) noexcept {
    uint128 const r = mul192_lower128(two_f, c);
    auto const high = static_cast<std::uint64_t>(r >> 64);
    auto const low = static_cast<std::uint64_t>(r);
    return {((high >> (64 - beta)) & 1) != 0, ((high << beta) | (low >> (64 - beta))) == 0};
}

parity_result mul_parity(std::uint32_t two_f, std::uint64_t c, int beta) noexcept {
    std::uint64_t const r = std::uint64_t{two_f} * c;
    return {((r >> (64 - beta)) & 1) != 0, static_cast<std::uint32_t>(r >> (32 - beta)) == 0};
}

constexpr std::uint64_t rotate_right(std::uint64_t n, int r) noexcept {
    return (n >> r) | (n << (64 - r));
}
constexpr std::uint32_t rotate_right(std::uint32_t n, int r) noexcept {
    return (n >> r) | (n << (32 - r));
}

// Removes trailing decimal zeros by multiplying with modular inverses of 25
// and 5: n is divisible by 100 exactly when rotr(n * inv25, 2) <= max / 100.
int remove_trailing_zeros(std::uint32_t& n) noexcept {
    int removed = 0;
    for (;;) {
        std::uint32_t const q = rotate_right(n * 0xc28f5c29u, 2);
        if (q > 0xffffffffu / 100) break;
        n = q;
        removed += 2;
    }
    std::uint32_t const q = rotate_right(n * 0xcccccccdu, 1);
    if (q <= 0xffffffffu / 10) {
        n = q;
        removed += 1;
    }
    return removed;
}

int remove_trailing_zeros(std::uint64_t& n) noexcept {
    // Divide by 10^8 first: quotient = n * ceil(2^90 / 10^8) >> 90, exact for
    // the 17-digit significands seen here.
    std::uint64_t const q8 = upper64(n, 0xabcc77118461cefdu) >> 26;
    if (q8 * 100000000u == n) {
        auto n32 = static_cast<std::uint32_t>(q8);
        int const removed = 8 + remove_trailing_zeros(n32);
        n = n32;
        return removed;
    }
    int removed = 0;
    for (;;) {
        std::uint64_t const q = rotate_right(n * 0x8f5c28f5c28f5c29u, 2);
        if (q > ~std::uint64_t{0} / 100) break;
        n = q;
        removed += 2;
    }
    std::uint64_t const q = rotate_right(n * 0xcccccccccccccccdu, 1);
    if (q <= ~std::uint64_t{0} / 10) {
        n = q;
        removed += 1;
    }
    return removed;
}

// n <= 10^(kappa+1): tells whether n is divisible by 10^kappa and replaces
// it by n / 10^kappa.
bool divisible_by_100_and_divide(std::uint32_t& n) noexcept {
    std::uint32_t const prod = n * 656;
    n = prod >> 16;
    return (prod & 0xffff) < 656;
}
bool divisible_by_10_and_divide(std::uint32_t& n) noexcept {
    std::uint32_t const prod = n * 6554;
    n = prod >> 16;
    return (prod & 0xffff) < 6554;
}

}  // namespace

decimal_fp<std::uint64_t> dragonbox_to_decimal(std::uint64_t two_fc, int e, bool even) noexcept {
    constexpr int kappa = 2;
    constexpr std::uint32_t big_divisor = 1000;
    constexpr std::uint32_t small_divisor = 100;

    int const minus_k = floor_log10_pow2(e) - kappa;
    cache128 const cache = power_of_ten_double(-minus_k);
    int const beta = e + floor_log2_pow10(-minus_k);

    auto const deltai = static_cast<std::uint32_t>(cache.high >> (63 - beta));
    uint128 const z = mul192_upper128((two_fc | 1) << beta, cache);
    auto const z_integer = static_cast<std::uint64_t>(z >> 64);
    bool const z_is_integer = static_cast<std::uint64_t>(z) == 0;

    std::uint64_t significand = z_integer / big_divisor;
    auto r = static_cast<std::uint32_t>(z_integer - big_divisor * significand);

    bool small_case = false;
    if (r < deltai) {
        // The right endpoint belongs to the interval only for even significands.
        if (r == 0 && z_is_integer && !even) {
            --significand;
            r = big_divisor;
            small_case = true;
        }
    } else if (r > deltai) {
        small_case = true;
    } else {
        parity_result const x = mul_parity(two_fc - 1, cache, beta);
        if (!(x.parity || (x.is_integer && even))) small_case = true;
    }

    if (!small_case) {
        int exponent = minus_k + kappa + 1;
        exponent += remove_trailing_zeros(significand);
        return {significand, exponent};
    }

    significand *= 10;
    std::uint32_t dist = r - (deltai / 2) + (small_divisor / 2);
    bool const approx_y_parity = ((dist ^ (small_divisor / 2)) & 1) != 0;
    bool const divisible = divisible_by_100_and_divide(dist);
    significand += dist;
    if (divisible) {
        parity_result const y = mul_parity(two_fc, cache, beta);
        if (y.parity != approx_y_parity)
            --significand;
        else if ((significand & 1) != 0 && y.is_integer)
            --significand;  // a tie: keep the even digit
    }
    return {significand, minus_k + kappa};
}

decimal_fp<std::uint64_t> dragonbox_to_decimal_shorter(int e) noexcept {
    int const minus_k = floor_log10_pow2_minus_log10_4_over_3(e);
    int const beta = e + floor_log2_pow10(-minus_k);
    std::uint64_t const cache = power_of_ten_double(-minus_k).high;

    std::uint64_t xi = (cache - (cache >> 54)) >> (11 - beta);
    std::uint64_t const zi = (cache + (cache >> 53)) >> (11 - beta);
    // The left endpoint is an integer (and so can be the answer) only for
    // e = 2 and 3.
    if (!(e >= 2 && e <= 3)) ++xi;

    std::uint64_t significand = zi / 10;
    if (significand * 10 >= xi) {
        int exponent = minus_k + 1;
        exponent += remove_trailing_zeros(significand);
        return {significand, exponent};
    }
    significand = ((cache >> (10 - beta)) + 1) / 2;
    if ((significand & 1) != 0 && e == -77)
        --significand;  // an exact tie at this exponent: round to even
    else if (significand < xi)
        ++significand;
    return {significand, minus_k};
}

decimal_fp<std::uint32_t> dragonbox_to_decimal(std::uint32_t m, int e, bool even) noexcept {
    constexpr int kappa = 1;
    constexpr std::uint32_t big_divisor = 100;
    constexpr std::uint32_t small_divisor = 10;
    auto cache_of = [](int k) { return dragonbox_powers_float[k + 31]; };

    if (m == (std::uint32_t{1} << 23)) {
        // Shorter interval: the gap below a power of two is half the gap above.
        int const minus_k = floor_log10_pow2_minus_log10_4_over_3(e);
        int const beta = e + floor_log2_pow10(-minus_k);
        std::uint64_t const cache = cache_of(-minus_k);
        auto xi = static_cast<std::uint32_t>((cache - (cache >> 25)) >> (40 - beta));
        auto const zi = static_cast<std::uint32_t>((cache + (cache >> 24)) >> (40 - beta));
        if (!(e >= 2 && e <= 3)) ++xi;
        std::uint32_t significand = zi / 10;
        if (significand * 10 >= xi) {
            int exponent = minus_k + 1;
            exponent += remove_trailing_zeros(significand);
            return {significand, exponent};
        }
        significand = static_cast<std::uint32_t>(((cache >> (39 - beta)) + 1) / 2);
        if ((significand & 1) != 0 && e == -35)
            --significand;
        else if (significand < xi)
            ++significand;
        return {significand, minus_k};
    }

    std::uint32_t const two_fc = m << 1;
    int const minus_k = floor_log10_pow2(e) - kappa;
    std::uint64_t const cache = cache_of(-minus_k);
    int const beta = e + floor_log2_pow10(-minus_k);

    auto const deltai = static_cast<std::uint32_t>(cache >> (63 - beta));
    std::uint32_t const u = (two_fc | 1) << beta;
    auto const z = static_cast<std::uint64_t>((uint128{u} * cache) >> 32);
    auto const z_integer = static_cast<std::uint32_t>(z >> 32);
    bool const z_is_integer = static_cast<std::uint32_t>(z) == 0;

    std::uint32_t significand = z_integer / big_divisor;
    std::uint32_t r = z_integer - big_divisor * significand;

    bool small_case = false;
    if (r < deltai) {
        if (r == 0 && z_is_integer && !even) {
            --significand;
            r = big_divisor;
            small_case = true;
        }
    } else if (r > deltai) {
        small_case = true;
    } else {
        parity_result const x = mul_parity(two_fc - 1, cache, beta);
        if (!(x.parity || (x.is_integer && even))) small_case = true;
    }

    if (!small_case) {
        int exponent = minus_k + kappa + 1;
        exponent += remove_trailing_zeros(significand);
        return {significand, exponent};
    }

    significand *= 10;
    std::uint32_t dist = r - (deltai / 2) + (small_divisor / 2);
    bool const approx_y_parity = ((dist ^ (small_divisor / 2)) & 1) != 0;
    bool const divisible = divisible_by_10_and_divide(dist);
    significand += dist;
    if (divisible) {
        parity_result const y = mul_parity(two_fc, cache, beta);
        if (y.parity != approx_y_parity)
            --significand;
        else if ((significand & 1) != 0 && y.is_integer)
            --significand;
    }
    return {significand, minus_k + kappa};
}

decimal_fp<std::uint64_t> shortest_decimal(double value) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    auto const exponent_field = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t const fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent_field == 0)
        return dragonbox_to_decimal(fraction << 1, -1074, (fraction & 1) == 0);
    int const e = exponent_field - 1075;
    if (fraction == 0) return dragonbox_to_decimal_shorter(e);
    std::uint64_t const m = fraction | (std::uint64_t{1} << 52);
    return dragonbox_to_decimal(m << 1, e, (m & 1) == 0);
}

decimal_fp<std::uint32_t> shortest_decimal(float value) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    auto const exponent_field = static_cast<int>((bits >> 23) & 0xff);
    std::uint32_t const fraction = bits & ((std::uint32_t{1} << 23) - 1);
    if (exponent_field == 0) return dragonbox_to_decimal(fraction, -149, (fraction & 1) == 0);
    std::uint32_t const m = fraction | (std::uint32_t{1} << 23);
    return dragonbox_to_decimal(m, exponent_field - 150, (m & 1) == 0);
}

}  // namespace quelm::charconv::detail
