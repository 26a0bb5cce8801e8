// The exact decimal expansion of a finite non-zero double, from big-integer
// arithmetic: every significant digit, without leading or trailing zeros.

#include "exact_decimal.hpp"

#include "exact_integer.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cstring>

namespace quelm::charconv::detail {
namespace {

constexpr std::uint64_t ten_19 = 10000000000000000000u;

// Writes the 19 digits of n < 10^19, zero-filled.
void write_nineteen(std::uint64_t n, char* out) noexcept {
    char text[20];
    std::memset(text, '0', sizeof text);
    char* end = to_chars_unsigned_decimal(text, text + 20, n).ptr;
    int const count = static_cast<int>(end - text);
    std::memset(out, '0', 19);
    std::memcpy(out + 19 - count, text, static_cast<std::size_t>(count));
}

}  // namespace

exact_digits exact_decimal(std::uint64_t m, int e, char* out) noexcept {
    exact_digits r{out, 0, 0};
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
        }
        r.count = static_cast<int>(p - out);
    }
    while (r.count > 1 && out[r.count - 1] == '0') --r.count;
    return r;
}

}  // namespace quelm::charconv::detail
