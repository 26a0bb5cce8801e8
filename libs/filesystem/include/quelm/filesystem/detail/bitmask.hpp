/*
 * Supplies a macro that defines the bit operators for one enumeration, since the language gives
 * scoped enumerations none. Each binary operator converts to the underlying type, combines the
 * bits and converts back, and the compound forms are built on the binary ones.
 */
#pragma once

// The bit operators of a scoped enumeration used as a set of flags
// (perms, directory_options, copy_options).

#include <type_traits>

// Expand once per enumeration, in its own namespace, so that argument-dependent lookup finds the
// operators. The complement flips every bit of the underlying type, named or not, so use it as a
// mask: 3 & ~1 gives 2. Results stay of type T, so a flag test must compare with a T value.
#define QUELM_FILESYSTEM_BITMASK_OPERATORS(T)                                        \
    constexpr T operator|(T a, T b) noexcept {                                       \
        using u = std::underlying_type_t<T>;                                         \
        return static_cast<T>(static_cast<u>(a) | static_cast<u>(b));                \
    }                                                                                \
    constexpr T operator&(T a, T b) noexcept {                                       \
        using u = std::underlying_type_t<T>;                                         \
        return static_cast<T>(static_cast<u>(a) & static_cast<u>(b));                \
    }                                                                                \
    constexpr T operator^(T a, T b) noexcept {                                       \
        using u = std::underlying_type_t<T>;                                         \
        return static_cast<T>(static_cast<u>(a) ^ static_cast<u>(b));                \
    }                                                                                \
    constexpr T operator~(T a) noexcept {                                            \
        return static_cast<T>(~static_cast<std::underlying_type_t<T>>(a));           \
    }                                                                                \
    constexpr T& operator|=(T& a, T b) noexcept { return a = a | b; }                \
    constexpr T& operator&=(T& a, T b) noexcept { return a = a & b; }                \
    constexpr T& operator^=(T& a, T b) noexcept { return a = a ^ b; }
