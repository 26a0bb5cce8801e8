// Decimal text to float and double: one scan, then Clinger's exact path, the
// Eisel-Lemire product with a 128-bit power of five, and for long texts whose
// first 19 digits leave the result open, an exact big-decimal comparison.

#include "fast_decimal_parse.hpp"

#include "big_decimal.hpp"
#include "binary_format.hpp"
#include "decimal_format.hpp"
#include "power_of_five_table.hpp"
#include "rounding_mode.hpp"

#include <quelm/charconv/detail/from_chars_signed_integer.hpp>

#include <cstring>

namespace quelm::charconv::detail {
namespace {

constexpr std::uint64_t eight_zeros = 0x3030303030303030ull;

std::uint64_t load_eight(char const* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // little-endian: the first character is the lowest byte
}

// All eight bytes are '0'..'9': subtracting '0' leaves no byte negative and
// adding 0x46 carries no byte past 0x7F.
bool is_eight_digits(std::uint64_t v) noexcept {
    return (((v - eight_zeros) | (v + 0x4646464646464646ull)) & 0x8080808080808080ull) == 0;
}

// The value of eight digit bytes, first character most significant: pairs,
// then quadruples, then the whole, each step one multiply and shift.
std::uint32_t eight_digits_value(std::uint64_t v) noexcept {
    v -= eight_zeros;
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * ((1000000ull << 32) + 100)) +
         (((v >> 16) & 0x000000FF000000FFull) * ((10000ull << 32) + 1))) >>
        32;
    return static_cast<std::uint32_t>(v);
}

// Accumulates the decimal digits at p into w (modulo 2^64), eight at a time
// while eight remain; returns the first position that is no digit.
inline __attribute__((always_inline)) char const* read_digits(char const* p, char const* last,
                                                              std::uint64_t& w) noexcept {
    while (last - p >= 8) {
        std::uint64_t v = load_eight(p);
        if (!is_eight_digits(v)) break;
        w = w * 100000000 + eight_digits_value(v);
        p += 8;
    }
    while (p != last && is_decimal_digit(*p)) w = 10 * w + static_cast<unsigned>(*p++ - '0');
    return p;
}

char to_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matches_word(char const* p, char const* word, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (to_lower(p[i]) != word[i]) return false;
    return true;
}

constexpr std::int64_t saturated_exponent = 10'000'000'000'000'000;
constexpr std::uint64_t nineteen_digit_floor = 1'000'000'000'000'000'000ull;

// "nan", "nan(chars)", "inf", "infinity" in any case, after the sign.
template <class T>
from_chars_result special_value(char const* first, char const* p, char const* last, bool negative,
                                T& value) noexcept {
    using format = binary_format<T>;
    if (last - p < 3) return {first, std::errc::invalid_argument};
    if (matches_word(p, "nan", 3)) {
        value = format::quiet_nan(negative);
        p += 3;
        if (p != last && *p == '(') {
            char const* q = p + 1;
            while (q != last && (digit_value(*q) < 36 || *q == '_')) ++q;
            if (q != last && *q == ')') p = q + 1;
        }
        return {p, std::errc{}};
    }
    if (matches_word(p, "inf", 3)) {
        value = format::infinity(negative);
        p += 3;
        if (last - p >= 5 && matches_word(p, "inity", 5)) p += 5;
        return {p, std::errc{}};
    }
    return {first, std::errc::invalid_argument};
}

// Eisel-Lemire: w x 10^q rounded to nearest, ties to even, for w below 10^19.
// The 128 bits of w x T[q] decide the rounding of every such product.
template <class T>
inline __attribute__((always_inline)) adjusted_value eisel_lemire(std::uint64_t w,
                                                                   std::int64_t q) noexcept {
    using format = decimal_format<T>;
    constexpr int mb = format::explicit_bits;
    constexpr int shift = 64 - mb - 3;
    constexpr std::uint64_t precision_mask = ~std::uint64_t{0} >> (mb + 3);
    if (w == 0 || q < format::smallest_q) return {0, 0};
    if (q > format::largest_q) return {0, format::infinite_power};

    int const lz = __builtin_clzll(w);
    w <<= lz;
    std::uint64_t const* t = power_of_five_128[q - power_of_five_smallest_q];
    uint128 product = static_cast<uint128>(w) * t[0];
    auto high = static_cast<std::uint64_t>(product >> 64);
    auto low = static_cast<std::uint64_t>(product);
    if ((high & precision_mask) == precision_mask) {
        auto extra = static_cast<std::uint64_t>((static_cast<uint128>(w) * t[1]) >> 64);
        low += extra;
        if (low < extra) ++high;
    }

    int const upper = static_cast<int>(high >> 63);
    std::uint64_t m = high >> (upper + shift);
    // floor(q x log2(10)) + 63 + the product's top bit, less the normalising shift.
    auto p = static_cast<std::int32_t>(((q * 217706) >> 16) + 63 + upper - lz - format::min_exponent);

    if (p <= 0) {
        if (-p + 1 >= 64) return {0, 0};
        m >>= -p + 1;
        m += m & 1;
        m >>= 1;
        if (m >> mb) return {0, 1};  // rounded up to the smallest normal
        return {m, 0};
    }
    // Exactly halfway between two values: round to the even one.
    if (low <= 1 && q >= format::min_tie_q && q <= format::max_tie_q && (m & 3) == 1 &&
        (m << (upper + shift)) == high)
        m &= ~std::uint64_t{1};
    m += m & 1;
    m >>= 1;
    if (m >= (std::uint64_t{2} << mb)) {
        m = std::uint64_t{1} << mb;
        ++p;
    }
    m &= ~(std::uint64_t{1} << mb);
    if (p >= format::infinite_power) return {0, format::infinite_power};
    return {m, p};
}

