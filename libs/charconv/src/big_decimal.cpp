// Slow path of the decimal fast parse.

#include "big_decimal.hpp"

#include "big_integer.hpp"

namespace quelm::charconv::detail {
namespace {

constexpr std::uint64_t powers_of_ten_u64[] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Loads the significant digits of the scanned text into `digits`, 19 per
// step, at most `limit` of them; non-zero digits beyond the limit count as one
// more digit 1. Returns the number of digits loaded and, through
// `last_exponent`, the decimal exponent of the last one.
int big_decimal_load_digits(decimal_scan const& scan, int limit, big_integer& digits,
                            std::int64_t& last_exponent) noexcept {
    std::uint64_t chunk = 0;
    int chunk_digits = 0;
    int loaded = 0;
    bool started = false;
    bool truncated = false;
    // Decimal exponent of the digit at hand, relative to the point.
    std::int64_t position = scan.integer_last - scan.integer_first;
    std::int64_t last_loaded = 0;
    auto take = [&](char const* from, char const* to) {
        for (char const* p = from; p != to; ++p) {
            unsigned d = static_cast<unsigned>(*p - '0');
            --position;
            if (!started && d == 0) continue;
            started = true;
            if (loaded == limit) {
                truncated |= d != 0;
                continue;
            }
            chunk = chunk * 10 + d;
            ++loaded;
            last_loaded = position;
            if (++chunk_digits == 19) {
                digits.multiply_add(powers_of_ten_u64[19], chunk);
                chunk = 0;
                chunk_digits = 0;
            }
        }
    };
    take(scan.integer_first, scan.integer_last);
    take(scan.fraction_first, scan.fraction_last);
    if (chunk_digits) digits.multiply_add(powers_of_ten_u64[chunk_digits], chunk);
    if (truncated) {
        digits.multiply_add(10, 1);
        ++loaded;
        --last_loaded;
    }
    last_exponent = last_loaded + scan.written_exponent;
    return loaded;
}

}  // namespace

template <class T>
adjusted_value big_decimal_compare(decimal_scan const& scan, adjusted_value below) noexcept {
    using format = decimal_format<T>;
    constexpr int mb = format::explicit_bits;

    big_integer digits;
    std::int64_t e = 0;
    big_decimal_load_digits(scan, format::slow_digit_limit, digits, e);
    // The text is digits x 10^e, with digits x 2^e x 5^e.

    // Halfway above `below`: (2M + 1) x 2^k.
    std::uint64_t significand = below.m;
    std::int32_t biased = below.p;
    if (biased == 0) {
        biased = 1;
    } else {
        significand |= std::uint64_t{1} << mb;
    }
    big_integer halfway(2 * significand + 1);
    std::int64_t k = static_cast<std::int64_t>(biased) + format::min_exponent - mb - 1;

    if (e >= 0) {
        digits.multiply_power_of_five(e);
    } else {
        halfway.multiply_power_of_five(-e);
    }
    if (e > k) {
        digits.shift_left(e - k);
    } else {
        halfway.shift_left(k - e);
    }
    int order = compare(digits, halfway);
    bool up = order > 0 || (order == 0 && (significand & 1));
    if (!up) return below;
    adjusted_value above = below;
    if (++above.m == std::uint64_t{1} << mb) {
        above.m = 0;
        ++above.p;
    }
    if (above.p >= format::infinite_power) above = {0, format::infinite_power};
    return above;
}

template adjusted_value big_decimal_compare<float>(decimal_scan const&, adjusted_value) noexcept;
template adjusted_value big_decimal_compare<double>(decimal_scan const&, adjusted_value) noexcept;

}  // namespace quelm::charconv::detail
