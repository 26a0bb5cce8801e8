/*
 * Does the big-number arithmetic that produces exact decimal digits: a value is built from a
 * machine integer, scaled by powers of five and two, then taken apart with 64-bit divisions or a
 * full long division. The operations work in place on one limb array and rely on its size being
 * trimmed, since zero tests, comparisons of length and the normalising step look at size or the
 * top limb alone. Capacity is not checked at run time, so it must also cover limbs that are used
 * only in passing.
 */
#pragma once

// A fixed-capacity unsigned integer (64-bit limbs, least significant
// first) for the exact digit paths. No allocation; callers size it for the
// largest value they form.

#include <cstdint>
#include <cstring>

namespace quelm::charconv::detail {

// 5^0 .. 5^26.
struct powers_of_five_table {
    // 5^26 is the last entry because multiply_pow5 handles 5^27, the largest power of five below
    // 2^64, as its own constant.
    std::uint64_t values[27];
    constexpr powers_of_five_table() : values() {
        values[0] = 1;
        for (int i = 1; i < 27; ++i) values[i] = values[i - 1] * 5;
    }
};
inline constexpr powers_of_five_table powers_of_five_below_27{};

template <int Capacity>
struct exact_integer {
    using limb = std::uint64_t;
    using wide = unsigned __int128;

    // Limbs at and above size may be unset or left over from earlier steps, so the methods must
    // not read them as zeros.
    limb limbs[Capacity];
    int size = 0;  // no leading zero limbs; 0 is size 0

    exact_integer() noexcept = default;
    explicit exact_integer(wide value) noexcept { assign(value); }
    // Copies only the limbs in use.
    exact_integer(exact_integer const& other) noexcept { *this = other; }
    exact_integer& operator=(exact_integer const& other) noexcept {
        size = other.size;
        std::memcpy(limbs, other.limbs, sizeof(limb) * static_cast<unsigned>(size));
        return *this;
    }

    // Writes both low limbs even for a small value, so Capacity must be at least 2.
    void assign(wide value) noexcept {
        limbs[0] = static_cast<limb>(value);
        limbs[1] = static_cast<limb>(value >> 64);
        size = limbs[1] != 0 ? 2 : limbs[0] != 0 ? 1 : 0;
    }

    bool is_zero() const noexcept { return size == 0; }

    void trim() noexcept {
        while (size > 0 && limbs[size - 1] == 0) --size;
    }

    // The factor must be non-zero: a zero one would leave zero limbs counted in size, as nothing
    // is trimmed here.
    void multiply(limb factor) noexcept {
        limb carry = 0;
        for (int i = 0; i < size; ++i) {
            // Cannot overflow: (2^64 - 1)^2 + (2^64 - 1) is still below 2^128.
            wide const p = wide{limbs[i]} * factor + carry;
            limbs[i] = static_cast<limb>(p);
            carry = static_cast<limb>(p >> 64);
        }
        if (carry != 0) limbs[size++] = carry;
    }

    void add(exact_integer const& other) noexcept {
        limb carry = 0;
        int const n = other.size > size ? other.size : size;
        for (int i = 0; i < n; ++i) {
            wide const s = wide{i < size ? limbs[i] : 0} + (i < other.size ? other.limbs[i] : 0) + carry;
            limbs[i] = static_cast<limb>(s);
            carry = static_cast<limb>(s >> 64);
        }
        size = n;
        if (carry != 0) limbs[size++] = carry;
    }

    // Splits the factor into high x 2^64 + low and sums the two partial products. The copy must be
    // taken before the low product overwrites this value.
    void multiply(wide factor) noexcept {
        limb const high = static_cast<limb>(factor >> 64);
        if (high == 0) return multiply(static_cast<limb>(factor));
        exact_integer upper = *this;
        upper.multiply(high);
        upper.shift_left(64);
        multiply(static_cast<limb>(factor));
        add(upper);
    }

    static constexpr std::uint64_t const* small_powers_of_five() noexcept {
        return powers_of_five_below_27.values;
    }

    void multiply_pow5(int n) noexcept {
        constexpr limb five_27 = 7450580596923828125u;  // 5^27
        // For n = 60 this multiplies by 5^27 twice and then by 5^6 from the table.
        for (; n >= 27; n -= 27) multiply(five_27);
        if (n > 0) multiply(small_powers_of_five()[n]);
    }

