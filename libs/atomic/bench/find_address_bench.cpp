/*
 * Times the forms of the address search, and std::find as their peer, on lists of 2 to 256 entries
 * that do not hold the key, so a search has to go through the whole list. Both benchmark functions
 * build their list once, outside the timed loop. Key and result pass through DoNotOptimize, which
 * keeps the compiler from folding the search or dropping it.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "find_address.hpp"

namespace lp = quelm::atomics::detail::lock_pool;

namespace {

// A list of `size` registered addresses laid out as the pool keeps them; the
// searched address is absent, so every entry is compared.
struct address_list {
    // Rounding up to an even length leaves a null after an odd count, because the vector forms
    // read that slot too: size 5 gives 6 slots.
    explicit address_list(std::size_t size)
        : addrs((size + 1) & ~std::size_t{1}, nullptr), size(size) {
        for (std::size_t i = 0; i < size; ++i)
            addrs[i] = reinterpret_cast<lp::address>(std::uintptr_t{0x7f0000001000} + 64 * i);
    }
    std::vector<lp::address> addrs;
    std::size_t size;
    lp::address absent = reinterpret_cast<lp::address>(std::uintptr_t{0x10});
};

template <lp::find_address_fn Find>
void run(benchmark::State& state) {
    address_list list(static_cast<std::size_t>(state.range(0)));
    lp::address key = list.absent;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(Find(key, list.addrs.data(), list.size));
    }
}

void peer_find(benchmark::State& state) {
    address_list list(static_cast<std::size_t>(state.range(0)));
    lp::address key = list.absent;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(
            std::find(list.addrs.begin(), list.addrs.begin() + list.size, key));
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    // Sizes 2 to 8 stay below vector_threshold and take the plain loop; 12 and up reach the vector
    // code.
    for (int n : {2, 4, 8, 12, 16, 32, 64, 128, 256}) b->Arg(n);
}

}  // namespace

BENCHMARK(run<lp::find_address>)->Name("ours/find_address")->Apply(sizes);
BENCHMARK(peer_find)->Name("peer/find_address")->Apply(sizes);
BENCHMARK(run<lp::find_address_plain>)->Name("ours/find_address_plain")->Apply(sizes);
BENCHMARK(run<lp::find_address_sse2>)->Name("ours/find_address_sse2")->Apply(sizes);
BENCHMARK(run<lp::find_address_sse41>)->Name("ours/find_address_sse41")->Apply(sizes);

BENCHMARK_MAIN();
