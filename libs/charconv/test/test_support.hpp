#pragma once

// Helpers shared by the print tests: printing into a string, random bit
// patterns, and the standard library's and C runtime's texts as oracles.

#include <quelm/charconv/to_chars.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace quelm::charconv::testing {

// Our text with a roomy buffer; "<error>" when the call fails.
template <class T, class... Precision>
std::string ours(T value, chars_format fmt, Precision... precision) {
    static char buffer[1 << 16];
    auto r = to_chars(buffer, buffer + sizeof buffer, value, fmt, precision...);
    if (r.ec != std::errc{}) return "<error>";
    return std::string(buffer, r.ptr);
}

inline std::chars_format std_format(chars_format fmt) {
    return static_cast<std::chars_format>(static_cast<unsigned>(fmt));
}

template <class T, class... Precision>
std::string standard(T value, chars_format fmt, Precision... precision) {
    char buffer[1 << 13];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std_format(fmt), precision...);
    return std::string(buffer, r.ptr);
}

template <class... Args>
std::string printf_text(char const* format, Args... args) {
    int const n = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

template <class T, class Bits>
T from_bits(Bits bits) {
    static_assert(sizeof(T) == sizeof(Bits));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double random_double(std::mt19937_64& rng) {
    for (;;) {
        double const v = from_bits<double>(rng());
        if (v == v && v - v == 0) return v;  // finite
    }
}

inline float random_float(std::mt19937_64& rng) {
    for (;;) {
        float const v = from_bits<float>(static_cast<std::uint32_t>(rng()));
        if (v == v && v - v == 0) return v;
    }
}

}  // namespace quelm::charconv::testing