template <class T>
T compose(bool negative, adjusted_value a) noexcept {
    using bits_type = typename decimal_format<T>::bits_type;
    auto bits = static_cast<bits_type>(a.m | static_cast<std::uint64_t>(a.p)
                                                 << decimal_format<T>::explicit_bits);
    bits |= static_cast<bits_type>(negative) << (sizeof(bits_type) * 8 - 1);
    return bits_to<T>(bits);
}

// Clinger: w and 10^|q| are exact, so one multiplication or division rounds
// correctly. Only round-to-nearest makes that the wanted result; in other
// modes only exact products are taken.
template <class T>
bool exact_path(decimal_scan const& s, T& value) noexcept {
    using format = decimal_format<T>;
    if (s.too_many_digits || s.q < format::exact_min_q || s.q > format::exact_max_q) return false;
    int const q = static_cast<int>(s.q);
    T x;
    if (rounding_to_nearest()) {
        if (s.w > format::exact_max_w) return false;
        x = static_cast<T>(s.w);
        x = q >= 0 ? x * format::powers_of_ten[q] : x / format::powers_of_ten[-q];
    } else if (q >= 0 && s.w <= format::exact_max_w_any_mode(q)) {
        x = static_cast<T>(s.w) * format::powers_of_ten[q];
    } else if (q < 0 && s.w == 0) {
        x = 0;
    } else {
        return false;
    }
    value = s.negative ? -x : x;
    return true;
}

}  // namespace

template <class T>
from_chars_result fast_decimal_from_chars(char const* first, char const* last, T& value,
                                          chars_format fmt, char decimal_point) noexcept {
    using format = decimal_format<T>;
    if (last <= first) return {first, std::errc::invalid_argument};
    decimal_scan s{};
    char const* p = first;
    if (*p == '-') {
        s.negative = true;
        if (++p == last) return {first, std::errc::invalid_argument};
        if (!is_decimal_digit(*p) && *p != decimal_point)
            return special_value(first, p, last, true, value);
    }

    std::uint64_t w = 0;
    s.integer_first = p;
    p = read_digits(p, last, w);
    s.integer_last = p;
    std::int64_t fraction_digits = 0;
    s.fraction_first = s.fraction_last = p;
    if (p != last && *p == decimal_point) {
        s.fraction_first = ++p;
        p = read_digits(p, last, w);
        s.fraction_last = p;
        fraction_digits = s.fraction_last - s.fraction_first;
    }
    std::int64_t const digit_count = (s.integer_last - s.integer_first) + fraction_digits;
    if (digit_count == 0) return special_value(first, s.integer_first, last, s.negative, value);

    unsigned const flags = static_cast<unsigned>(fmt);
    if ((flags & 1u) && p != last && (*p == 'e' || *p == 'E')) {
        char const* e = p + 1;
        bool negative_exponent = false;
        if (e != last && (*e == '+' || *e == '-')) {
            negative_exponent = *e == '-';
            ++e;
        }
        if (e != last && is_decimal_digit(*e)) {
            std::int64_t written = 0;
            do {
                written = written * 10 + (*e++ - '0');
            } while (e != last && is_decimal_digit(*e) && written < saturated_exponent);
            while (e != last && is_decimal_digit(*e)) ++e;  // saturated: the rest changes nothing
            s.written_exponent = negative_exponent ? -written : written;
            p = e;
        } else if (!(flags & 2u)) {
            return {first, std::errc::invalid_argument};
        }
    } else if (fmt == chars_format::scientific) {
        return {first, std::errc::invalid_argument};
    }
    s.q = s.written_exponent - fraction_digits;

    if (digit_count > 19) {
        // Leading zeros and the point do not count as significant digits.
        char const* z = s.integer_first;
        std::int64_t significant = digit_count;
        for (; z != s.integer_last && *z == '0'; ++z) --significant;
        if (z == s.integer_last)
            for (z = s.fraction_first; z != s.fraction_last && *z == '0'; ++z) --significant;
        if (significant > 19) {
            s.too_many_digits = true;
            w = 0;
            char const* d = s.integer_first;
            while (w < nineteen_digit_floor && d != s.integer_last)
                w = 10 * w + static_cast<unsigned>(*d++ - '0');
            if (w >= nineteen_digit_floor) {
                s.q = s.written_exponent + (s.integer_last - d);
            } else {
                d = s.fraction_first;
                while (w < nineteen_digit_floor && d != s.fraction_last)
                    w = 10 * w + static_cast<unsigned>(*d++ - '0');
                s.q = s.written_exponent - (d - s.fraction_first);
            }
        }
    }
    s.w = w;

    if (exact_path(s, value)) return {p, std::errc{}};

    adjusted_value a = eisel_lemire<T>(s.w, s.q);
    if (s.too_many_digits && a != eisel_lemire<T>(s.w + 1, s.q)) a = big_decimal_compare<T>(s, a);
    value = compose<T>(s.negative, a);
    bool const out_of_range = a.p == format::infinite_power || (a.m == 0 && a.p == 0 && s.w != 0);
    return {p, out_of_range ? std::errc::result_out_of_range : std::errc{}};
}

template from_chars_result fast_decimal_from_chars(char const*, char const*, float&, chars_format,
                                                   char) noexcept;
template from_chars_result fast_decimal_from_chars(char const*, char const*, double&, chars_format,
                                                   char) noexcept;

}  // namespace quelm::charconv::detail