    void shift_left(int bits) noexcept {
        // Zero must stay at size 0; moving whole words would otherwise give it zero limbs.
        if (size == 0) return;
        int const words = bits / 64;
        int const offset = bits % 64;
        // A shift by 64 is undefined, so whole-word moves skip this loop. A shift by 70 moves 6
        // bits here and one word below.
        if (offset != 0) {
            limb carry = 0;
            for (int i = 0; i < size; ++i) {
                limb const next = limbs[i] >> (64 - offset);
                limbs[i] = (limbs[i] << offset) | carry;
                carry = next;
            }
            if (carry != 0) limbs[size++] = carry;
        }
        if (words != 0) {
            std::memmove(limbs + words, limbs, sizeof(limb) * static_cast<unsigned>(size));
            std::memset(limbs, 0, sizeof(limb) * static_cast<unsigned>(words));
            size += words;
        }
    }

    // (high:low) / divisor for high < divisor, so that the quotient fits a
    // limb: one hardware division instead of the runtime's 128-bit routine.
    static limb divide_wide(limb high, limb low, limb divisor, limb& rest) noexcept {
#if defined(__x86_64__)
        limb quotient;
        // divq takes the dividend in rdx:rax and leaves the quotient in rax and the remainder in
        // rdx. It raises a divide error when the quotient needs more than 64 bits, hence the
        // condition on high.
        __asm__("divq %[d]" : "=a"(quotient), "=d"(rest) : [d] "r"(divisor), "a"(low), "d"(high));
        return quotient;
#else
        wide const n = (wide{high} << 64) | low;
        rest = static_cast<limb>(n % divisor);
        return static_cast<limb>(n / divisor);
#endif
    }

    // Divides by a single limb; returns the remainder.
    limb divide(limb divisor) noexcept {
        limb rest = 0;
        // Goes from the top limb down, carrying each remainder into the next step; it is below the
        // divisor, just as divide_wide requires.
        for (int i = size - 1; i >= 0; --i) limbs[i] = divide_wide(rest, limbs[i], divisor, rest);
        trim();
        return rest;
    }

    // The bits at [bit, bit + 64): callers keep the value below 2^(bit + 64).
    limb bits_from(int bit) const noexcept {
        int const word = bit / 64;
        int const offset = bit % 64;
        limb const low = word < size ? limbs[word] : 0;
        limb const high = word + 1 < size ? limbs[word + 1] : 0;
        // With bit = 70 this joins the upper 58 bits of limb 1 to the lower 6 of limb 2. Offset 0
        // is separate because high << 64 is undefined.
        return offset == 0 ? low : (low >> offset) | (high << (64 - offset));
    }

    // Keeps only the bits below `bit`.
    void truncate(int bit) noexcept {
        int const word = bit / 64;
        int const offset = bit % 64;
        if (word >= size) return;
        // With bit = 70 limb 1 keeps its low 6 bits; at a multiple of 64 the whole limb goes.
        limbs[word] &= offset == 0 ? 0 : (~limb{0} >> (64 - offset));
        size = word + 1;
        trim();
    }

    bool any_bits_below(int bit) const noexcept {
        int const word = bit / 64;
        for (int i = 0; i < word && i < size; ++i)
            if (limbs[i] != 0) return true;
        int const offset = bit % 64;
        // The left shift pushes out the bits at and above the offset, so only those below it can
        // make the result non-zero.
        return offset != 0 && word < size && (limbs[word] << (64 - offset)) != 0;
    }

    void shift_right(int bits) noexcept {
        int const words = bits / 64;
        int const offset = bits % 64;
        if (words >= size) {
            size = 0;
            return;
        }
        // Ascending order makes the in-place move work, as each limb is read before it is
        // overwritten.
        for (int i = 0; i + words < size; ++i) {
            limb const low = limbs[i + words] >> offset;
            limb const high = (offset != 0 && i + words + 1 < size) ? limbs[i + words + 1] << (64 - offset) : 0;
            limbs[i] = low | high;
        }
        size -= words;
        trim();
    }

