// Date and time pictures from arbitrary bytes: the output is bounded by the
// picture, keeps the size protocol, and nothing crashes.
//
// Input: 16 bytes of SYSTEMTIME, one byte choosing the locale and the call,
// then the picture as little-endian UTF-16 units.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <quelm/win32/nls.hpp>

using namespace quelm::win32;

namespace {

constexpr LCID locales[] = {0x0409, 0x0407, 0x0419, 0x0411, 0x041E, 0x041F, 0x0C01, 0x0439, 0x040A, 0};

// The longest text one picture letter can give (a weekday or month name, an
// era or a marker); generous, but finite.
constexpr std::size_t max_expansion = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    if (size < 17) return 0;
    SYSTEMTIME t;
    std::memcpy(&t, data, sizeof t);
    uint8_t const choice = data[16];
    LCID const lcid = locales[(choice >> 2) % std::size(locales)];
    bool const time_call = (choice & 1) != 0;
    bool const default_picture = (choice & 2) != 0 && size == 17;
    std::vector<char16_t> picture;
    for (std::size_t i = 17; i + 1 < size; i += 2)
        picture.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    picture.push_back(0);
    std::size_t const units = std::char_traits<char16_t>::length(picture.data());
    char16_t const* p = default_picture ? nullptr : picture.data();

    auto call = time_call ? GetTimeFormatW : GetDateFormatW;
    int const n = call(lcid, 0, &t, p, nullptr, 0);
    if (n == 0) {
        DWORD const error = GetLastError();
        if (error != ERROR_INVALID_PARAMETER) std::abort();  // only invalid fields fail
        return 0;
    }
    std::size_t const bound = default_picture ? 256 : 1 + units * max_expansion;
    if (static_cast<std::size_t>(n) > bound) std::abort();
    std::vector<char16_t> out(static_cast<std::size_t>(n) + 1, u'#');
    if (call(lcid, 0, &t, p, out.data(), n) != n) std::abort();
    if (out[static_cast<std::size_t>(n) - 1] != 0 || out[static_cast<std::size_t>(n)] != u'#') std::abort();
    if (n > 1) {
        SetLastError(0);
        if (call(lcid, 0, &t, p, out.data(), n - 1) != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            std::abort();
    }
    return 0;
}
