#pragma once

// Outside oracles for the parse tests: the C runtime's and libquadmath's
// correctly rounded parsers, always in the C locale, and bit-level views of
// the four types.

#include <quadmath.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace quelm::charconv::test {

inline locale_t c_locale() {
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Parses `text` whole with the runtime; `consumed` gets the characters read.
template <class T>
T runtime_parse(std::string const& text, std::size_t* consumed = nullptr) {
    char* end = nullptr;
    T value;
    if constexpr (std::is_same_v<T, float>) {
        value = strtof_l(text.c_str(), &end, c_locale());
    } else if constexpr (std::is_same_v<T, double>) {
        value = strtod_l(text.c_str(), &end, c_locale());
    } else if constexpr (std::is_same_v<T, long double>) {
        value = strtold_l(text.c_str(), &end, c_locale());
    } else {
        locale_t saved = uselocale(c_locale());
        value = strtoflt128(text.c_str(), &end);
        uselocale(saved);
    }
    if (consumed) *consumed = static_cast<std::size_t>(end - text.c_str());
    return value;
}

template <class T>
bool is_infinite(T value) {
    if constexpr (std::is_same_v<T, __float128>) {
        return isinfq(value);
    } else {
        return std::isinf(value);
    }
}

// The value bits of T (the 10 meaningful bytes of long double), for exact
// comparison including the sign of zero and NaN payloads.
template <class T>
unsigned __int128 bits_of(T value) {
    unsigned __int128 bits = 0;
    std::memcpy(&bits, &value, std::is_same_v<T, long double> ? 10 : sizeof(T));
    return bits;
}

inline std::string hex128(unsigned __int128 v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(v >> 64),
                  static_cast<unsigned long long>(v));
    return buf;
}

template <class T>
std::string describe(T value) {
    char buf[128];
    if constexpr (std::is_same_v<T, __float128>) {
        quadmath_snprintf(buf, sizeof buf, "%.36Qg", value);
    } else {
        std::snprintf(buf, sizeof buf, "%.21Lg", static_cast<long double>(value));
    }
    return std::string(buf) + " [" + hex128(bits_of(value)) + "]";
}

}  // namespace quelm::charconv::test
