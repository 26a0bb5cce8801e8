// Shortest round-trip digits of long double (x87 80-bit) and __float128.
//
// The bounds of the rounding interval are scaled by an exact power of ten
// with big-integer arithmetic, so that they land on integers with at least
// ten units between them; then digits are removed while the interval still
// holds a shorter number, and the last removed digit rounds the result to
// nearest, ties to even.

#include "exact_integer.hpp"
#include "print_internal.hpp"

namespace quelm::charconv::detail {
namespace {

// 5^4966 and a 115-bit factor, or 2^16270 and the same: 200 limbs.
using scaling_integer = exact_integer<200>;

// floor(e log10 2) over the exponents of the wide types, from a 49-bit
// fixed-point log10 2; callers leave a digit of slack.
int floor_log10_pow2_wide(int e) noexcept {
    return static_cast<int>((static_cast<long long>(e) * 169464822037455LL) >> 49);
}

struct scaled_bound {
    uint128 value;  // floor(x 2^a 5^b)
    bool inexact;
};

struct scaling {
    int a;  // power of two
    int b;  // power of five
    scaling_integer power_of_five;  // 5^|b|
};

scaled_bound scale(uint128 x, scaling const& s) noexcept {
    scaling_integer n{x};
    if (s.b >= 0) {
        scaling_integer product = s.power_of_five;
        product.multiply(x);
        if (s.a >= 0) {
            product.shift_left(s.a);
            return {product.shifted_right(0), false};
        }
        return {product.shifted_right(-s.a), product.any_bits_below(-s.a)};
    }
    scaling_integer divisor = s.power_of_five;
    if (s.a >= 0)
        n.shift_left(s.a);
    else
        divisor.shift_left(-s.a);
    bool inexact = false;
    uint128 const q = divide_small_quotient(n, divisor, inexact);
    return {q, inexact};
}

}  // namespace

wide_decimal ryu_generic_to_decimal(uint128 bits, int fraction_bits,
                                    bool explicit_leading_bit) noexcept {
    int const significand_bits = explicit_leading_bit ? fraction_bits : fraction_bits + 1;
    uint128 const fraction_mask = (uint128{1} << fraction_bits) - 1;
    uint128 const fraction = bits & fraction_mask;
    int const field = static_cast<int>((bits >> fraction_bits) & 0x7fff);
    bool const sign = ((bits >> (fraction_bits + 15)) & 1) != 0;

    if (explicit_leading_bit && field != 0 && ((fraction >> (fraction_bits - 1)) & 1) == 0) {
        // An unnormal, pseudo-infinity or pseudo-NaN: the processor rejects
        // it as an operand, like a quiet NaN.
        return {uint128{1} << (fraction_bits - 2), non_finite_exponent, sign};
    }
    if (field == 0x7fff) {
        uint128 const payload =
            explicit_leading_bit ? fraction & ~(uint128{1} << (fraction_bits - 1)) : fraction;
        return {payload, non_finite_exponent, sign};
    }
    uint128 m2 = fraction;
    if (!explicit_leading_bit && field != 0) m2 |= uint128{1} << fraction_bits;
    if (m2 == 0) return {0, 0, sign};

    int const e2 = (field == 0 ? 1 : field) - 16383 - (significand_bits - 1) - 2;
    uint128 const smallest_normal = uint128{1} << (significand_bits - 1);
    bool const halved_lower_gap = m2 == smallest_normal && field > 1;
    bool const accept_bounds = (m2 & 1) == 0;
    uint128 const mv = m2 << 2;
    uint128 const mp = mv + 2;
    uint128 const mm = mv - (halved_lower_gap ? 1 : 2);

    // Scale by 10^-e10 with e10 two below floor(log10 2^e2): the bounds end
    // at least 100 units apart and below 2^128.
    int const e10 = floor_log10_pow2_wide(e2) - 2;
    scaling s;
    s.a = e2 - e10;
    s.b = -e10;
    s.power_of_five.assign(1);
    s.power_of_five.multiply_pow5(s.b < 0 ? -s.b : s.b);

    scaled_bound const r = scale(mv, s);
    scaled_bound const p = scale(mp, s);
    scaled_bound const m = scale(mm, s);
    uint128 vr = r.value;
    uint128 vp = p.value;
    uint128 vm = m.value;
    bool vm_trailing_zeros = !m.inexact;
    bool vr_trailing_zeros = !r.inexact;
    if (!accept_bounds && !p.inexact) --vp;  // the upper bound itself is excluded

    int removed = 0;
    unsigned last_removed = 0;
    while (vp / 10 > vm / 10) {
        vm_trailing_zeros &= vm % 10 == 0;
        vr_trailing_zeros &= last_removed == 0;
        last_removed = static_cast<unsigned>(vr % 10);
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
    }
    if (vm_trailing_zeros && accept_bounds) {
        while (vm % 10 == 0) {
            vr_trailing_zeros &= last_removed == 0;
            last_removed = static_cast<unsigned>(vr % 10);
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
    }
    if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) last_removed = 4;  // tie: even
    uint128 output = vr;
    if ((vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5) ++output;
    int exponent = e10 + removed;
    while (output % 10 == 0) {
        output /= 10;
        ++exponent;
    }
    return {output, exponent, sign};
}

}  // namespace quelm::charconv::detail
