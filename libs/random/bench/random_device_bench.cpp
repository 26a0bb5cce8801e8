/*
 * Times single draws from quelm's random_device and, for comparison, std::random_device; each
 * device is opened before the loop, so its setup is not measured.
 */
#include <benchmark/benchmark.h>

#include <random>

#include <quelm/random/random_device.hpp>

namespace {

void ours_draw(benchmark::State& state) {
    quelm::random::random_device device;
    for (auto _ : state) benchmark::DoNotOptimize(device());
}

void peer_draw(benchmark::State& state) {
    std::random_device device;
    for (auto _ : state) benchmark::DoNotOptimize(device());
}

}  // namespace

BENCHMARK(ours_draw)->Name("ours/draw");
BENCHMARK(peer_draw)->Name("peer/draw");

BENCHMARK_MAIN();
