// The long double and __float128 print drivers: non-finite texts, the
// shortest digits, hexadecimal text, and the runtime's formatter (under the
// C locale) for zero and for every text with a precision.

#include "c_locale.hpp"
#include "print_internal.hpp"
#include "rounding_mode.hpp"

#include <quadmath.h>

#include <cerrno>
#include <cfenv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>

namespace quelm::charconv::detail {
namespace {

constexpr to_chars_result no_room(char* last) noexcept {
    return {last, std::errc::value_too_large};
}

// "%" [ "." precision ] length-modifier conversion
void build_format(char* out, char modifier, char conversion, int precision) noexcept {
    *out++ = '%';
    if (precision != -1) {
        *out++ = '.';
        out += std::snprintf(out, 12, "%d", precision);
    }
    *out++ = modifier;
    *out++ = conversion;
    *out = '\0';
}

char conversion_of(chars_format fmt) noexcept {
    switch (fmt) {
    case chars_format::scientific: return 'e';
    case chars_format::fixed: return 'f';
    default: return 'g';
    }
}

// Runs the formatter under the C locale and in round-to-nearest mode (the
// runtime's formatter follows both; our own printers follow neither).
// The formatter reports only a text shorter than its buffer (it needs a byte
// for its terminator), so a text exactly as long as the room is formatted
// again into a scratch block one byte longer: on the stack when short, else
// on the heap (the formatter itself allocates more than that for such
// texts). A result of zero or less is the formatter's failure (an empty
// text is never right), reported with its errno.
template <class Format>
to_chars_result format_with_runtime(char* first, char* last, Format format) noexcept {
    locale_t const c = c_locale();
    if (c == locale_t{}) return {last, std::errc::not_enough_memory};
    round_to_nearest_scope const rounding;
    c_locale_scope const scope(c);
    long const room = last - first;
    auto const failure = [last](int saved_errno) {
        return to_chars_result{last, static_cast<std::errc>(saved_errno != 0 ? saved_errno : EOVERFLOW)};
    };
    errno = 0;
    int const n = format(first, static_cast<std::size_t>(room));
    if (n <= 0) return failure(errno);
    if (n < room) return {first + n, std::errc{}};
    if (n > room) return no_room(last);

    char spare[1024];
    bool const on_heap = static_cast<std::size_t>(n) >= sizeof spare;
    char* const scratch = on_heap ? static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1)) : spare;
    if (scratch == nullptr) return {last, std::errc::not_enough_memory};
    errno = 0;
    int const again = format(scratch, static_cast<std::size_t>(n) + 1);
    int const saved_errno = errno;
    if (again == n) std::memcpy(first, scratch, static_cast<std::size_t>(n));
    if (on_heap) std::free(scratch);
    if (again != n) return again <= 0 ? failure(saved_errno) : no_room(last);
    return {first + n, std::errc{}};
}

to_chars_result long_double_fallback(char* first, char* last, long double v, chars_format fmt,
                                     int precision) noexcept {
    char format[24];
    build_format(format, 'L', conversion_of(fmt), precision);
    return format_with_runtime(first, last, [&](char* out, std::size_t size) {
        return std::snprintf(out, size, format, v);
    });
}

to_chars_result float128_fallback(char* first, char* last, __float128 v, chars_format fmt,
                                  int precision) noexcept {
    char format[24];
    build_format(format, 'Q', conversion_of(fmt), precision);
    return format_with_runtime(first, last, [&](char* out, std::size_t size) {
        return quadmath_snprintf(out, size, format, v);
    });
}

bool known_format(chars_format fmt) noexcept {
    return fmt == chars_format::scientific || fmt == chars_format::fixed ||
           fmt == chars_format::general || fmt == chars_format::hex;
}

// Shared by both wide types once non-finite values are out of the way.
template <class T, class Fallback>
to_chars_result print_finite_wide(char* first, char* last, T v, wide_decimal const& decimal,
                                  chars_format fmt, int precision, Fallback fallback) noexcept {
    if (!known_format(fmt)) return {last, std::errc::invalid_argument};
    if (fmt == chars_format::hex) return to_chars_hex_float(first, last, v, precision);
    long const room = last - first;
    if (precision != -1) {
        // The formatter makes every digit of the precision before it looks at
        // the room (minutes and gigabytes for a huge one). A fixed or
        // scientific text has at least the precision's digits, a point and a
        // leading digit; a general one strips trailing zeros, and no value
        // has more significant digits than (2^64 - 1) x 5^16445 or
        // (2^113 - 1) x 5^16494, so a larger precision gives the same text.
        constexpr int max_significant_digits = std::is_same_v<T, long double> ? 11514 : 11563;
        if (fmt == chars_format::general) {
            if (precision > max_significant_digits) precision = max_significant_digits;
        } else if (room < static_cast<long>(precision) + 2) {
            return no_room(last);
        }
        return fallback(first, last, v, fmt, precision);
    }
    if (fmt == chars_format::fixed) {
        int const n = ryu_print_fixed(decimal, first, room, -1);
        return n > 0 ? to_chars_result{first + n, std::errc{}} : no_room(last);
    }
    int const n = ryu_print(decimal, first, room, fmt, -1);
    if (n > 0) return {first + n, std::errc{}};
    // Only zero has no shortest digits; a shortest text that does not fit
    // fails rather than printing fewer digits.
    if (n == print_zero_value) return fallback(first, last, v, fmt, -1);
    return no_room(last);
}

}  // namespace

to_chars_result to_chars_long_double(char* first, char* last, long double value,
                                     chars_format fmt, int precision) noexcept {
    uint128 bits = 0;
    std::memcpy(&bits, &value, 10);
    wide_decimal const decimal = ryu_generic_to_decimal(bits, 64, true);
    if (decimal.exponent == non_finite_exponent) {
        int const n = ryu_print(decimal, first, last - first, fmt, precision);
        return n > 0 ? to_chars_result{first + n, std::errc{}} : no_room(last);
    }
    if (last < first || last - first <= 17) return no_room(last);
    return print_finite_wide(first, last, value, decimal, fmt, precision, long_double_fallback);
}

to_chars_result to_chars_float128(char* first, char* last, __float128 value, chars_format fmt,
                                  int precision) noexcept {
    uint128 bits;
    std::memcpy(&bits, &value, sizeof bits);
    long const room = last - first;
    if (isnanq(value)) {
        bool const quiet = ((bits >> 111) & 1) != 0;
        char const* text = quiet ? "nan" : "nan(snan)";
        long const n = quiet ? 3 : 9;
        if (room < n) return {first, std::errc::value_too_large};
        std::memcpy(first, text, static_cast<std::size_t>(n));
        return {first + n, std::errc{}};
    }
    if (isinfq(value)) {
        bool const negative = value < 0;
        long const n = negative ? 4 : 3;
        if (room < n) return {first, std::errc::value_too_large};
        std::memcpy(first, negative ? "-inf" : "inf", static_cast<std::size_t>(n));
        return {first + n, std::errc{}};
    }
    if (room <= 32) return no_room(last);
    wide_decimal const decimal = ryu_generic_to_decimal(bits, 112, false);
    return print_finite_wide(first, last, value, decimal, fmt, precision, float128_fallback);
}

}  // namespace quelm::charconv::detail
