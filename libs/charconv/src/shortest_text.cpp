// Shortest round-trip text of float and double: the scientific-style printer
// of a decimal significand and exponent, and the drivers that decode the bit
// pattern, write the sign, zero and the non-finite texts.

#include "print_digit_pairs.hpp"
#include "print_internal.hpp"

#include <quelm/charconv/detail/decimal_integer.hpp>

#include <cstring>
#include <limits>

namespace quelm::charconv::detail {
namespace {

constexpr to_chars_result no_room(char* last) noexcept {
    return {last, std::errc::value_too_large};
}

// s has n digits.
[[gnu::always_inline]] inline to_chars_result print_scientific(char* first, std::uint64_t s, int n, int k,
                                                               chars_format fmt) noexcept {
    // The digits go one place to the right; the first moves back in front
    // of the point.
    write_decimal_digits(s, n, first + 1);
    first[0] = first[1];
    char* p = first + 1;
    if (n > 1) {
        *p = '.';
        p += n;
    }
    int const x = k + n - 1;
    if (x != 0 || fmt == chars_format::scientific) p = write_decimal_exponent(p, x);
    return {p, std::errc{}};
}

// Digits of |k| for the decimal exponents of float and double (below 1000).
int abs_digit_count(int k) noexcept {
    int const a = k < 0 ? -k : k;
    return 1 + (a >= 10 ? 1 : 0) + (a >= 100 ? 1 : 0);
}

template <class T>
struct float_traits;

template <>
struct float_traits<double> {
    using bits_type = std::uint64_t;
    static constexpr int fraction_bits = 52;
    static constexpr int exponent_mask = 0x7ff;
    static constexpr int fixed_minimum_room = 17;
};
template <>
struct float_traits<float> {
    using bits_type = std::uint32_t;
    static constexpr int fraction_bits = 23;
    static constexpr int exponent_mask = 0xff;
    static constexpr int fixed_minimum_room = 9;
};

template <class T>
struct decoded {
    bool negative;
    bool non_finite;
    bool zero;
    bool infinite;
    bool quiet_only;  // a NaN whose fraction is exactly the quiet bit
};

template <class T>
[[gnu::always_inline]] inline decoded<T> decode(T value) noexcept {
    using traits = float_traits<T>;
    typename traits::bits_type bits;
    std::memcpy(&bits, &value, sizeof bits);
    auto const one = typename traits::bits_type{1};
    auto const fraction = bits & ((one << traits::fraction_bits) - 1);
    auto const exponent_field = static_cast<int>((bits >> traits::fraction_bits) & traits::exponent_mask);
    decoded<T> d{};
    d.negative = (bits >> (sizeof(T) * 8 - 1)) != 0;
    d.non_finite = exponent_field == traits::exponent_mask;
    d.zero = exponent_field == 0 && fraction == 0;
    d.infinite = d.non_finite && fraction == 0;
    d.quiet_only = d.non_finite && fraction == (one << (traits::fraction_bits - 1));
    return d;
}

}  // namespace

// Characters of the text print_scientific writes for n digits and the
// scientific exponent x.
[[gnu::always_inline]] inline int scientific_length(int n, int x, chars_format fmt) noexcept {
    int const point = n > 1 ? 1 : 0;
    int const exponent = x != 0 || fmt == chars_format::scientific ? (x <= -100 || x >= 100 ? 5 : 4) : 0;
    return n + point + exponent;
}

// The printer asks for a fixed minimum room (12, or for a double from 10^8
// on 20, plus the digits of the exponent of the last printed group) and,
// above that, for the whole text: 17 digits and a three-digit exponent take
// 23 characters. The least room that always suffices, 23 (float 14), is
// tested first. The sign is written once the room is known to hold the
// text: a failed call writes nothing.
to_chars_result print_shortest_digits(char* first, char* last, std::uint64_t significand,
                                      int exponent, chars_format fmt, bool negative) noexcept {
    int const n = count_decimal_digits(significand);
    long const room = last - first - (negative ? 1 : 0);
    if (room < 23) {
        // From 10^8 on the significand splits into a high part and eight
        // low digits, which are never all zero (no trailing zeros).
        int const k = n > 8 ? exponent + 8 : exponent;
        int const minimum = (n > 8 ? 20 : 12) + (k != 0 ? abs_digit_count(k) : 0);
        int const text = scientific_length(n, exponent + n - 1, fmt);
        if (room < (text > minimum ? text : minimum)) return no_room(last);
    }
    *first = '-';  // a positive value's first digit overwrites it
    return print_scientific(first + (negative ? 1 : 0), significand, n, exponent, fmt);
}

to_chars_result print_shortest_digits(char* first, char* last, std::uint32_t significand,
                                      int exponent, chars_format fmt, bool negative) noexcept {
    int const n = count_decimal_digits(std::uint64_t{significand});
    long const room = last - first - (negative ? 1 : 0);
    if (room < 14) {
        int const minimum = 12 + (exponent != 0 ? abs_digit_count(exponent) : 0);
        int const text = scientific_length(n, exponent + n - 1, fmt);
        if (room < (text > minimum ? text : minimum)) return no_room(last);
    }
    *first = '-';
    return print_scientific(first + (negative ? 1 : 0), significand, n, exponent, fmt);
}

to_chars_result print_non_finite(char* first, char* last, bool negative, bool infinite,
                                 bool quiet_only) noexcept {
    char const* text = infinite ? "inf" : !quiet_only ? "nan(snan)" : negative ? "nan(ind)" : "nan";
    auto const n = static_cast<long>(std::strlen(text));
    if (last - first < n + (negative ? 1 : 0)) return no_room(last);
    char* p = first;
    if (negative) *p++ = '-';
    std::memcpy(p, text, static_cast<std::size_t>(n));
    return {p + n, std::errc{}};
}

// A failed call leaves the buffer as it was.
template <class T>
to_chars_result to_chars_shortest(char* first, char* last, T value, chars_format fmt) noexcept {
    decoded<T> const d = decode(value);
    if (d.non_finite) return print_non_finite(first, last, d.negative, d.infinite, d.quiet_only);
    if (first >= last) return no_room(last);
    if (d.zero) {
        bool const scientific = fmt == chars_format::scientific;
        long const n = scientific ? 5 : 1;
        char* const p = first + (d.negative ? 1 : 0);
        if (last - p < n) return no_room(last);
        *first = '-';
        std::memcpy(p, scientific ? "0e+00" : "0", static_cast<std::size_t>(n));
        return {p + n, std::errc{}};
    }
    auto const decimal = shortest_decimal(value);
    return print_shortest_digits(first, last, decimal.significand, decimal.exponent, fmt, d.negative);
}

template <class T>
to_chars_result to_chars_fixed_shortest(char* first, char* last, T value,
                                        chars_format) noexcept {
    decoded<T> const d = decode(value);
    if (d.non_finite) return print_non_finite(first, last, d.negative, d.infinite, d.quiet_only);
    if (last < first || last - first < float_traits<T>::fixed_minimum_room) return no_room(last);
    char* p = first + (d.negative ? 1 : 0);
    char* end;
    if (d.zero) {
        *p = '0';
        end = p + 1;
    } else {
        auto const decimal = shortest_decimal(value);
        std::uint64_t const s = decimal.significand;
        int const k = decimal.exponent;
        int const n = count_decimal_digits(s);
        long const needed = n + (d.negative ? 1 : 0) + 3 + (k != 0 ? abs_digit_count(k) : 0);
        if (last - first < needed) return no_room(last);
        if (k < 0 && -k >= n) {  // below 1: "0." and zeros before the digits
            long const zeros = -k - n;
            if (last - p < zeros + 2 + n) return no_room(last);
            *p++ = '0';
            *p++ = '.';
            std::memset(p, '0', static_cast<std::size_t>(zeros));
            end = p + zeros + n;
            write_decimal_digits(s, n, p + zeros);
        } else if (k < 0) {  // the last -k digits move one place right behind the point
            end = p + n + 1;
            write_decimal_digits(s, n, p);
            std::memmove(p + n + k + 1, p + n + k, static_cast<std::size_t>(-k));
            p[n + k] = '.';
        } else {  // the digits, then k zeros
            if (last - p < n + static_cast<long>(k)) return no_room(last);
            write_decimal_digits(s, n, p);
            std::memset(p + n, '0', static_cast<std::size_t>(k));
            end = p + n + k;
        }
    }
    if (d.negative) *first = '-';
    return {end, std::errc{}};
}

template to_chars_result to_chars_shortest(char*, char*, double, chars_format) noexcept;
template to_chars_result to_chars_shortest(char*, char*, float, chars_format) noexcept;
template to_chars_result to_chars_fixed_shortest(char*, char*, double, chars_format) noexcept;
template to_chars_result to_chars_fixed_shortest(char*, char*, float, chars_format) noexcept;

}  // namespace quelm::charconv::detail
