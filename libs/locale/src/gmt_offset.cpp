#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <quelm/locale/util/number_format.hpp>

namespace quelm::locale::util {

int parse_gmt_offset(std::string const& zone) {
    std::string id;
    id.reserve(zone.size());
    for (char c : zone) {
        if (c == ' ') continue;
        id += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (id.size() <= 3 || (id.compare(0, 3, "GMT") != 0 && id.compare(0, 3, "UTC") != 0)) return 0;

    char const* const rest = id.c_str() + 3;
    char* end = nullptr;
    long const hours = std::strtol(rest, &end, 10);
    // The sign the hours were written with; "-0:30" is west of UTC too.
    char const* p = rest;
    while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool const west = end != rest && *p == '-';

    // strtol saturates at the long range; bound both parts so the sum is
    // exact in 64 bits, then saturate to int.
    constexpr long hour_bound = INT_MAX / 3600 + 1;
    constexpr long minute_bound = INT_MAX / 60 + 1;
    auto const clamp = [](long v, long bound) { return v < -bound ? -bound : v > bound ? bound : v; };
    std::int64_t seconds = end == rest ? 0 : std::int64_t{clamp(hours, hour_bound)} * 3600;
    if (*end == ':') {
        char const* const m = end + 1;
        char* m_end = nullptr;
        long const minutes = std::strtol(m, &m_end, 10);
        if (m_end != m) {
            std::int64_t const add = std::int64_t{clamp(minutes, minute_bound)} * 60;
            seconds += west ? -add : add;
        }
    }
    if (seconds > INT_MAX) return INT_MAX;
    if (seconds < INT_MIN) return INT_MIN;
    return static_cast<int>(seconds);
}

}  // namespace quelm::locale::util
