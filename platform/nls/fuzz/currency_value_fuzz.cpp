// Currency value texts from arbitrary bytes: exactly the plain decimal forms
// are accepted, the output stays bounded, and nothing crashes.
//
// Input: one byte choosing the locale, then the value as little-endian
// UTF-16 units (cut at the first NUL).

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include <quelm/win32/nls.hpp>

using namespace quelm::win32;

namespace {

constexpr LCID locales[] = {0x0409, 0x0407, 0x0411, 0x0C01, 0x0439, 0x040C, 0x0419, 0};

// -?[0-9]*(\.[0-9]*)? with at least one digit.
bool plain_decimal(char16_t const* p, std::size_t& digits) {
    digits = 0;
    if (*p == u'-') ++p;
    for (; *p >= u'0' && *p <= u'9'; ++p) ++digits;
    if (*p == u'.')
        for (++p; *p >= u'0' && *p <= u'9'; ++p) ++digits;
    return *p == 0 && digits > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    if (size < 1) return 0;
    LCID const lcid = locales[data[0] % std::size(locales)];
    std::vector<char16_t> value;
    for (std::size_t i = 1; i + 1 < size; i += 2) value.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    value.push_back(0);
    std::size_t digits = 0;
    bool const valid = plain_decimal(value.data(), digits);
    SetLastError(0);
    int const n = GetCurrencyFormatW(lcid, 0, value.data(), nullptr, nullptr, 0);
    if (!valid) {
        if (n != 0 || GetLastError() != ERROR_INVALID_PARAMETER) std::abort();
        return 0;
    }
    if (n == 0) std::abort();
    // Digits, their separators (at most 3 units each), the sign, the
    // symbol and the pattern's spaces.
    if (static_cast<std::size_t>(n) > 64 + digits * 5) std::abort();
    std::vector<char16_t> out(static_cast<std::size_t>(n));
    if (GetCurrencyFormatW(lcid, 0, value.data(), nullptr, out.data(), n) != n || out.back() != 0) std::abort();
    return 0;
}
