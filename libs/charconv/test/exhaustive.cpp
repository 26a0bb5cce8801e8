// Opt-in exhaustive checks, not run by CTest (minutes on all cores):
//   float:    every finite pattern in scientific shortest form against
//             std::to_chars, byte for byte;
//   integer:  every 32-bit value through the integer printer against snprintf;
//   float128: a million random patterns read back by strtoflt128, and no
//             text with one digit less reads back.
// usage: exhaustive_to_chars [float|integer|float128]...

#include <quelm/charconv/detail/decimal_integer.hpp>
#include <quelm/charconv/to_chars.hpp>

#include <quadmath.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quelm::charconv;

// Splits a range of numbers over all cores and compares the library's text with a reference for
// each number. The three check functions hand run_parallel() a callable that takes a half-open
// range and returns its failure count; main() picks the checks and adds up their counts. The
// callable runs on several threads at once, so each check keeps its buffers, counter and random
// generator local to the call. All threads are joined before the shared total is read or the
// captured references go out of scope.
template <class Work>
std::uint64_t run_parallel(std::uint64_t count, Work work) {
    unsigned const threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> failures{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // One thread's end is the next one's begin, so the pieces cover the range without gap
            // or overlap even when the count does not divide evenly: 10 over 4 threads gives 0-2,
            // 2-5, 5-7 and 7-10.
            std::uint64_t const begin = count * t / threads, end = count * (t + 1) / threads;
            failures += work(begin, end);
        });
    for (auto& th : pool) th.join();
    return failures;
}

std::uint64_t check_floats() {
    return run_parallel(std::uint64_t{1} << 32, [](std::uint64_t begin, std::uint64_t end) {
        std::uint64_t failures = 0;
        // The counter is 64 bits wide because the last end is 2^32, which a 32-bit counter would
        // never reach.
        for (std::uint64_t bits = begin; bits < end; ++bits) {
            auto const b = static_cast<std::uint32_t>(bits);
            if ((b & 0x7f800000u) == 0x7f800000u) continue;  // inf and NaN
            float v;
            std::memcpy(&v, &b, 4);
            char ours[64], theirs[64];
            auto r1 = to_chars(ours, ours + 64, v, chars_format::scientific);
            auto r2 = std::to_chars(theirs, theirs + 64, v, std::chars_format::scientific);
            // Lengths are compared first, so memcmp only runs over texts of equal length.
            if (r1.ptr - ours != r2.ptr - theirs || std::memcmp(ours, theirs, r2.ptr - theirs) != 0) {
                // Every failure is counted, but each thread prints at most its first nine.
                if (++failures < 10) std::printf("float %08x: %.*s vs %.*s\n", b, int(r1.ptr - ours), ours, int(r2.ptr - theirs), theirs);
            }
        }
        return failures;
    });
}

std::uint64_t check_integers() {
    return run_parallel(std::uint64_t{1} << 32, [](std::uint64_t begin, std::uint64_t end) {
        std::uint64_t failures = 0;
        for (std::uint64_t v = begin; v < end; ++v) {
            char ours[24], theirs[24];
            auto r = quelm::charconv::detail::to_chars_unsigned_decimal(ours, ours + 24, v);
            int const n = std::snprintf(theirs, sizeof theirs, "%u", static_cast<unsigned>(v));
            if (r.ptr - ours != n || std::memcmp(ours, theirs, n) != 0) {
                if (++failures < 10) std::printf("integer %llu\n", static_cast<unsigned long long>(v));
            }
        }
        return failures;
    });
}

bool reads_back(std::string const& text, __float128 v) {
    return strtoflt128(text.c_str(), nullptr) == v;
}

std::uint64_t check_float128() {
    return run_parallel(1000000, [](std::uint64_t begin, std::uint64_t end) {
        // Seeding with the start of the range gives each thread its own sequence. The patterns
        // tested therefore repeat from run to run only with the same number of threads.
        std::mt19937_64 rng(begin);
        std::uint64_t failures = 0;
        for (std::uint64_t i = begin; i < end; ++i) {
            unsigned __int128 const bits = (static_cast<unsigned __int128>(rng()) << 64) | rng();
            __float128 v;
            std::memcpy(&v, &bits, 16);
            if (isnanq(v) || isinfq(v) || v == 0) continue;
            char buffer[64];
            auto r = to_chars(buffer, buffer + 64, v, chars_format::scientific);
            std::string const text(buffer, r.ptr);
            bool ok = reads_back(text, v);
            // One digit less, rounded either way, must not read back.
            std::size_t const e = text.find('e');
            std::string digits;
            for (std::size_t k = v < 0 ? 1 : 0; k < e; ++k)
                if (text[k] != '.') digits += text[k];
            // A single digit cannot be shortened, and a text that already failed needs no second
            // test.
            if (ok && digits.size() > 1) {
                // Exponent for the shortened digits read as an integer. For 1.234e+10 the four
                // digits become 123, and 10 - 4 + 2 = 8 gives 123e8, which is 1.23e10.
                int const exponent = std::atoi(text.c_str() + e + 1) - int(digits.size()) + 2;
                std::string down = digits.substr(0, digits.size() - 1), up = down;
                // Adds one to the last kept digit, carrying through nines: 199 becomes 200, and
                // 999 becomes 1000 by way of the inserted 1.
                int k = int(up.size()) - 1;
                while (k >= 0 && up[k] == '9') up[k--] = '0';
                if (k < 0) up.insert(up.begin(), '1'); else ++up[k];
                // The sign was left out of digits, so the candidates are compared with the
                // magnitude.
                __float128 const a = v < 0 ? -v : v;
                for (std::string const& s : {down, up})
                    if (reads_back(s + "e" + std::to_string(exponent), a)) ok = false;
            }
            if (!ok && ++failures < 10) std::printf("float128 %s not shortest or wrong\n", text.c_str());
        }
        return failures;
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"float", "integer", "float128"};
    std::uint64_t failures = 0;
    for (auto const& w : wanted) {
        std::uint64_t const f = w == "float" ? check_floats() : w == "integer" ? check_integers() : check_float128();
        std::printf("%s: %llu failures\n", w.c_str(), static_cast<unsigned long long>(f));
        failures += f;
    }
    // The exit status tells a calling script whether any of the selected checks failed.
    return failures == 0 ? 0 : 1;
}
