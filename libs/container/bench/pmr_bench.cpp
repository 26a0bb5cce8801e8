// The pool and monotonic resources against libstdc++'s std::pmr twins, used
// the way containers use them: through the abstract memory_resource (as a
// polymorphic allocator does), so that neither side's calls are devirtualised.

#include <benchmark/benchmark.h>

#include <memory_resource>
#include <random>
#include <vector>

#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/monotonic_buffer_resource.hpp>
#include <quelm/container/pmr/synchronized_pool_resource.hpp>
#include <quelm/container/pmr/unsynchronized_pool_resource.hpp>

namespace qp = quelm::container::pmr;

namespace {

// The two interfaces name their entry points differently: ours are the
// virtual operations themselves, std's are the public wrappers around them.
// The resource pointer is hidden from the optimiser, as it is inside a
// container's allocator.
struct ours_interface {
    qp::memory_resource* r;
    void* allocate(std::size_t n, std::size_t a) { return r->do_allocate(n, a); }
    void deallocate(void* p, std::size_t n, std::size_t a) { r->do_deallocate(p, n, a); }
};
struct peer_interface {
    std::pmr::memory_resource* r;
    void* allocate(std::size_t n, std::size_t a) { return r->allocate(n, a); }
    void deallocate(void* p, std::size_t n, std::size_t a) { r->deallocate(p, n, a); }
};
ours_interface as_memory_resource(qp::memory_resource& r) {
    ours_interface i{&r};
    benchmark::DoNotOptimize(i.r);
    return i;
}
peer_interface as_memory_resource(std::pmr::memory_resource& r) {
    peer_interface i{&r};
    benchmark::DoNotOptimize(i.r);
    return i;
}

std::vector<std::size_t> small_sizes() {
    std::mt19937 rng(5);
    std::vector<std::size_t> out(4096);
    for (auto& s : out) s = 8 + rng() % 500;
    return out;
}

// Keeps 256 blocks; each step gives the oldest back and takes the next size.
template <class Resource>
void pool_churn(benchmark::State& state, Resource& concrete) {
    auto resource = as_memory_resource(concrete);
    static const auto sizes = small_sizes();
    constexpr std::size_t live = 256;
    std::vector<std::pair<void*, std::size_t>> slots(live, {nullptr, 0});
    std::size_t i = 0;
    for (auto _ : state) {
        auto& slot = slots[i % live];
        if (slot.first) resource.deallocate(slot.first, slot.second, 8);
        slot.second = sizes[i % sizes.size()];
        slot.first = resource.allocate(slot.second, 8);
        benchmark::DoNotOptimize(slot.first);
        ++i;
    }
    for (auto& slot : slots)
        if (slot.first) resource.deallocate(slot.first, slot.second, 8);
    state.SetItemsProcessed(state.iterations());
}

void ours_unsynchronized(benchmark::State& state) {
    qp::unsynchronized_pool_resource pool(qp::new_delete_resource());
    pool_churn(state, pool);
}
void peer_unsynchronized(benchmark::State& state) {
    std::pmr::unsynchronized_pool_resource pool(std::pmr::new_delete_resource());
    pool_churn(state, pool);
}
void ours_synchronized(benchmark::State& state) {
    qp::synchronized_pool_resource pool(qp::new_delete_resource());
    pool_churn(state, pool);
}
void peer_synchronized(benchmark::State& state) {
    std::pmr::synchronized_pool_resource pool(std::pmr::new_delete_resource());
    pool_churn(state, pool);
}

// Carves 1000 small pieces, then releases everything.
template <class Monotonic, class Upstream>
void monotonic_fill(benchmark::State& state, Upstream* upstream) {
    static const auto sizes = small_sizes();
    Monotonic arena(upstream);
    auto resource = as_memory_resource(arena);
    for (auto _ : state) {
        for (std::size_t i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(resource.allocate(sizes[i] / 8, 8));
        arena.release();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void ours_monotonic(benchmark::State& state) {
    monotonic_fill<qp::monotonic_buffer_resource>(state, qp::new_delete_resource());
}
void peer_monotonic(benchmark::State& state) {
    monotonic_fill<std::pmr::monotonic_buffer_resource>(state, std::pmr::new_delete_resource());
}

}  // namespace

BENCHMARK(ours_unsynchronized)->Name("ours/unsynchronized_pool_churn");
BENCHMARK(peer_unsynchronized)->Name("peer/unsynchronized_pool_churn");
BENCHMARK(ours_synchronized)->Name("ours/synchronized_pool_churn");
BENCHMARK(peer_synchronized)->Name("peer/synchronized_pool_churn");
BENCHMARK(ours_monotonic)->Name("ours/monotonic_fill_and_release");
BENCHMARK(peer_monotonic)->Name("peer/monotonic_fill_and_release");
