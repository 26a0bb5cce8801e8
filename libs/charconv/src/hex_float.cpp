// Hexadecimal text of finite float, double, long double and __float128
// values: leading digit, fraction digits, 'p' and a signed decimal binary
// exponent. Without a precision, trailing zero digits are dropped.

#include "print_internal.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cstring>

namespace quelm::charconv::detail {
namespace {

// value = (leading + fraction / 16^fraction_digits) x 2^exponent
struct hex_parts {
    bool negative;
    unsigned leading;      // 0 to 15
    uint128 fraction;      // fraction_digits hexadecimal digits
    int fraction_digits;
    int exponent;
    // Larger than fraction_digits for all four types (9 over 6, 17 over 13, 18 over 15, 33 over
    // 28), so printing without a precision never rounds.
    int default_precision;
    bool leading_is_nibble;  // long double: the leading digit holds four bits
};

to_chars_result print_hex(char* first, char* last, hex_parts h, int precision) noexcept {
    bool const shortest = precision == -1;
    int const p = shortest ? h.default_precision : precision;
    if (last < first || last - first < p) return {last, std::errc::value_too_large};
    int const exponent_digits = count_decimal_digits(
        static_cast<std::uint64_t>(h.exponent < 0 ? -h.exponent : h.exponent));
    // Trailing zeros are written before they are trimmed, so the space for all p digits is needed
    // even for a short text: 2.0 as a double asks for 1 + 17 + 3 = 21 characters to produce 1p+1.
    if (last - first < long{exponent_digits} + p + (h.negative ? 1 : 0) + 3)
        return {last, std::errc::value_too_large};

    unsigned leading = h.leading;
    uint128 fraction = h.fraction;
    int exponent = h.exponent;
    int kept = h.fraction_digits;
    if (p < h.fraction_digits) {
        // Round half to even at the last kept digit; a carry may reach the
        // leading digit.
        int const dropped_bits = 4 * (h.fraction_digits - p);
        // Leading digit and fraction are joined so that a carry runs through both. 1.96875 with
        // precision 1 is 1.f8: the rest equals half, 1f is odd and becomes 20, and the text is
        // 2.0p+0.
        uint128 significand = (uint128{leading} << (4 * h.fraction_digits)) | fraction;
        uint128 const rest = significand & ((uint128{1} << dropped_bits) - 1);
        uint128 const half = uint128{1} << (dropped_bits - 1);
        significand >>= dropped_bits;
        if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
        leading = static_cast<unsigned>(significand >> (4 * p));
        fraction = significand & ((uint128{1} << (4 * p)) - 1);
        kept = p;
        // 15.5 as a long double with precision 0 is f.8 x 2^0 and rounds to 0x10, which no single
        // digit can show; it prints as 1p+4.
        if (h.leading_is_nibble && leading > 15) {
            // 0x10 x 2^e: print as 1 x 2^(e+4), its fraction digits all zero.
            leading = 1;
            exponent += 4;
        }
    }

    static constexpr char hex_digits[] = "0123456789abcdef";
    char* out = first;
    if (h.negative) *out++ = '-';
    *out++ = hex_digits[leading];
    if (p > 0) {
        char* point = out;
        *out++ = '.';
        for (int i = kept - 1; i >= 0; --i)
            *out++ = hex_digits[static_cast<unsigned>(fraction >> (4 * i)) & 15];
        // kept is at most p on both paths, so this count is not negative.
        std::memset(out, '0', static_cast<std::size_t>(p - kept));
        out += p - kept;
        // The point itself stops the loop: 1.5 ends as 1.8, while 1.0 leaves a bare point that is
        // then dropped too.
        if (shortest) {
            while (out[-1] == '0') --out;
            if (out - 1 == point) --out;
        }
    }
    // Taken again from the local exponent, since the carry above may have raised it by 4: 96
    // becoming 100 needs one more digit than was counted at the start.
    int const e = exponent < 0 ? -exponent : exponent;
    int const e_digits = count_decimal_digits(static_cast<std::uint64_t>(e));
    // The earlier check does not count the point: 1.80p+0 has 7 characters, passes it with room
    // for 6, and is refused here.
    if (last - out < 2 + e_digits) return {last, std::errc::value_too_large};
    *out++ = 'p';
    *out++ = exponent < 0 ? '-' : '+';
    return to_chars_unsigned_decimal(out, last, static_cast<std::uint64_t>(e));
}

}  // namespace

to_chars_result to_chars_hex_float(char* first, char* last, float value, int precision) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int const field = static_cast<int>((bits >> 23) & 0xff);
    // Shifting the 23 fraction bits left by one fills six hexadecimal digits: 1.5f has 400000,
    // which becomes 800000 and prints as 1.8p+0. A zero field means a subnormal value, with no
    // implied bit and exponent -126.
    hex_parts h{(bits >> 31) != 0, field != 0 ? 1u : 0u, uint128{(bits & 0x7fffffu) << 1}, 6,
                field != 0 ? field - 127 : -126, 9, false};
    return print_hex(first, last, h, precision);
}

to_chars_result to_chars_hex_float(char* first, char* last, double value, int precision) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int const field = static_cast<int>((bits >> 52) & 0x7ff);
    hex_parts h{(bits >> 63) != 0, field != 0 ? 1u : 0u,
                uint128{bits & ((std::uint64_t{1} << 52) - 1)}, 13,
                field != 0 ? field - 1023 : -1022, 17, false};
    return print_hex(first, last, h, precision);
}

to_chars_result to_chars_hex_float(char* first, char* last, long double value,
                                   int precision) noexcept {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    std::memcpy(&significand, &value, 8);
    std::memcpy(&sign_exponent, reinterpret_cast<char const*>(&value) + 8, 2);
    int const field = sign_exponent & 0x7fff;
    // The leading digit holds three bits below the integer bit, so 3 joins the bias of 16383: 1.0
    // has leading digit 8 and prints as 8p-3. A subnormal value shares the scale of field 1, hence
    // -16385.
    int const exponent = value == 0 ? -16386 : field != 0 ? field - 16386 : -16385;
    hex_parts h{value < 0, static_cast<unsigned>(significand >> 60),
                uint128{significand & ((std::uint64_t{1} << 60) - 1)}, 15, exponent, 18, true};
    return print_hex(first, last, h, precision);
}

to_chars_result to_chars_hex_float(char* first, char* last, __float128 value,
                                   int precision) noexcept {
    uint128 bits;
    std::memcpy(&bits, &value, sizeof bits);
    int const field = static_cast<int>((bits >> 112) & 0x7fff);
    // The 112 fraction bits are exactly 28 hexadecimal digits, so they need no shift as those of
    // float do.
    hex_parts h{value < 0, field != 0 ? 1u : 0u, bits & ((uint128{1} << 112) - 1), 28,
                field != 0 ? field - 16383 : -16382, 33, false};
    return print_hex(first, last, h, precision);
}

}  // namespace quelm::charconv::detail
