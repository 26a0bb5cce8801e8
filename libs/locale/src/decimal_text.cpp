/*
 * Reads unsigned 64-bit integers written plainly or in E notation, without going through floating
 * point. The digits are gathered into one integer, which is then multiplied by the power of ten
 * still left, and a number that does not fit gives false.
 */
#include <quelm/charconv/detail/decimal_integer.hpp>
#include <quelm/locale/util/decimal_text.hpp>

namespace quelm::locale::util {

namespace {

bool all_digits(std::string_view text) noexcept {
    for (char c : text)
        if (static_cast<unsigned char>(c - '0') > 9) return false;
    return true;
}

}  // namespace

bool try_parse_e_notation(std::string_view text, std::uint64_t& value) noexcept {
    using charconv::detail::decimal_powers;
    if (text.size() <= 2) return try_parse_integer(text, value);
    if (text[0] == '-') return false;
    std::size_t const e = text.find('E', 1);
    if (e == std::string_view::npos) {
        if (text[1] == '.') return false;
        return try_parse_integer(text, value);
    }
    unsigned char exponent = 0;
    if (!try_parse_integer(text.substr(e + 1), exponent)) return false;
    std::string_view const mantissa = text.substr(0, e);
    std::size_t const k = mantissa.size();

    std::uint64_t result = 0;
    unsigned left;  // the power of ten still to apply
    if (text[1] == '.') {
        std::size_t const f = k - 2;  // fraction digits
        // 1.25E4 has f = 2: the digits give 125, and 10^2 is left, which makes 12500. An exponent
        // below f, as in 1.25E1, would leave a fraction. 10^19 is the largest power of ten that
        // fits.
        if (exponent < f || exponent > 19) return false;
        unsigned const first = static_cast<unsigned char>(mantissa[0] - '0');
        if (first > 9) return false;
        // Here f is 19, and 2 * 10^19 already exceeds 2^64 - 1. The multiplication below has no
        // overflow check of its own.
        if (k == 21 && first > 1) return false;
        std::string_view const fraction = mantissa.substr(2);
        // Digits only: a sign inside the number would shift its value.
        std::uint64_t fraction_value = 0;
        if (!all_digits(fraction) || !try_parse_integer(fraction, fraction_value)) return false;
        if (__builtin_add_overflow(first * decimal_powers[f], fraction_value, &result))
            return false;
        left = exponent - static_cast<unsigned>(f);
    } else {
        // As k is at least 1, this also keeps the index into decimal_powers at 19 or less.
        if (k + exponent > 20) return false;
        if (!try_parse_integer(mantissa, result)) return false;
        left = exponent;
    }
    if (left != 0 && __builtin_mul_overflow(result, decimal_powers[left], &result)) return false;
    value = result;
    return true;
}

}  // namespace quelm::locale::util
