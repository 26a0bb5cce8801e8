// The std backend against the std::locale it wraps: a number written through
// the core's num_put over the backend's punctuation, and a collation compare.

#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include <quelm/locale/ios_info.hpp>

#include "backend_factories.hpp"
#include "std/std_backend.hpp"

namespace {

using namespace quelm::locale;

char const* const name = "de_DE.UTF-8";

// Both locales are built on the first call, whichever category is asked for, and then kept. The
// benchmarks call this before their timed loop, so set-up is not measured. The first call must
// come after main has set LOCPATH.
std::locale const& ours(category_t c) {
    static std::locale const fmt = [] {
        auto b = impl_std::new_std_backend();
        b->set_option("locale", name);
        return b->install(std::locale::classic(), category_t::formatting, char_facet_t::narrow);
    }();
    static std::locale const col = [] {
        auto b = impl_std::new_std_backend();
        b->set_option("locale", name);
        return b->install(std::locale::classic(), category_t::collation, char_facet_t::narrow);
    }();
    return c == category_t::formatting ? fmt : col;
}

std::locale const& peer() {
    // The constructor throws std::runtime_error when the C library has no locale of this name.
    static std::locale const l(name);
    return l;
}

void number(benchmark::State& state, std::locale const& l, bool as_number) {
    std::ostringstream os;
    os.imbue(l);
    // The display flag stays with the stream, so setting it once before the loop is enough.
    if (as_number) ios_info::get(os).display_flags(flags::number);
    double v = 1234567.25;
    for (auto _ : state) {
        // Emptying the stream keeps the text at one number; otherwise the copy made by str() below
        // would grow with every pass.
        os.str(std::string());
        os << v;
        benchmark::DoNotOptimize(os.str().size());
        v += 1;
    }
}

void compare(benchmark::State& state, std::locale const& l) {
    // The literals are split after \x9f because a hex escape takes in every hex digit that
    // follows, here the "e". The two texts differ only in their last byte, a4 against b6, so no
    // earlier character can decide the order.
    std::string const a = "Stra\xc3\x9f" "enbahnhaltestelle \xc3\xa4", b = "Stra\xc3\x9f" "enbahnhaltestelle \xc3\xb6";
    auto const& c = std::use_facet<std::collate<char>>(l);
    for (auto _ : state)
        benchmark::DoNotOptimize(c.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()));
}

void BM_ours_number(benchmark::State& s) { number(s, ours(category_t::formatting), true); }
void BM_peer_number(benchmark::State& s) {
    number(s, peer(), false);
}
void BM_ours_compare(benchmark::State& s) { compare(s, ours(category_t::collation)); }
void BM_peer_compare(benchmark::State& s) { compare(s, peer()); }

}  // namespace

BENCHMARK(BM_ours_number)->Name("ours/number_de_DE");
BENCHMARK(BM_peer_number)->Name("peer/number_de_DE");
BENCHMARK(BM_ours_compare)->Name("ours/compare_de_DE");
BENCHMARK(BM_peer_compare)->Name("peer/compare_de_DE");

// Written out instead of BENCHMARK_MAIN so that the environment is set before any benchmark opens
// a locale.
int main(int argc, char** argv) {
    // The test's own locales, when the tree has built them.
    ::setenv("LOCPATH", QUELM_STD_LOCALES, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
