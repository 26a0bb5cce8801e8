#pragma once

// What the print sources share: the drivers, the digit generators and the
// printers behind the to_chars exports. Nothing here is exported.

#include <quelm/charconv/chars_format.hpp>

#include <cstdint>

namespace quelm::charconv::detail {

using uint128 = unsigned __int128;

// A shortest decimal: value = significand x 10^exponent, no trailing zeros.
template <class Significand>
struct decimal_fp {
    Significand significand;
    int exponent;
};

// Shortest round-trip digits of a finite non-zero double, regular case:
// m is the significand (fraction, plus 2^52 for normal values), e the
// binary exponent (value = m x 2^e), `even` whether m is even.
decimal_fp<std::uint64_t> dragonbox_to_decimal(std::uint64_t two_m, int e, bool even) noexcept;
// Shorter-interval case: normal doubles whose fraction is zero (m = 2^52).
decimal_fp<std::uint64_t> dragonbox_to_decimal_shorter(int e) noexcept;
// float: m, e as for double (e = -149 for subnormals); the shorter
// interval (normal, fraction zero) is handled inside.
decimal_fp<std::uint32_t> dragonbox_to_decimal(std::uint32_t m, int e, bool even) noexcept;

// Shortest digits of |value| (finite, non-zero).
decimal_fp<std::uint64_t> shortest_decimal(double value) noexcept;
decimal_fp<std::uint32_t> shortest_decimal(float value) noexcept;

// Scientific-style text of significand x 10^exponent at first, after a
// minus sign when `negative`; `general` leaves out an exponent of zero.
to_chars_result print_shortest_digits(char* first, char* last, std::uint64_t significand,
                                      int exponent, chars_format fmt, bool negative) noexcept;
to_chars_result print_shortest_digits(char* first, char* last, std::uint32_t significand,
                                      int exponent, chars_format fmt, bool negative) noexcept;

// The text of a non-finite float or double, from its bit pattern's sign and
// fraction: "inf", "nan", "nan(ind)" (negative), "nan(snan)" (the others).
to_chars_result print_non_finite(char* first, char* last, bool negative, bool infinite,
                                 bool quiet_only) noexcept;

template <class T>
to_chars_result to_chars_float_dispatch(char* first, char* last, T value, chars_format fmt,
                                        int precision) noexcept;
template <class T>
to_chars_result to_chars_shortest(char* first, char* last, T value, chars_format fmt) noexcept;
template <class T>
to_chars_result to_chars_fixed_shortest(char* first, char* last, T value,
                                        chars_format fmt) noexcept;

// double digits with `precision` digits after the point (fixed,
// scientific) or significant digits (general); exact value, ties to even.
to_chars_result to_chars_fixed_precision(double value, int precision, char* first, char* last,
                                         chars_format fmt) noexcept;

to_chars_result to_chars_hex_float(char* first, char* last, float value, int precision) noexcept;
to_chars_result to_chars_hex_float(char* first, char* last, double value, int precision) noexcept;
to_chars_result to_chars_hex_float(char* first, char* last, long double value,
                                   int precision) noexcept;
to_chars_result to_chars_hex_float(char* first, char* last, __float128 value,
                                   int precision) noexcept;

to_chars_result to_chars_long_double(char* first, char* last, long double value,
                                     chars_format fmt, int precision) noexcept;
to_chars_result to_chars_float128(char* first, char* last, __float128 value, chars_format fmt,
                                  int precision) noexcept;

// The wide types' shortest digits. exponent == non_finite_exponent marks
// infinities and NaNs, whose mantissa then holds the fraction bits.
struct wide_decimal {
    uint128 mantissa;
    int exponent;
    bool sign;
};
inline constexpr int non_finite_exponent = 2147483647;

// bits: the value's pattern; fraction_bits: 64 (long double, explicit
// leading bit) or 112 (__float128, implicit leading bit).
wide_decimal ryu_generic_to_decimal(uint128 bits, int fraction_bits,
                                    bool explicit_leading_bit) noexcept;

// Printer result codes besides a positive length.
inline constexpr int print_declined = -1;
inline constexpr int print_zero_value = -2;
inline constexpr int print_no_room_digits = -132;
inline constexpr int print_no_room_text = -34;

// Scientific and general text (precision -1: all shortest digits).
int ryu_print(wide_decimal const& value, char* first, long room, chars_format fmt,
              int precision) noexcept;
// Fixed text.
int ryu_print_fixed(wide_decimal const& value, char* first, long room, int precision) noexcept;

}  // namespace quelm::charconv::detail
