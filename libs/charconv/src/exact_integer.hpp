#pragma once

// A fixed-capacity unsigned integer (64-bit limbs, least significant
// first) for the exact digit paths. No allocation; callers size it for the
// largest value they form.

#include <cstdint>
#include <cstring>

namespace quelm::charconv::detail {

template <int Capacity>
struct exact_integer {
    using limb = std::uint64_t;
    using wide = unsigned __int128;

    limb limbs[Capacity];
    int size = 0;  // no leading zero limbs; 0 is size 0

    exact_integer() noexcept = default;
    explicit exact_integer(wide value) noexcept { assign(value); }

    void assign(wide value) noexcept {
        limbs[0] = static_cast<limb>(value);
        limbs[1] = static_cast<limb>(value >> 64);
        size = limbs[1] != 0 ? 2 : limbs[0] != 0 ? 1 : 0;
    }

    bool is_zero() const noexcept { return size == 0; }

    void trim() noexcept {
        while (size > 0 && limbs[size - 1] == 0) --size;
    }

    void multiply(limb factor) noexcept {
        limb carry = 0;
        for (int i = 0; i < size; ++i) {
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

    void multiply(wide factor) noexcept {
        limb const high = static_cast<limb>(factor >> 64);
        if (high == 0) return multiply(static_cast<limb>(factor));
        exact_integer upper = *this;
        upper.multiply(high);
        upper.shift_left(64);
        multiply(static_cast<limb>(factor));
        add(upper);
    }

    void multiply_pow5(int n) noexcept {
        constexpr limb five_27 = 7450580596923828125u;  // 5^27
        for (; n >= 27; n -= 27) multiply(five_27);
        limb rest = 1;
        for (; n > 0; --n) rest *= 5;
        if (rest != 1) multiply(rest);
    }

    void shift_left(int bits) noexcept {
        if (size == 0) return;
        int const words = bits / 64;
        int const offset = bits % 64;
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

    // Divides by a single limb; returns the remainder.
    limb divide(limb divisor) noexcept {
        limb rest = 0;
        for (int i = size - 1; i >= 0; --i) {
            wide const n = (wide{rest} << 64) | limbs[i];
            limbs[i] = static_cast<limb>(n / divisor);
            rest = static_cast<limb>(n % divisor);
        }
        trim();
        return rest;
    }

    // The bits at [bit, bit + 64): callers keep the value below 2^(bit + 64).
    limb bits_from(int bit) const noexcept {
        int const word = bit / 64;
        int const offset = bit % 64;
        limb const low = word < size ? limbs[word] : 0;
        limb const high = word + 1 < size ? limbs[word + 1] : 0;
        return offset == 0 ? low : (low >> offset) | (high << (64 - offset));
    }

    // Keeps only the bits below `bit`.
    void truncate(int bit) noexcept {
        int const word = bit / 64;
        int const offset = bit % 64;
        if (word >= size) return;
        limbs[word] &= offset == 0 ? 0 : (~limb{0} >> (64 - offset));
        size = word + 1;
        trim();
    }

    bool any_bits_below(int bit) const noexcept {
        int const word = bit / 64;
        for (int i = 0; i < word && i < size; ++i)
            if (limbs[i] != 0) return true;
        int const offset = bit % 64;
        return offset != 0 && word < size && (limbs[word] << (64 - offset)) != 0;
    }

    // The value shifted right by `bits` (callers keep the result below 2^128).
    wide shifted_right(int bits) const noexcept {
        limb const low = bits_from(bits);
        limb const high = bits_from(bits + 64);
        return (wide{high} << 64) | low;
    }
};

// floor(n / d) for a quotient below 2^128, and whether a remainder is left.
// Long division in base 2^64 on a normalised divisor (Knuth's algorithm D).
template <int Capacity>
unsigned __int128 divide_small_quotient(exact_integer<Capacity> n, exact_integer<Capacity> d,
                                        bool& inexact) noexcept {
    using limb = std::uint64_t;
    using wide = unsigned __int128;
    if (d.size == 1) {
        limb const divisor = d.limbs[0];
        limb rest = 0;
        for (int i = n.size - 1; i >= 0; --i) {
            wide const x = (wide{rest} << 64) | n.limbs[i];
            n.limbs[i] = static_cast<limb>(x / divisor);
            rest = static_cast<limb>(x % divisor);
        }
        n.trim();
        inexact = rest != 0;
        return n.shifted_right(0);
    }
    int const shift = __builtin_clzll(d.limbs[d.size - 1]);
    d.shift_left(shift);
    n.shift_left(shift);
    if (n.size < d.size) {
        inexact = !n.is_zero();
        return 0;
    }
    n.limbs[n.size] = 0;  // room for the top digit of the first step
    int const dn = d.size;
    int const steps = n.size - dn;
    limb quotient[4] = {0, 0, 0, 0};
    limb const top = d.limbs[dn - 1];
    limb const second = d.limbs[dn - 2];
    for (int j = steps; j >= 0; --j) {
        wide const numerator = (wide{n.limbs[j + dn]} << 64) | n.limbs[j + dn - 1];
        wide qhat = numerator / top;
        wide rhat = numerator % top;
        while (qhat >> 64 != 0 ||
               qhat * second > ((rhat << 64) | n.limbs[j + dn - 2])) {
            --qhat;
            rhat += top;
            if (rhat >> 64 != 0) break;
        }
        // n[j .. j+dn] -= qhat * d
        limb borrow = 0;
        limb carry = 0;
        for (int i = 0; i < dn; ++i) {
            wide const p = qhat * d.limbs[i] + carry;
            carry = static_cast<limb>(p >> 64);
            limb const sub = static_cast<limb>(p);
            limb const before = n.limbs[i + j];
            limb const after = before - sub - borrow;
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
            n.limbs[j + dn] += c;
        }
        if (j < 4) quotient[j] = static_cast<limb>(qhat);
    }
    inexact = false;
    for (int i = 0; i < dn; ++i)
        if (n.limbs[i] != 0) inexact = true;
    return (wide{quotient[1]} << 64) | quotient[0];
}

}  // namespace quelm::charconv::detail
