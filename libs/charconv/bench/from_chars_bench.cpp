// from_chars for double and float against libstdc++'s std::from_chars and
// glibc's strtod/strtof, on the same texts: random shortest texts, long
// (17 to 40 digit) texts and integers written as floats.

#include <quelm/charconv/from_chars.hpp>

#include <benchmark/benchmark.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quelm;

// Draws raw bit patterns, so the values spread over the whole exponent range instead of crowding
// around one magnitude. Bits must be as wide as T, because the copy reads sizeof(T) bytes from it.
template <class T, class Bits>
T random_finite(std::mt19937_64& rng) {
    for (;;) {
        auto bits = static_cast<Bits>(rng());
        T v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN fails v == v; an infinity passes that but gives NaN for v - v, so both are drawn
        // again.
        if (v == v && v - v == 0) return v;
    }
}

enum class kind { shortest, long_text, integer };

// Each T has its own cache, filled on the first request for a kind. The fixed seed gives every
// parser of that T the same texts.
template <class T>
std::vector<std::string> const& texts(kind k) {
    static std::vector<std::string> cache[3];
    auto& out = cache[static_cast<int>(k)];
    if (!out.empty()) return out;
    std::mt19937_64 rng(42);
    char buf[128];
    for (int i = 0; i < 10000; ++i) {
        if (k == kind::shortest) {
            T v = sizeof(T) == 8 ? static_cast<T>(random_finite<double, std::uint64_t>(rng))
                                 : static_cast<T>(random_finite<float, std::uint32_t>(rng));
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            out.emplace_back(buf, r.ptr);
        } else if (k == kind::long_text) {
            double v = random_finite<double, std::uint64_t>(rng);
            // 17 to 40 digits follow the point and one precedes it. The longest text, such as
            // -d.(40 digits)e-308, takes 48 characters of buf.
            std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(17 + rng() % 24), v);
            out.emplace_back(buf);
        } else {
            // The random shift varies the length: a shift of 0 leaves up to 20 digits, a shift of
            // 63 leaves only 0 or 1.
            std::snprintf(buf, sizeof buf, "%llu",
                          static_cast<unsigned long long>(rng() >> (rng() % 64)));
            out.emplace_back(buf);
        }
    }
    return out;
}

template <class T, class Parse>
void run(benchmark::State& state, kind k, Parse parse) {
    // Fetched before the timed loop, so generating the texts is not measured.
    auto const& in = texts<T>(k);
    std::size_t bytes = 0;
    for (auto const& s : in) bytes += s.size();
    for (auto _ : state) {
        for (auto const& s : in) {
            T v;
            parse(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    }
    // One iteration parses the whole set, so the counts are scaled by the number of texts and by
    // their total length.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Created once and kept for the process. Passing it explicitly keeps '.' as the decimal point
// whatever the global locale is.
locale_t c_locale() {
    static locale_t l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
}

auto ours = [](char const* f, char const* l, auto& v) { charconv::from_chars(f, l, v); };
auto standard = [](char const* f, char const* l, auto& v) { std::from_chars(f, l, v); };
// strtod needs a terminated text; the std::string data is.
auto runtime_double = [](char const* f, char const*, double& v) { v = strtod_l(f, nullptr, c_locale()); };
// Reads straight to float; going through strtod and narrowing would round twice.
auto runtime_float = [](char const* f, char const*, float& v) { v = strtof_l(f, nullptr, c_locale()); };

// Registers the `ours` function under two names, so that each peer has a partner with the same
// suffix: ours/double_long_vs_strto goes with peer/double_long_vs_strto.
#define QUELM_PARSE_BENCH(type, name, k, runtime)                                            \
    void ours_##name(benchmark::State& s) { run<type>(s, k, ours); }                         \
    void peer_##name(benchmark::State& s) { run<type>(s, k, standard); }                     \
    void peer_strto_##name(benchmark::State& s) { run<type>(s, k, runtime); }                \
    BENCHMARK(ours_##name)->Name("ours/" #name);                                             \
    BENCHMARK(peer_##name)->Name("peer/" #name);                                             \
    BENCHMARK(ours_##name)->Name("ours/" #name "_vs_strto");                                 \
    BENCHMARK(peer_strto_##name)->Name("peer/" #name "_vs_strto");

QUELM_PARSE_BENCH(double, double_shortest, kind::shortest, runtime_double)
QUELM_PARSE_BENCH(double, double_long, kind::long_text, runtime_double)
QUELM_PARSE_BENCH(double, double_integer, kind::integer, runtime_double)
QUELM_PARSE_BENCH(float, float_shortest, kind::shortest, runtime_float)
QUELM_PARSE_BENCH(float, float_integer, kind::integer, runtime_float)

}  // namespace

BENCHMARK_MAIN();
