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

// What the algorithm needs from each type: its integer and power-table
// widths, kappa and the two divisors 10^(kappa+1) and 10^kappa, and the
// products of a significand with a table entry.
template <class T>
struct dragonbox_traits;

template <>
struct dragonbox_traits<double> {
    using carrier = std::uint64_t;
    using cache_entry = cache128;
    static constexpr int kappa = 2;
    static constexpr std::uint32_t big_divisor = 1000;
    static constexpr std::uint32_t small_divisor = 100;
    static constexpr int significand_bits = 52;
    static constexpr int tie_exponent = -77;  // shorter interval: the round-up candidate is a tie

    static cache_entry cache(int k) noexcept { return power_of_ten_double(k); }
    static std::uint64_t leading_word(cache_entry c) noexcept { return c.high; }
    static std::uint32_t delta(cache_entry c, int beta) noexcept {
        return static_cast<std::uint32_t>(c.high >> (63 - beta));
    }
    // The integer part of u x entry (upper 64 of 192 bits), and whether the
    // rest is zero.
    static carrier mul_integer(carrier u, cache_entry c, bool& is_integer) noexcept {
        uint128 const z = mul192_upper128(u, c);
        is_integer = static_cast<std::uint64_t>(z) == 0;
        return static_cast<std::uint64_t>(z >> 64);
    }
    // n <= 1000: whether n is divisible by 100, and n / 100 in n.
    static bool divisible_by_small_divisor(std::uint32_t& n) noexcept {
        std::uint32_t const prod = n * 656;
        n = prod >> 16;
        return (prod & 0xffff) < 656;
    }
};

template <>
struct dragonbox_traits<float> {
    using carrier = std::uint32_t;
    using cache_entry = std::uint64_t;
    static constexpr int kappa = 1;
    static constexpr std::uint32_t big_divisor = 100;
    static constexpr std::uint32_t small_divisor = 10;
    static constexpr int significand_bits = 23;
    static constexpr int tie_exponent = -35;

    static cache_entry cache(int k) noexcept { return dragonbox_powers_float[k + 31]; }
    static std::uint64_t leading_word(cache_entry c) noexcept { return c; }
    static std::uint32_t delta(cache_entry c, int beta) noexcept {
        return static_cast<std::uint32_t>(c >> (63 - beta));
    }
    static carrier mul_integer(carrier u, cache_entry c, bool& is_integer) noexcept {
        auto const z = static_cast<std::uint64_t>((uint128{u} * c) >> 32);  // upper 64 of 96 bits
        is_integer = static_cast<std::uint32_t>(z) == 0;
        return static_cast<std::uint32_t>(z >> 32);
    }
    static bool divisible_by_small_divisor(std::uint32_t& n) noexcept {
        std::uint32_t const prod = n * 6554;
        n = prod >> 16;
        return (prod & 0xffff) < 6554;
    }
};

// Regular case: two_fc = 2m, value = m x 2^e.
template <class T>
decimal_fp<typename dragonbox_traits<T>::carrier> to_decimal_regular(
    typename dragonbox_traits<T>::carrier two_fc, int e, bool even) noexcept {
    using traits = dragonbox_traits<T>;
    using carrier = typename traits::carrier;
    constexpr int kappa = traits::kappa;

    int const minus_k = floor_log10_pow2(e) - kappa;
    auto const cache = traits::cache(-minus_k);
    int const beta = e + floor_log2_pow10(-minus_k);

    std::uint32_t const deltai = traits::delta(cache, beta);
    bool z_is_integer = false;
    carrier const z = traits::mul_integer(static_cast<carrier>((two_fc | 1) << beta), cache, z_is_integer);

    carrier significand = z / traits::big_divisor;
    auto r = static_cast<std::uint32_t>(z - traits::big_divisor * significand);

    bool small_case = false;
    if (r < deltai) {
        // The right endpoint belongs to the interval only for even significands.
        if (r == 0 && z_is_integer && !even) {
            --significand;
            r = traits::big_divisor;
            small_case = true;
        }
    } else if (r > deltai) {
        small_case = true;
    } else {
        parity_result const x = mul_parity(static_cast<carrier>(two_fc - 1), cache, beta);
        if (!(x.parity || (x.is_integer && even))) small_case = true;
    }

    if (!small_case) {
        int exponent = minus_k + kappa + 1;
        exponent += remove_trailing_zeros(significand);
        return {significand, exponent};
    }

    significand *= 10;
    std::uint32_t dist = r - (deltai / 2) + (traits::small_divisor / 2);
    bool const approx_y_parity = ((dist ^ (traits::small_divisor / 2)) & 1) != 0;
    bool const divisible = traits::divisible_by_small_divisor(dist);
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

// Shorter-interval case: normal values whose fraction is zero, where the gap
// below is half the gap above.
template <class T>
decimal_fp<typename dragonbox_traits<T>::carrier> to_decimal_shorter(int e) noexcept {
    using traits = dragonbox_traits<T>;
    using carrier = typename traits::carrier;
    constexpr int p = traits::significand_bits;

    int const minus_k = floor_log10_pow2_minus_log10_4_over_3(e);
    int const beta = e + floor_log2_pow10(-minus_k);
    std::uint64_t const cache = traits::leading_word(traits::cache(-minus_k));

    auto xi = static_cast<carrier>((cache - (cache >> (p + 2))) >> (64 - p - 1 - beta));
    auto const zi = static_cast<carrier>((cache + (cache >> (p + 1))) >> (64 - p - 1 - beta));
    // The left endpoint is an integer (and so can be the answer) only for
    // e = 2 and 3.
    if (!(e >= 2 && e <= 3)) ++xi;

    carrier significand = zi / 10;
    if (significand * 10 >= xi) {
        int exponent = minus_k + 1;
        exponent += remove_trailing_zeros(significand);
        return {significand, exponent};
    }
    significand = static_cast<carrier>(((cache >> (64 - p - 2 - beta)) + 1) / 2);
    if ((significand & 1) != 0 && e == traits::tie_exponent)
        --significand;  // an exact tie at this exponent: round to even
    else if (significand < xi)
        ++significand;
    return {significand, minus_k};
}

}  // namespace

decimal_fp<std::uint64_t> dragonbox_to_decimal(std::uint64_t two_m, int e, bool even) noexcept {
    return to_decimal_regular<double>(two_m, e, even);
}

decimal_fp<std::uint64_t> dragonbox_to_decimal_shorter(int e) noexcept {
    return to_decimal_shorter<double>(e);
}

decimal_fp<std::uint32_t> dragonbox_to_decimal(std::uint32_t m, int e, bool even) noexcept {
    if (m == (std::uint32_t{1} << 23)) return to_decimal_shorter<float>(e);
    return to_decimal_regular<float>(m << 1, e, even);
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
