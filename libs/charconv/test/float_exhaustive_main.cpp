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

// Feeds three kinds of text for each finite float to from_chars and counts the mismatches. main()
// divides the 2^32 patterns among threads running check_range(), which builds the texts, tests
// them with parses_to() and passes failures to report(). The atomic counter is the threads' only
// shared mutable state in this code, and it decides the exit status.
std::atomic<unsigned long long> failures{0};

void report(char const* what, char const* text, std::uint32_t bits) {
    // fetch_add returns the count before this failure, so 20 lines are printed across all threads
    // while counting goes on.
    if (failures.fetch_add(1) < 20) std::printf("FAIL %s: \"%s\" (pattern %08x)\n", what, text, bits);
}

bool parses_to(char const* text, std::size_t n, float want) {
    float got = 0;
    auto r = quelm::charconv::from_chars(text, text + n, got);
    // Comparing bytes rather than values keeps -0 and +0 apart.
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
        if (!parses_to(buf, static_cast<std::size_t>(r.ptr - buf), v)) report("shortest", buf, bits);
        // Eight digits after the point make nine significant ones, enough to identify any float.
        int n = std::snprintf(buf, sizeof buf, "%.8e", static_cast<double>(v));
        if (!parses_to(buf, static_cast<std::size_t>(n), v)) report("9 digits", buf, bits);
        float up = std::nextafter(v, INFINITY);
        if (std::isfinite(up) && v >= 0) {
            // The midpoint needs just one bit more than a float, so double holds it exactly.
            double mid = (static_cast<double>(v) + static_cast<double>(up)) / 2;
            // A midpoint has at most 113 significant digits, so 161 print it exactly and the
            // parser faces a true tie: 1 + 2^-24 must go to the even neighbour, 1.
            n = std::snprintf(buf, sizeof buf, "%.160e", mid);
            float want = strtof_l(buf, nullptr, c);
            if (!parses_to(buf, static_cast<std::size_t>(n), want)) report("midpoint", buf, bits);
        }
    }
}

}  // namespace

int main() {
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 4;
    std::uint64_t const total = std::uint64_t{1} << 32;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(check_range, total * t / threads, total * (t + 1) / threads, c);
    for (auto& th : pool) th.join();
    std::printf("%llu failures over all 2^32 float patterns\n", failures.load());
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
