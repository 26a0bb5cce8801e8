// Every float bit pattern: its shortest text and its 9-digit text parse back
// to the very value, and the exact midpoint to its upper neighbour rounds as
// strtof rounds it. Opt-in (minutes on all cores); prints the first failures.

#include <quelm/charconv/from_chars.hpp>

#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <thread>
#include <vector>

namespace {

std::atomic<unsigned long long> failures{0};

void report(char const* what, char const* text, std::uint32_t bits) {
    if (failures.fetch_add(1) < 20) std::printf("FAIL %s: \"%s\" (pattern %08x)\n", what, text, bits);
}

// The whole text parses to `want`; a text that rounds to zero (the midpoint
// below the smallest subnormal) is an underflow and reports it.
bool parses_to(char const* text, std::size_t n, float want) {
    float got = 0;
    auto r = quelm::charconv::from_chars_erange(text, text + n, got);
    std::errc expected = want == 0 ? std::errc::result_out_of_range : std::errc{};
    return r.ec == expected && r.ptr == text + n && std::memcmp(&got, &want, 4) == 0;
}

// A text printed from `want` reads back as exactly `want`, zeros included.
bool reads_back(char const* text, std::size_t n, float want) {
    float got = 0;
    auto r = quelm::charconv::from_chars(text, text + n, got);
    return r.ec == std::errc{} && r.ptr == text + n && std::memcmp(&got, &want, 4) == 0;
}

void check_range(std::uint64_t begin, std::uint64_t end, locale_t c) {
    char buf[256];
    for (std::uint64_t i = begin; i < end; ++i) {
        auto bits = static_cast<std::uint32_t>(i);
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v)) continue;
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        *r.ptr = '\0';
        if (!reads_back(buf, static_cast<std::size_t>(r.ptr - buf), v)) report("shortest", buf, bits);
        int n = std::snprintf(buf, sizeof buf, "%.8e", static_cast<double>(v));
        if (!reads_back(buf, static_cast<std::size_t>(n), v)) report("9 digits", buf, bits);
        float up = std::nextafter(v, INFINITY);
        if (std::isfinite(up) && v >= 0) {
            double mid = (static_cast<double>(v) + static_cast<double>(up)) / 2;
            n = std::snprintf(buf, sizeof buf, "%.160e", mid);
            float want = strtof_l(buf, nullptr, c);
            if (!parses_to(buf, static_cast<std::size_t>(n), want)) report("midpoint", buf, bits);
        }
    }
}

}  // namespace

// usage: from_chars_float_exhaustive [first-pattern last-pattern] (hexadecimal,
// inclusive; all patterns by default)
int main(int argc, char** argv) {
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::uint64_t begin = 0;
    std::uint64_t end = std::uint64_t{1} << 32;
    if (argc == 3) {
        begin = std::strtoull(argv[1], nullptr, 16);
        end = std::strtoull(argv[2], nullptr, 16) + 1;
    }
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 4;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(check_range, begin + (end - begin) * t / threads,
                          begin + (end - begin) * (t + 1) / threads, c);
    for (auto& th : pool) th.join();
    std::printf("%llu failures over float patterns %llx..%llx\n", failures.load(),
                static_cast<unsigned long long>(begin), static_cast<unsigned long long>(end - 1));
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
