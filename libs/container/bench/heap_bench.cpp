// The heap against glibc's malloc: small-object churn, mixed sizes and
// growing a block step by step.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <quelm/container/dlmalloc.hpp>

using namespace quelm::container;

namespace {

// This and peer offer the same three static functions, so each benchmark template runs the same
// steps on either heap and the calls are bound at compile time.
struct ours {
    static void* allocate(std::size_t n) { return dlmalloc_malloc(n); }
    static void release(void* p) { dlmalloc_free(p); }
    // Grows in place when it can, else moves.
    static void* grow(void* p, std::size_t old_size, std::size_t n) {
        std::size_t received;
        // Limit and preferred size are both n, so a non-null result holds at least n bytes. A null
        // p, as on the first growth step, leads to a plain new block.
        auto r = dlmalloc_allocation_command(cmd_expand_forward | cmd_allocate_new, 1, 1, n, n,
                                             &received, p);
        // A new block never replaces the old one, so the contents are copied and p is freed here,
        // work that realloc does internally for the peer. Only old_size bytes are copied, as the
        // old block may hold no more.
        if (r.block && !r.reused && p) {
            std::memcpy(r.block, p, old_size);
            dlmalloc_free(p);
        }
        return r.block;
    }
};

struct peer {
    static void* allocate(std::size_t n) { return std::malloc(n); }
    static void release(void* p) { std::free(p); }
    static void* grow(void* p, std::size_t, std::size_t n) { return std::realloc(p, n); }
};

// Both bounds are inclusive. The fixed seed gives both heaps the same sequence of sizes.
std::vector<std::size_t> random_sizes(std::size_t count, std::size_t low, std::size_t high,
                                      unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> size(low, high);
    std::vector<std::size_t> out(count);
    for (auto& s : out) s = size(rng);
    return out;
}

// Mostly small, some medium, a few large sizes.
std::vector<std::size_t> mixed_sizes(std::size_t count) {
    std::mt19937 rng(7);
    std::vector<std::size_t> out(count);
    for (auto& s : out) {
        unsigned kind = rng() % 100;
        // About 70% of sizes fall in 16 to 255, 25% in 256 to 4255 and 5% in 4096 to 64095.
        s = kind < 70 ? 16 + rng() % 240 : kind < 95 ? 256 + rng() % 4000 : 4096 + rng() % 60000;
    }
    return out;
}

// Keeps `live` blocks; each step frees the oldest and allocates the next size.
template <class Heap>
void churn(benchmark::State& state, std::vector<std::size_t> const& sizes, std::size_t live) {
    std::vector<void*> slots(live, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        // The slots form a ring: with 16 live blocks, step 16 returns to slot 0, filled at step 0
        // and now the oldest. During the first round the slots are null, which both heaps accept
        // for release.
        std::size_t slot = i % live;
        Heap::release(slots[slot]);
        slots[slot] = Heap::allocate(sizes[i % sizes.size()]);
        benchmark::DoNotOptimize(slots[slot]);
        ++i;
    }
    for (void* p : slots) Heap::release(p);
    state.SetItemsProcessed(state.iterations());
}

template <class Heap>
void small_churn(benchmark::State& state) {
    // Static, so the sizes are drawn once per heap type and before the timed loop starts.
    static const auto sizes = random_sizes(4096, 16, 256, 1);
    churn<Heap>(state, sizes, static_cast<std::size_t>(state.range(0)));
}

template <class Heap>
void mixed_churn(benchmark::State& state) {
    static const auto sizes = mixed_sizes(4096);
    churn<Heap>(state, sizes, 512);
}

template <class Heap>
void realloc_growth(benchmark::State& state) {
    static const auto steps = random_sizes(1024, 16, 64, 3);
    for (auto _ : state) {
        void* p = nullptr;
        std::size_t size = 0;
        // Each step adds 16 to 64 bytes, so reaching 65536 takes 1024 to 4096 calls and the step
        // table may be reused from its start.
        for (std::size_t i = 0; size < 65536; ++i) {
            std::size_t n = size + steps[i % steps.size()];
            p = Heap::grow(p, size, n);
            size = n;
        }
        benchmark::DoNotOptimize(p);
        Heap::release(p);
    }
}

}  // namespace

// The arguments are the numbers of live blocks.
BENCHMARK_TEMPLATE(small_churn, ours)->Name("ours/small_churn")->Arg(16)->Arg(1024);
BENCHMARK_TEMPLATE(small_churn, peer)->Name("peer/small_churn")->Arg(16)->Arg(1024);
BENCHMARK_TEMPLATE(mixed_churn, ours)->Name("ours/mixed_churn");
BENCHMARK_TEMPLATE(mixed_churn, peer)->Name("peer/mixed_churn");
BENCHMARK_TEMPLATE(realloc_growth, ours)->Name("ours/realloc_growth_to_64k");
BENCHMARK_TEMPLATE(realloc_growth, peer)->Name("peer/realloc_growth_to_64k");
BENCHMARK_MAIN();
