// to_chars against libstdc++'s std::to_chars and snprintf on the same inputs.

#include <quelm/charconv/to_chars.hpp>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using quelm::charconv::chars_format;

// Random bit patterns reach magnitudes near 1e-300 as readily as 1e300. Exactly 4096 values are
// needed, because run() masks its index with 4095.
std::vector<double> random_doubles() {
    std::mt19937_64 rng(1);
    std::vector<double> values;
    // Loops on the size, not on the number of draws, since NaN and infinity patterns (about one in
    // 2048) are dropped.
    while (values.size() < 4096) {
        std::uint64_t const bits = rng();
        double v;
        std::memcpy(&v, &bits, 8);
        if (std::isfinite(v)) values.push_back(v);
    }
    return values;
}

// Magnitudes people print with a precision: 1e-3 to 1e9.
std::vector<double> everyday_doubles() {
    std::mt19937_64 rng(2);
    // The exponent is uniform, not the value, so each decade is equally likely: 2.5 gives about
    // 316.23. A uniform value would almost always lie above 1e6.
    std::uniform_real_distribution<double> exponent(-3, 9);
    std::vector<double> values;
    for (int i = 0; i < 4096; ++i) values.push_back(std::pow(10.0, exponent(rng)));
    return values;
}

std::vector<float> random_floats() {
    std::mt19937_64 rng(3);
    std::vector<float> values;
    while (values.size() < 4096) {
        // Keeps the low 32 bits of the draw, one float's pattern; about one in 256 is not finite
        // and is dropped.
        auto const bits = static_cast<std::uint32_t>(rng());
        float v;
        std::memcpy(&v, &bits, 4);
        if (std::isfinite(v)) values.push_back(v);
    }
    return values;
}

// These sets are built before main runs and stay constant, so both sides of a pair print the same
// values in the same order.
std::vector<double> const doubles = random_doubles();
std::vector<double> const everyday = everyday_doubles();
std::vector<float> const floats = random_floats();

// Prints one value per iteration, so the reported time is per number. Print takes the buffer and a
// value and returns the end of the text.
template <class Values, class Print>
void run(benchmark::State& state, Values const& values, Print print) {
    // The printers below pass 128 as the capacity, so this size and theirs must change together.
    char buffer[128];
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index: 4096 & 4095 is 0 again. It works only for a power-of-two size
        // that matches the sets' length.
        char* end = print(buffer, values[i++ & 4095]);
        // Exposes a pointer into the buffer; together with the clobber below, this forces the
        // characters to be really written.
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
}

// The format is given explicitly because std::to_chars without one picks the shorter of fixed and
// scientific; here both sides print scientific.
char* ours_shortest(char* b, double v) { return quelm::charconv::to_chars(b, b + 128, v, chars_format::scientific).ptr; }
char* std_shortest(char* b, double v) { return std::to_chars(b, b + 128, v, std::chars_format::scientific).ptr; }
// Must stay a float overload: 0.1f needs one digit as a float, but widened to double it needs 17,
// 1.0000000149011612e-01.
char* ours_shortest_f(char* b, float v) { return quelm::charconv::to_chars(b, b + 128, v, chars_format::scientific).ptr; }
char* std_shortest_f(char* b, float v) { return std::to_chars(b, b + 128, v, std::chars_format::scientific).ptr; }

// The format is a template argument, so each instantiation is a plain function that run() can
// take, with the format a constant inside.
template <chars_format Fmt>
char* ours_shortest_as(char* b, double v) {
    return quelm::charconv::to_chars(b, b + 128, v, Fmt).ptr;
}
template <chars_format Fmt>
char* std_shortest_as(char* b, double v) {
    // The cast carries over only the enumerator's number, so both sides print the same notation
    // only while the two enumerations agree on the values.
    return std::to_chars(b, b + 128, v, static_cast<std::chars_format>(Fmt)).ptr;
}

template <chars_format Fmt, int Precision>
char* ours_precision(char* b, double v) {
    return quelm::charconv::to_chars(b, b + 128, v, Fmt, Precision).ptr;
}
// Precision counts digits after the point for fixed and scientific, but significant digits for
// general.
template <chars_format Fmt, int Precision>
char* std_precision(char* b, double v) {
    return std::to_chars(b, b + 128, v, static_cast<std::chars_format>(Fmt), Precision).ptr;
}

