// Parses arbitrary bytes as every type and format. Exact-length input, so that
// a read past `last` is caught; every successful decimal result must equal
// the runtime's parse of the same consumed text, every hexadecimal one the
// exactly rounded value of its digits.

#include "../test/exact_hex_oracle.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <quadmath.h>
#include <string>


namespace {

using quelm::charconv::chars_format;

locale_t c_locale() {
    static locale_t l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
}

template <class T>
T runtime_parse(std::string const& text) {
    if constexpr (std::is_same_v<T, float>) {
        return strtof_l(text.c_str(), nullptr, c_locale());
    } else if constexpr (std::is_same_v<T, double>) {
        return strtod_l(text.c_str(), nullptr, c_locale());
    } else if constexpr (std::is_same_v<T, long double>) {
        return strtold_l(text.c_str(), nullptr, c_locale());
    } else {
        locale_t saved = uselocale(c_locale());
        T v = strtoflt128(text.c_str(), nullptr);
        uselocale(saved);
        return v;
    }
}

template <class T>
bool same(T a, T b) {
    if (a != a) return b != b;
    return std::memcmp(&a, &b, std::is_same_v<T, long double> ? 10 : sizeof(T)) == 0;
}

template <class T>
void check(char const* data, std::size_t size, chars_format fmt) {
    T value = 0;
    auto r = quelm::charconv::from_chars_erange(data, data + size, value, fmt);
    if (r.ptr < data || r.ptr > data + size) std::abort();
    if (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range) return;
    std::string text(data, r.ptr);
    // Only numbers are compared: infinities and NaNs differ in form between
    // the grammars.
    if (text.find_first_of("iInN") != std::string::npos) return;
    if (fmt == chars_format::hex) {
        // The runtime's hexadecimal readers misround some subnormals: the
        // digits are bits, so the exact value is integer work.
        quelm::charconv::test::exact_hex_result exact{};
        T const want = quelm::charconv::test::exact_hex_value<T>(text, &exact);
        if (!same(value, want)) std::abort();
        if ((r.ec == std::errc::result_out_of_range) != exact.out_of_range) std::abort();
        return;
    }
    if (!same(value, runtime_parse<T>(text))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* bytes, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the format; the rest, in an exact-size block, is the text.
    chars_format const formats[] = {chars_format::general, chars_format::fixed,
                                    chars_format::scientific, chars_format::hex};
    chars_format fmt = formats[bytes[0] % 4];
    std::size_t n = size - 1;
    char* text = static_cast<char*>(std::malloc(n ? n : 1));
    std::memcpy(text, bytes + 1, n);
    check<float>(text, n, fmt);
    check<double>(text, n, fmt);
    check<long double>(text, n, fmt);
    check<__float128>(text, n, fmt);
    std::free(text);
    return 0;
}
