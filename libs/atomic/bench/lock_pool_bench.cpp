#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <quelm/atomic/detail/lock_pool.hpp>

namespace lp = quelm::atomics::detail::lock_pool;

namespace {

// The header code's address hash, the same for both sides.
unsigned long long hash_of(void const volatile* p) {
    auto bits = reinterpret_cast<std::uintptr_t>(p);
    return (bits >> 4) * 0x9E3779B97F4A7C15ull >> 56;
}

// The peer: 256 mutexes, one per cache line like the pool's entries.
struct alignas(64) padded_mutex {
    std::mutex m;
};
padded_mutex peer_locks[256];

// Each benchmark thread cycles through 64 objects: its own, or (contended)
// the same 64 as every other thread.
constexpr int objects_per_thread = 64;
alignas(64) long objects[16 * objects_per_thread];

long* objects_of(benchmark::State const& state) {
    bool shared = state.range(0) != 0;
    return objects + (shared ? 0 : state.thread_index() * objects_per_thread);
}

void ours_lock_unlock(benchmark::State& state) {
    long* mine = objects_of(state);
    int i = 0;
    for (auto _ : state) {
        long* object = mine + (i++ & (objects_per_thread - 1));
        void* lock = lp::short_lock(hash_of(object));
        ++*object;
        lp::unlock(lock);
    }
}

void peer_lock_unlock(benchmark::State& state) {
    long* mine = objects_of(state);
    int i = 0;
    for (auto _ : state) {
        long* object = mine + (i++ & (objects_per_thread - 1));
        std::mutex& m = peer_locks[hash_of(object) & 0xFF].m;
        m.lock();
        ++*object;
        m.unlock();
    }
}

// One round trip: this thread flips the value to odd and waits for the
// partner thread to make it even again.
void ours_round_trip(benchmark::State& state) {
    std::atomic<unsigned> value{0};
    std::atomic<bool> stop{false};
    unsigned long long hash = hash_of(&value);
    auto wait_for_parity = [&](unsigned parity) {
        void* lock = lp::short_lock(hash);
        void* s = lp::allocate_wait_state(lock, &value);
        while (value.load() % 2 != parity && !stop.load()) lp::wait(lock, s);
        lp::free_wait_state(lock, s);
        lp::unlock(lock);
    };
    auto bump = [&] {
        void* lock = lp::short_lock(hash);
        value.fetch_add(1);
        lp::notify_one(lock, &value);
        lp::unlock(lock);
    };
    std::thread partner([&] {
        for (;;) {
            wait_for_parity(1);
            if (stop.load()) return;
            bump();
        }
    });
    for (auto _ : state) {
        bump();
        wait_for_parity(0);
    }
    void* lock = lp::short_lock(hash);
    stop.store(true);
    lp::notify_all(lock, &value);
    lp::unlock(lock);
    partner.join();
}

void peer_round_trip(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    unsigned value = 0;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return value % 2 == 1 || stop; });
            if (stop) return;
            ++value;
            cv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        ++value;
        cv.notify_one();
        cv.wait(lock, [&] { return value % 2 == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_all();
    partner.join();
}

}  // namespace

// Argument 0: objects of each thread's own; 1: objects shared by all threads.
BENCHMARK(ours_lock_unlock)
    ->Name("ours/lock_unlock")
    ->Arg(0)
    ->Arg(1)
    ->ThreadRange(1, 16)
    ->UseRealTime();
BENCHMARK(peer_lock_unlock)
    ->Name("peer/lock_unlock")
    ->Arg(0)
    ->Arg(1)
    ->ThreadRange(1, 16)
    ->UseRealTime();
BENCHMARK(ours_round_trip)->Name("ours/wait_notify_round_trip")->UseRealTime();
BENCHMARK(peer_round_trip)->Name("peer/wait_notify_round_trip")->UseRealTime();

BENCHMARK_MAIN();