void ours_shortest_double_std(benchmark::State& s) { run(s, doubles, ours_shortest); }
void peer_shortest_double_std(benchmark::State& s) { run(s, doubles, std_shortest); }
// Same work as the _std variant, registered separately so that the snprintf peer has its own
// partner.
void ours_shortest_double_snprintf(benchmark::State& s) { run(s, doubles, ours_shortest); }
void peer_shortest_double_snprintf(benchmark::State& s) {
    // 17 significant digits identify every double but are not the shortest: 0.1 comes out as
    // 0.10000000000000001. snprintf returns the length without the terminator, so the sum is the
    // end of the text, like ptr above.
    run(s, doubles, [](char* b, double v) { return b + std::snprintf(b, 128, "%.17g", v); });
}
void ours_shortest_float_std(benchmark::State& s) { run(s, floats, ours_shortest_f); }
void peer_shortest_float_std(benchmark::State& s) { run(s, floats, std_shortest_f); }
void ours_shortest_float_snprintf(benchmark::State& s) { run(s, floats, ours_shortest_f); }
void peer_shortest_float_snprintf(benchmark::State& s) {
    // Nine significant digits identify every float; widening to double is exact and changes no
    // digit.
    run(s, floats, [](char* b, float v) { return b + std::snprintf(b, 128, "%.9g", double{v}); });
}

// The general and fixed shortest roads (fixed notation for everyday magnitudes).
void ours_shortest_general_double_std(benchmark::State& s) { run(s, doubles, ours_shortest_as<chars_format::general>); }
void peer_shortest_general_double_std(benchmark::State& s) { run(s, doubles, std_shortest_as<chars_format::general>); }
void ours_shortest_general_everyday_std(benchmark::State& s) { run(s, everyday, ours_shortest_as<chars_format::general>); }
void peer_shortest_general_everyday_std(benchmark::State& s) { run(s, everyday, std_shortest_as<chars_format::general>); }
// Uses the everyday values because fixed notation of 1e300 takes 301 digits, more than the buffer
// holds.
void ours_shortest_fixed_everyday_std(benchmark::State& s) { run(s, everyday, ours_shortest_as<chars_format::fixed>); }
void peer_shortest_fixed_everyday_std(benchmark::State& s) { run(s, everyday, std_shortest_as<chars_format::fixed>); }

void ours_fixed6_std(benchmark::State& s) { run(s, everyday, ours_precision<chars_format::fixed, 6>); }
void peer_fixed6_std(benchmark::State& s) { run(s, everyday, std_precision<chars_format::fixed, 6>); }
void ours_fixed6_snprintf(benchmark::State& s) { run(s, everyday, ours_precision<chars_format::fixed, 6>); }
void peer_fixed6_snprintf(benchmark::State& s) {
    run(s, everyday, [](char* b, double v) { return b + std::snprintf(b, 128, "%.6f", v); });
}
// 16 digits after the point plus the leading one make 17 significant digits.
void ours_scientific16_std(benchmark::State& s) { run(s, doubles, ours_precision<chars_format::scientific, 16>); }
void peer_scientific16_std(benchmark::State& s) { run(s, doubles, std_precision<chars_format::scientific, 16>); }
void ours_scientific16_snprintf(benchmark::State& s) { run(s, doubles, ours_precision<chars_format::scientific, 16>); }
void peer_scientific16_snprintf(benchmark::State& s) {
    run(s, doubles, [](char* b, double v) { return b + std::snprintf(b, 128, "%.16e", v); });
}
void ours_general17_std(benchmark::State& s) { run(s, doubles, ours_precision<chars_format::general, 17>); }
void peer_general17_std(benchmark::State& s) { run(s, doubles, std_precision<chars_format::general, 17>); }
// As with %g, six significant digits turn 1234.5678 into 1234.57 but 1234567 into 1.23457e+06, so
// this set exercises both notations.
void ours_general6_everyday_std(benchmark::State& s) { run(s, everyday, ours_precision<chars_format::general, 6>); }
void peer_general6_everyday_std(benchmark::State& s) { run(s, everyday, std_precision<chars_format::general, 6>); }
// 41 significant digits go far past the 17 that identify a double, so the later ones come from its
// exact binary value.
void ours_scientific40_std(benchmark::State& s) { run(s, doubles, ours_precision<chars_format::scientific, 40>); }
void peer_scientific40_std(benchmark::State& s) { run(s, doubles, std_precision<chars_format::scientific, 40>); }
void ours_fixed30_std(benchmark::State& s) { run(s, everyday, ours_precision<chars_format::fixed, 30>); }
void peer_fixed30_std(benchmark::State& s) { run(s, everyday, std_precision<chars_format::fixed, 30>); }
void ours_fixed60_std(benchmark::State& s) { run(s, everyday, ours_precision<chars_format::fixed, 60>); }
void peer_fixed60_std(benchmark::State& s) { run(s, everyday, std_precision<chars_format::fixed, 60>); }
// The longest text has ten integer digits, the point and 100 decimals, 111 characters of the 128.
// Values from 1e-3 up have at most 62 nonzero decimals, so the tail is zeros, whereas 30 or 60
// decimals can still require rounding.
void ours_fixed100_std(benchmark::State& s) { run(s, everyday, ours_precision<chars_format::fixed, 100>); }
void peer_fixed100_std(benchmark::State& s) { run(s, everyday, std_precision<chars_format::fixed, 100>); }

}  // namespace

