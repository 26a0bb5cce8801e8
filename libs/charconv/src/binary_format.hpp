#pragma once

// Bit layouts of the four binary floating types, and how a value is put
// together from a sign, a biased exponent field and a significand.

#include <cstdint>
#include <cstring>

namespace quelm::charconv::detail {

using uint128 = unsigned __int128;

inline int bit_length(uint128 v) noexcept {
    auto hi = static_cast<std::uint64_t>(v >> 64);
    if (hi) return 128 - __builtin_clzll(hi);
    auto lo = static_cast<std::uint64_t>(v);
    return lo ? 64 - __builtin_clzll(lo) : 0;
}

// For every type: `digits` significand bits (leading bit included), exponent
// bias, all-ones exponent field. A finite value is
//     significand x 2^(max(field, 1) - bias - (digits - 1)),
// its significand below 2^(digits - 1) exactly when field is 0 (subnormal).
// make() takes the full significand; the hidden-bit types drop the leading
// bit, long double keeps it as its explicit integer bit.
template <class T>
struct binary_format;

template <class T, class Bits>
inline T bits_to(Bits bits) noexcept {
    static_assert(sizeof(T) == sizeof(Bits));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <>
struct binary_format<float> {
    static constexpr int digits = 24;
    static constexpr int bias = 127;
    static constexpr int max_field = 255;

    static float make(bool negative, unsigned field, uint128 significand) noexcept {
        auto bits = static_cast<std::uint32_t>(significand) & 0x7FFFFFu;
        bits |= static_cast<std::uint32_t>(field) << 23 | static_cast<std::uint32_t>(negative) << 31;
        return bits_to<float>(bits);
    }
    static float infinity(bool negative) noexcept { return make(negative, max_field, 0); }
    static float quiet_nan(bool negative) noexcept { return make(negative, max_field, 0x400000); }
    static float signalling_nan(bool negative) noexcept { return make(negative, max_field, 0x200000); }
};

template <>
struct binary_format<double> {
    static constexpr int digits = 53;
    static constexpr int bias = 1023;
    static constexpr int max_field = 2047;

    static double make(bool negative, unsigned field, uint128 significand) noexcept {
        auto bits = static_cast<std::uint64_t>(significand) & 0xFFFFFFFFFFFFFull;
        bits |= static_cast<std::uint64_t>(field) << 52 | static_cast<std::uint64_t>(negative) << 63;
        return bits_to<double>(bits);
    }
    static double infinity(bool negative) noexcept { return make(negative, max_field, 0); }
    static double quiet_nan(bool negative) noexcept {
        return make(negative, max_field, 0x8000000000000ull);
    }
    static double signalling_nan(bool negative) noexcept {
        return make(negative, max_field, 0x4000000000000ull);
    }
};

// x87 extended: 64-bit significand with an explicit integer bit, then a
// 16-bit word of sign and 15-bit exponent; padded to 16 bytes.
template <>
struct binary_format<long double> {
    static constexpr int digits = 64;
    static constexpr int bias = 16383;
    static constexpr int max_field = 32767;

    static long double make(bool negative, unsigned field, uint128 significand) noexcept {
        unsigned char bytes[sizeof(long double)] = {};
        auto sig = static_cast<std::uint64_t>(significand);
        auto top = static_cast<std::uint16_t>(field | (negative ? 0x8000u : 0u));
        std::memcpy(bytes, &sig, 8);
        std::memcpy(bytes + 8, &top, 2);
        long double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    static long double infinity(bool negative) noexcept {
        return make(negative, max_field, 0x8000000000000000ull);
    }
    static long double quiet_nan(bool negative) noexcept {
        return make(negative, max_field, 0xC000000000000000ull);
    }
    static long double signalling_nan(bool negative) noexcept {
        return make(negative, max_field, 0xA000000000000000ull);
    }
};

template <>
struct binary_format<__float128> {
    static constexpr int digits = 113;
    static constexpr int bias = 16383;
    static constexpr int max_field = 32767;

    static __float128 make(bool negative, unsigned field, uint128 significand) noexcept {
        uint128 bits = significand & ((uint128{1} << 112) - 1);
        bits |= uint128{field} << 112 | uint128{negative} << 127;
        return bits_to<__float128>(bits);
    }
    static __float128 infinity(bool negative) noexcept { return make(negative, max_field, 0); }
    static __float128 quiet_nan(bool negative) noexcept {
        return make(negative, max_field, uint128{1} << 111);
    }
    static __float128 signalling_nan(bool negative) noexcept {
        return make(negative, max_field, uint128{1} << 110);
    }
};

}  // namespace quelm::charconv::detail
