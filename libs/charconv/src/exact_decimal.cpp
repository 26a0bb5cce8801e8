// The exact decimal expansion of a finite non-zero double, from big-integer
// arithmetic: every significant digit, without leading or trailing zeros.

#include "exact_decimal.hpp"

#include "exact_integer.hpp"
#include "print_digit_pairs.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <algorithm>
#include <cstring>

namespace quelm::charconv::detail {
namespace {

constexpr std::uint64_t ten_19 = 10000000000000000000u;

long long wanted(digit_demand demand, int exponent) noexcept {
    // The kept digits, the rounding digit and one more for safety.
    long long const kept = demand.after_point ? exponent + 1LL + demand.count : demand.count;
    return kept + 2;
}

// The leading digits of m x 2^e when the caller keeps fewer than
// max_leading_digits: Q = floor(m 2^e / 10^s) for an s that leaves Q a few
// more digits than are kept (m 2^(e-s) 5^-s, one multiplication by a power
// of five and one shift or division), then a sticky '1' when anything was
// cut off. Returns false when the whole expansion is needed.
constexpr long long max_leading_digits = 400;

bool leading_digits(std::uint64_t m, int e, digit_demand demand, exact_digits& r) noexcept {
    int const bits = 64 - __builtin_clzll(m) + e;       // 2^(bits-1) <= value < 2^bits
    int const low_exponent = ((bits - 1) * 78913) >> 18;  // the first digit's exponent, or one less
    // At least three digits, also when the value rounds away entirely.
    long long const keep =
        std::max({wanted(demand, low_exponent), wanted(demand, low_exponent + 1), 3LL});
    if (keep >= max_leading_digits) return false;
    int const s = low_exponent + 1 - static_cast<int>(keep);  // Q has keep or keep + 1 digits
    exact_integer<40> numerator{m};
    exact_integer<40> denominator{1};
    exact_integer<40> quotient;
    bool inexact = false;
    if (s <= 0) {
        numerator.multiply_pow5(-s);
        int const shift = e - s;
        if (shift >= 0) {
            numerator.shift_left(shift);
        } else {
            inexact = numerator.any_bits_below(-shift);
            numerator.shift_right(-shift);
        }
        quotient = numerator;
    } else {
        denominator.multiply_pow5(s);
        if (e >= s)
            numerator.shift_left(e - s);
        else
            denominator.shift_left(s - e);
        divide(numerator, denominator, quotient, inexact);
    }
    std::uint64_t chunks[24];
    int count = 0;
    while (!quotient.is_zero()) chunks[count++] = quotient.divide(ten_19);
    char* p = r.digits;
    p = to_chars_unsigned_decimal(p, p + 20, chunks[count - 1]).ptr;
    for (int i = count - 2; i >= 0; --i, p += 19) write_nineteen(chunks[i], p);
    r.exponent = static_cast<int>(p - r.digits) + s - 1;
    if (inexact) *p++ = '1';
    r.count = static_cast<int>(p - r.digits);
    return true;
}

}  // namespace

exact_digits exact_decimal(std::uint64_t m, int e, digit_demand demand, char* out) noexcept {
    exact_digits r{out, 0, 0};
    if (leading_digits(m, e, demand, r)) {
        while (r.count > 1 && out[r.count - 1] == '0') --r.count;
        return r;
    }
    if (e >= 0) {
        // An integer of up to 1077 bits: peel off 19 digits at a time.
        exact_integer<20> n{m};
        n.shift_left(e);
        std::uint64_t chunks[64];
        int count = 0;
        while (!n.is_zero()) chunks[count++] = n.divide(ten_19);
        char* p = out;
        p = to_chars_unsigned_decimal(p, p + 20, chunks[count - 1]).ptr;
        for (int i = count - 2; i >= 0; --i, p += 19) write_nineteen(chunks[i], p);
        r.count = static_cast<int>(p - out);
        r.exponent = r.count - 1;
    } else {
        int const fraction_bits = -e;
        char* p = out;
        std::uint64_t const integer = fraction_bits < 64 ? m >> fraction_bits : 0;
        exact_integer<20> fraction{m};
        fraction.truncate(fraction_bits);
        int leading_zeros = 0;
        if (integer != 0) {
            p = to_chars_unsigned_decimal(p, p + 20, integer).ptr;
            r.exponent = static_cast<int>(p - out) - 1;
        }
        while (!fraction.is_zero()) {
            fraction.multiply(ten_19);
            std::uint64_t const chunk = fraction.bits_from(fraction_bits);
            fraction.truncate(fraction_bits);
            if (p == out) {  // still before the first significant digit
                if (chunk == 0) {
                    leading_zeros += 19;
                    continue;
                }
                int const digits = count_decimal_digits(chunk);
                leading_zeros += 19 - digits;
                p = to_chars_unsigned_decimal(p, p + 20, chunk).ptr;
                r.exponent = -leading_zeros - 1;
                continue;
            }
            write_nineteen(chunk, p);
            p += 19;
            if (p - out > wanted(demand, r.exponent)) {
                // Enough digits: what follows only needs to be known non-zero.
                if (!fraction.is_zero()) *p++ = '1';
                break;
            }
        }
        r.count = static_cast<int>(p - out);
    }
    while (r.count > 1 && out[r.count - 1] == '0') --r.count;
    return r;
}

}  // namespace quelm::charconv::detail
