// The event mutex against std::mutex, thread-specific values against pthread
// keys, and starting and joining a thread against std::thread.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <mutex>
#include <thread>
#include <vector>

#include <quelm/thread/mutex.hpp>
#include <quelm/thread/thread.hpp>

namespace {

// Each operation is timed twice, by an ours_ function on the quelm library and a peer_ function on
// its standard or pthread counterpart, with the same loop shape so the paired results compare
// directly. The mutex pair shares one template, and the registrations at the end set thread counts
// and key counts.
template <class Mutex>
void lock_unlock(benchmark::State& state) {
    // Static, so all threads of a run contend for one lock; each Mutex type gets its own instance
    // and counter.
    static Mutex m;
    static long long counter = 0;
    for (auto _ : state) {
        m.lock();
        ++counter;
        m.unlock();
    }
    benchmark::DoNotOptimize(counter);
}

void ours_mutex(benchmark::State& state) {
    lock_unlock<quelm::mutex>(state);
}
void peer_mutex(benchmark::State& state) {
    lock_unlock<std::mutex>(state);
}

// Only the addresses matter, as distinct keys and non-null values. The size must cover the largest
// registered range, 64.
char keys[64];

void ours_tss_set_get(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < n; ++i) {
            quelm::detail::set_tss_data(&keys[i], nullptr, nullptr, &keys[i], false);
            benchmark::DoNotOptimize(quelm::detail::get_tss_data(&keys[i]));
        }
    // A null func and value erase each entry, so the next run starts without leftovers.
    for (int i = 0; i < n; ++i)
        quelm::detail::set_tss_data(&keys[i], nullptr, nullptr, nullptr, false);
    state.SetItemsProcessed(state.iterations() * n);
}

void peer_tss_set_get(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<pthread_key_t> pthread_keys(n);
    for (auto& k : pthread_keys) pthread_key_create(&k, nullptr);
    for (auto _ : state)
        for (int i = 0; i < n; ++i) {
            pthread_setspecific(pthread_keys[i], &keys[i]);
            benchmark::DoNotOptimize(pthread_getspecific(pthread_keys[i]));
        }
    for (auto& k : pthread_keys) pthread_key_delete(k);
    state.SetItemsProcessed(state.iterations() * n);
}

void ours_start_join(benchmark::State& state) {
    for (auto _ : state) {
        quelm::thread t([] {});
        t.join();
    }
}

void peer_start_join(benchmark::State& state) {
    for (auto _ : state) {
        std::thread t([] {});
        t.join();
    }
}

}  // namespace

// Wall time is measured because a thread blocked on the lock uses almost no CPU time.
BENCHMARK(ours_mutex)
    ->Name("ours/mutex")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(peer_mutex)
    ->Name("peer/mutex")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
// Runs with n = 1, 4, 16 and 64; items processed count set/get pairs.
BENCHMARK(ours_tss_set_get)->Name("ours/tss_set_get")->RangeMultiplier(4)->Range(1, 64);
BENCHMARK(peer_tss_set_get)->Name("peer/tss_set_get")->RangeMultiplier(4)->Range(1, 64);
BENCHMARK(ours_start_join)->Name("ours/start_join")->UseRealTime();
BENCHMARK(peer_start_join)->Name("peer/start_join")->UseRealTime();

BENCHMARK_MAIN();