// The two names of a pair differ only in the ours/ or peer/ prefix; keep the rest identical so
// that results can be matched.
BENCHMARK(ours_shortest_double_std)->Name("ours/shortest_double_vs_std");
BENCHMARK(peer_shortest_double_std)->Name("peer/shortest_double_vs_std");
BENCHMARK(ours_shortest_double_snprintf)->Name("ours/shortest_double_vs_snprintf");
BENCHMARK(peer_shortest_double_snprintf)->Name("peer/shortest_double_vs_snprintf");
BENCHMARK(ours_shortest_float_std)->Name("ours/shortest_float_vs_std");
BENCHMARK(peer_shortest_float_std)->Name("peer/shortest_float_vs_std");
BENCHMARK(ours_shortest_float_snprintf)->Name("ours/shortest_float_vs_snprintf");
BENCHMARK(peer_shortest_float_snprintf)->Name("peer/shortest_float_vs_snprintf");
BENCHMARK(ours_shortest_general_double_std)->Name("ours/shortest_general_double_vs_std");
BENCHMARK(peer_shortest_general_double_std)->Name("peer/shortest_general_double_vs_std");
BENCHMARK(ours_shortest_general_everyday_std)->Name("ours/shortest_general_everyday_vs_std");
BENCHMARK(peer_shortest_general_everyday_std)->Name("peer/shortest_general_everyday_vs_std");
BENCHMARK(ours_shortest_fixed_everyday_std)->Name("ours/shortest_fixed_everyday_vs_std");
BENCHMARK(peer_shortest_fixed_everyday_std)->Name("peer/shortest_fixed_everyday_vs_std");
// "everyday" in a name marks the 1e-3 to 1e9 set; double names without it use the full-range
// values.
BENCHMARK(ours_fixed6_std)->Name("ours/fixed6_everyday_vs_std");
BENCHMARK(peer_fixed6_std)->Name("peer/fixed6_everyday_vs_std");
BENCHMARK(ours_fixed6_snprintf)->Name("ours/fixed6_everyday_vs_snprintf");
BENCHMARK(peer_fixed6_snprintf)->Name("peer/fixed6_everyday_vs_snprintf");
BENCHMARK(ours_scientific16_std)->Name("ours/scientific16_vs_std");
BENCHMARK(peer_scientific16_std)->Name("peer/scientific16_vs_std");
BENCHMARK(ours_scientific16_snprintf)->Name("ours/scientific16_vs_snprintf");
BENCHMARK(peer_scientific16_snprintf)->Name("peer/scientific16_vs_snprintf");
BENCHMARK(ours_general17_std)->Name("ours/general17_vs_std");
BENCHMARK(peer_general17_std)->Name("peer/general17_vs_std");
BENCHMARK(ours_general6_everyday_std)->Name("ours/general6_everyday_vs_std");
BENCHMARK(peer_general6_everyday_std)->Name("peer/general6_everyday_vs_std");
BENCHMARK(ours_scientific40_std)->Name("ours/scientific40_vs_std");
BENCHMARK(peer_scientific40_std)->Name("peer/scientific40_vs_std");
BENCHMARK(ours_fixed30_std)->Name("ours/fixed30_everyday_vs_std");
BENCHMARK(peer_fixed30_std)->Name("peer/fixed30_everyday_vs_std");
BENCHMARK(ours_fixed60_std)->Name("ours/fixed60_everyday_vs_std");
BENCHMARK(peer_fixed60_std)->Name("peer/fixed60_everyday_vs_std");
BENCHMARK(ours_fixed100_std)->Name("ours/fixed100_everyday_vs_std");
BENCHMARK(peer_fixed100_std)->Name("peer/fixed100_everyday_vs_std");
BENCHMARK_MAIN();