    // The value shifted right by `bits` (callers keep the result below 2^128).
    wide shifted_right(int bits) const noexcept {
        limb const low = bits_from(bits);
        limb const high = bits_from(bits + 64);
        return (wide{high} << 64) | low;
    }
};

// quotient = floor(n / d) (d not zero), and whether a remainder is left.
// Long division in base 2^64 on a normalised divisor (Knuth's algorithm D).
template <int Capacity, int QuotientCapacity>
void divide(exact_integer<Capacity> n, exact_integer<Capacity> d,
            exact_integer<QuotientCapacity>& quotient, bool& inexact) noexcept {
    using limb = std::uint64_t;
    using wide = unsigned __int128;
    quotient.size = 0;
    // The general path needs a second divisor limb for its estimate, so one-limb divisors are
    // handled here.
    if (d.size == 1) {
        inexact = n.divide(d.limbs[0]) != 0;
        for (int i = 0; i < n.size; ++i) quotient.limbs[i] = n.limbs[i];
        quotient.size = n.size;
        return;
    }
    // Scaling both numbers by the same power of two keeps the quotient and whether a remainder
    // exists. It sets the divisor's top bit, which limits how far the estimated digits can be too
    // large.
    int const shift = __builtin_clzll(d.limbs[d.size - 1]);
    d.shift_left(shift);
    n.shift_left(shift);
    if (n.size < d.size) {
        inexact = !n.is_zero();
        return;
    }
    // Needs one spare limb of Capacity beyond the shifted n.
    n.limbs[n.size] = 0;  // room for the top digit of the first step
    int const dn = d.size;
    int const steps = n.size - dn;
    limb const top = d.limbs[dn - 1];
    limb const second = d.limbs[dn - 2];
    for (int j = steps; j >= 0; --j) {
        limb const n_top = n.limbs[j + dn];
        limb const n_next = n.limbs[j + dn - 1];
        limb qhat;
        limb rhat;
        bool rhat_overflow = false;
        if (n_top >= top) {  // n_top == top: the estimate is B - 1
            qhat = ~limb{0};
            // The remainder of this estimate is top x B + n_next - (B - 1) x top = n_next + top,
            // which may exceed a limb.
            wide const r = wide{n_next} + top;
            rhat_overflow = (r >> 64) != 0;
            rhat = static_cast<limb>(r);
        } else {
            qhat = exact_integer<Capacity>::divide_wide(n_top, n_next, top, rhat);
        }
        // Lowers the estimate using the divisor's second limb, and stops once rhat reaches B, when
        // the test can no longer hold. In base 10, 400 / 59 starts at qhat 8, rhat 0; 72 > 0 gives
        // 7 and 5, 63 > 50 gives 6 and 10, and 6 is right.
        while (!rhat_overflow && wide{qhat} * second > ((wide{rhat} << 64) | n.limbs[j + dn - 2])) {
            --qhat;
            wide const r = wide{rhat} + top;
            rhat_overflow = (r >> 64) != 0;
            rhat = static_cast<limb>(r);
        }
        // n[j .. j+dn] -= qhat * d
        limb borrow = 0;
        limb carry = 0;
        for (int i = 0; i < dn; ++i) {
            wide const p = wide{qhat} * d.limbs[i] + carry;
            carry = static_cast<limb>(p >> 64);
            limb const sub = static_cast<limb>(p);
            limb const before = n.limbs[i + j];
            limb const after = before - sub - borrow;
            // At most one of the two subtractions can wrap, so the borrow is never more than 1.
            borrow = (before < sub || (before - sub) < borrow) ? 1 : 0;
            n.limbs[i + j] = after;
        }
        limb const before = n.limbs[j + dn];
        n.limbs[j + dn] = before - carry - borrow;
        if (before < carry || before - carry < borrow) {
            // qhat was one too large: add the divisor back.
            --qhat;
            limb c = 0;
            for (int i = 0; i < dn; ++i) {
                wide const s = wide{n.limbs[i + j]} + d.limbs[i] + c;
                n.limbs[i + j] = static_cast<limb>(s);
                c = static_cast<limb>(s >> 64);
            }
            // The failed subtraction left this limb at all ones; the carry brings it back to 0.
            n.limbs[j + dn] += c;
        }
        quotient.limbs[j] = static_cast<limb>(qhat);
    }
    // The first digit may be 0 but is stored before trimming, so the quotient needs room for steps
    // + 1 limbs.
    quotient.size = steps + 1;
    quotient.trim();
    inexact = false;
    // What is left in the low dn limbs of n is the scaled remainder.
    for (int i = 0; i < dn; ++i)
        if (n.limbs[i] != 0) inexact = true;
}

// floor(n / d) for a quotient below 2^128, and whether a remainder is left.
template <int Capacity>
unsigned __int128 divide_small_quotient(exact_integer<Capacity> const& n,
                                        exact_integer<Capacity> const& d, bool& inexact) noexcept {
    exact_integer<Capacity> quotient;
    divide(n, d, quotient, inexact);
    // Reads the two lowest limbs, with missing ones as 0; higher bits of the quotient would be
    // dropped.
    return quotient.shifted_right(0);
}

}  // namespace quelm::charconv::detail
